#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The release's date as the metadata and manual pages take it from debian/changelog (cmake/release.cmake):
# a table of first entries and what each gives, or the error it stops with; and the project's own changelog
# agrees with what dpkg reads from it (the packages' SOURCE_DATE_EPOCH).
# usage: release_test.sh SOURCE_DIR X.Y.Z
set -uo pipefail
source_dir=$1 version=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# version | date line | expected "DATE|MONTH", or "error: TEXT" the configure stops with
cases=(
  "1.2.3|Fri, 18 Dec 2026 12:00:00 +0000|2026-12-18|December 2026"
  "1.2.3|Mon, 5 Jan 2027 09:30:00 +0100|2027-01-05|January 2027"
  "1.2.3|Thu, 09 Sep 2027 23:59:59 -0700|2027-09-09|September 2027"
  "9.9.9|Fri, 18 Dec 2026 12:00:00 +0000|error: last release is 1.2.3, the project's version 9.9.9"
  "1.2.3|18 Dec 2026|error: has no date"
  "1.2.3|Fri, 18 Dez 2026 12:00:00 +0000|error: has no date"
)
for row in "${cases[@]}"; do
  IFS='|' read -r asked date expected expected_month <<<"$row"
  printf 'warptrail (1.2.3) unstable; urgency=medium\n\n  * A release.\n\n -- A B <a@example.org>  %s\n' "$date" \
    >"$work/changelog"
  out=$(cmake -DCHANGELOG="$work/changelog" -DVERSION="$asked" -P "$source_dir/cmake/release.cmake" 2>&1)
  status=$?
  if [[ $expected == error:* ]]; then
    [[ $status -ne 0 && $(tr -s ' \n' ' ' <<<"$out") == *"${expected#error: }"* ]] ||
      fail "$asked, '$date': wanted an error '${expected#error: }', got ($status) $out"
  else
    [[ $status -eq 0 && $out == "-- $expected|$expected_month" ]] ||
      fail "$asked, '$date': wanted '$expected|$expected_month', got ($status) $out"
  fi
done

# The project's changelog: its version is the project's, and its date the one dpkg gives the packages.
out=$(cmake -DCHANGELOG="$source_dir/debian/changelog" -DVERSION="$version" -P "$source_dir/cmake/release.cmake" 2>&1) ||
  fail "debian/changelog: $out"
if command -v dpkg-parsechangelog >/dev/null; then
  dpkg_date=$(date -u -d "$(dpkg-parsechangelog -l "$source_dir/debian/changelog" -S Date)" +%F)
  [[ ${out#-- } == "$dpkg_date|"* ]] || fail "debian/changelog: cmake reads ${out#-- }, dpkg $dpkg_date"
  [[ $(dpkg-parsechangelog -l "$source_dir/debian/changelog" -S Version) == "$version" ]] ||
    fail "debian/changelog's version is not $version"
fi
[[ $failures -eq 0 ]] && echo "release: all checks passed"
exit $((failures > 0))
