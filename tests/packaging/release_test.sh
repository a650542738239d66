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

# Debian version of the entry | the project's version | date line | expected "DATE|MONTH", or "error: TEXT"
# the configure stops with. Only the upstream part (after an epoch, before the last '-') must agree.
cases=(
  "1.2.3|1.2.3|Fri, 18 Dec 2026 12:00:00 +0000|2026-12-18|December 2026"
  "1.2.3|1.2.3|Mon, 5 Jan 2027 09:30:00 +0100|2027-01-05|January 2027"
  "1.2.3|1.2.3|Thu, 09 Sep 2027 23:59:59 -0700|2027-09-09|September 2027"
  "0.1.0|0.1.0|Fri, 18 Dec 2026 12:00:00 +0000|2026-12-18|December 2026"
  "0.1.0-1|0.1.0|Fri, 18 Dec 2026 12:00:00 +0000|2026-12-18|December 2026"
  "1:0.1.0-2ubuntu1|0.1.0|Fri, 18 Dec 2026 12:00:00 +0000|2026-12-18|December 2026"
  "0.1.0-1+deb12u1|0.1.0|Fri, 18 Dec 2026 12:00:00 +0000|2026-12-18|December 2026"
  "0.1.0-1.1~bpo12+1|0.1.0|Fri, 18 Dec 2026 12:00:00 +0000|2026-12-18|December 2026"
  "0.1.1-1|0.1.0|Fri, 18 Dec 2026 12:00:00 +0000|error: last release is 0.1.1-1 (upstream 0.1.1), the project's version 0.1.0"
  "0.1.0~rc1-1|0.1.0|Fri, 18 Dec 2026 12:00:00 +0000|error: last release is 0.1.0~rc1-1 (upstream 0.1.0~rc1), the project's version 0.1.0"
  "1.2.3|9.9.9|Fri, 18 Dec 2026 12:00:00 +0000|error: last release is 1.2.3 (upstream 1.2.3), the project's version 9.9.9"
  "1.2.3|1.2.3|18 Dec 2026|error: has no date"
  "1.2.3|1.2.3|Fri, 18 Dez 2026 12:00:00 +0000|error: has no date"
)
for row in "${cases[@]}"; do
  IFS='|' read -r entry asked date expected expected_month <<<"$row"
  printf 'warptrail (%s) unstable; urgency=medium\n\n  * A release.\n\n -- A B <a@example.org>  %s\n' "$entry" "$date" \
    >"$work/changelog"
  out=$(cmake -DCHANGELOG="$work/changelog" -DVERSION="$asked" -P "$source_dir/cmake/release.cmake" 2>&1)
  status=$?
  if [[ $expected == error:* ]]; then
    [[ $status -ne 0 && $(tr -s ' \n' ' ' <<<"$out") == *"${expected#error: }"* ]] ||
      fail "$entry for $asked, '$date': wanted an error '${expected#error: }', got ($status) $out"
  else
    [[ $status -eq 0 && $out == "-- $expected|$expected_month" ]] ||
      fail "$entry for $asked, '$date': wanted '$expected|$expected_month', got ($status) $out"
  fi
  # dpkg reads the same Debian version as valid, so the table is not of versions dpkg would refuse.
  if command -v dpkg >/dev/null; then
    dpkg --validate-version "$entry" 2>/dev/null || fail "the table's $entry is no Debian version"
  fi
done

# A date given without a changelog (-DWARPTRAIL_RELEASE_DATE, for a tree without debian/): the same forms,
# and a date that is not one refused.
for row in "2026-12-18|2026-12-18|December 2026" "2027-01-05|2027-01-05|January 2027" \
           "2026-13-01|error: is not in the form" "18.12.2026|error: is not in the form"; do
  IFS='|' read -r given expected expected_month <<<"$row"
  out=$(cmake -DDATE="$given" -P "$source_dir/cmake/release.cmake" 2>&1)
  status=$?
  if [[ $expected == error:* ]]; then
    [[ $status -ne 0 && $out == *"${expected#error: }"* ]] || fail "date $given: wanted an error, got ($status) $out"
  else
    [[ $status -eq 0 && $out == "-- $expected|$expected_month" ]] || fail "date $given: got ($status) $out"
  fi
done

# A tree without debian/ (as a distribution with packaging of its own unpacks it; copied without the build
# folders of this one, build/ or debhelper's obj-*) configures: with the date given, the metadata carries that
# date and no changelog is installed; without it, a warning names the setting.
if command -v tar >/dev/null; then
  tree=$work/tree
  mkdir -p "$tree"
  (cd "$source_dir" && tar --exclude=./build --exclude='./obj-*' --exclude=./.git --exclude=./debian -cf - .) | tar -C "$tree" -xf -
  if out=$(cmake -S "$tree" -B "$tree/b" -DWARPTRAIL_TESTS=OFF -DWARPTRAIL_RELEASE_DATE=2027-01-05 2>&1); then
    grep -q 'date="2027-01-05"' "$tree"/b/packaging/*.metainfo.xml || fail "without debian/: the metadata's date is not the one given"
    grep -q '/changelog"' "$tree/b/cmake_install.cmake" && fail "without debian/: a changelog is installed"
    out=$(cmake -S "$tree" -B "$tree/b" -DWARPTRAIL_RELEASE_DATE= 2>&1) || fail "without debian/ or a date: $out"
    [[ $out == *"-DWARPTRAIL_RELEASE_DATE=YYYY-MM-DD"* ]] || fail "without debian/ or a date: no warning naming the setting"
  else
    fail "without debian/: $out"
  fi
fi

# The project's changelog: its version is the project's, and its date the one dpkg gives the packages (a
# tree without debian/ has none to check).
[[ -f $source_dir/debian/changelog ]] || { [[ $failures -eq 0 ]] && echo "release: all checks passed"; exit $((failures > 0)); }
out=$(cmake -DCHANGELOG="$source_dir/debian/changelog" -DVERSION="$version" -P "$source_dir/cmake/release.cmake" 2>&1) ||
  fail "debian/changelog: $out"
if command -v dpkg-parsechangelog >/dev/null; then
  dpkg_date=$(date -u -d "$(dpkg-parsechangelog -l "$source_dir/debian/changelog" -S Date)" +%F)
  [[ ${out#-- } == "$dpkg_date|"* ]] || fail "debian/changelog: cmake reads ${out#-- }, dpkg $dpkg_date"
  upstream=$(dpkg-parsechangelog -l "$source_dir/debian/changelog" -S Version | sed -e 's/^[0-9]*://' -e 's/-[^-]*$//')
  [[ $upstream == "$version" ]] || fail "debian/changelog's upstream version $upstream is not $version"
fi
[[ $failures -eq 0 ]] && echo "release: all checks passed"
exit $((failures > 0))
