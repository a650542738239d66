#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# --version prints "warptrail X.Y.Z", plus the git description in a checkout, and exits 0; the version
# header is made the same way with and without git.
# usage: version_test.sh WARPTRAIL X.Y.Z WRITE_VERSION_SCRIPT
set -uo pipefail
program=$1 version=$2 writer=$3
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

out=$("$program" --version 2>"$work/stderr")
status=$?
err=$(cat "$work/stderr")
[[ $status -eq 0 ]] || fail "--version exited $status"
[[ -z $err ]] || fail "--version wrote to stderr: $err"
[[ $out =~ ^warptrail\ ${version//./\\.}(\ \([A-Za-z0-9._+-]+\))?$ ]] || fail "--version printed '$out'"

# The header the program is built with, for a source tree: without git, a tagged checkout, and a checkout
# with changes not committed.
header_text() {  # SOURCE_DIR -> the version text in the header written for it
    cmake -DSOURCE_DIR="$1" -DVERSION=1.2.3 -DOUTPUT="$work/version.h" -P "$writer" >/dev/null || return 1
    sed -n 's/.*kVersionText\[\] = "\(.*\)";/\1/p' "$work/version.h"
}
mkdir -p "$work/tarball" "$work/checkout"
[[ $(header_text "$work/tarball") == "warptrail 1.2.3" ]] || fail "no git: '$(header_text "$work/tarball")'"
if command -v git >/dev/null; then
    git -C "$work/checkout" init -q
    echo a >"$work/checkout/a"
    git -C "$work/checkout" add a
    git -C "$work/checkout" -c user.name=t -c user.email=t@t commit -qm a
    git -C "$work/checkout" tag v1.2.3
    [[ $(header_text "$work/checkout") == "warptrail 1.2.3 (v1.2.3)" ]] ||
        fail "tagged: '$(header_text "$work/checkout")'"
    echo b >"$work/checkout/a"
    [[ $(header_text "$work/checkout") == "warptrail 1.2.3 (v1.2.3-dirty)" ]] ||
        fail "changed: '$(header_text "$work/checkout")'"
    # A tarball unpacked inside some other checkout is still a tarball.
    mkdir "$work/checkout/unpacked"
    [[ $(header_text "$work/checkout/unpacked") == "warptrail 1.2.3" ]] ||
        fail "inside another checkout: '$(header_text "$work/checkout/unpacked")'"
fi
[[ $failures -eq 0 ]] && echo "version: all checks passed"
exit $((failures > 0))
