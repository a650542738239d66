#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The browser test as CTest runs it: the page of the browser build played in Debian's chromium. Skips (77),
# saying why, where the page has not been built or the test's npm packages are not installed.
# Usage: run.sh PATH_TO_NATIVE_WARPTRAIL
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
repo="$(cd "$here/../.." && pwd)"
web_dir="${WARPTRAIL_WEB_DIR:-$repo/build/web/site}"
if [ ! -f "$web_dir/warptrail.wasm" ]; then
  echo "skipped: no browser build in $web_dir (cmake --preset web && cmake --build --preset web)"
  exit 77
fi
if [ ! -d "$here/node_modules/puppeteer-core" ]; then
  echo "skipped: the test's packages are not installed (cd tests/web && npm ci)"
  exit 77
fi
if ! command -v "${WARPTRAIL_CHROMIUM:-chromium}" >/dev/null; then
  echo "skipped: no chromium (apt-get install chromium)"
  exit 77
fi
cd "$here"
WARPTRAIL_BINARY="$1" WARPTRAIL_WEB_DIR="$web_dir" exec node --test --test-concurrency=1 browser.test.mjs layout.test.mjs serve.test.mjs server-page.test.mjs server-journey.test.mjs server-players.test.mjs server-film.test.mjs server-games.test.mjs
