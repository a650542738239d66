#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# cmake --install into a staging folder: every file where a desktop looks for it, icons of the size their
# folder names, a desktop entry that starts the installed program (quoted when its path has a space) and
# passes desktop-file-validate, metadata that passes appstreamcli, a manual page that renders cleanly.
# usage: install_test.sh BUILD_DIR X.Y.Z [BINDIR SERVER_BINDIR SERVER_DOCDIR UNIT_DIR]
# The folders as the build was configured (the Debian packages' differ: games, sbin, /lib/systemd/system).
set -uo pipefail
build=$1 version=$2 bindir=${3:-bin} server_bindir=${4:-bin} server_docdir=${5:-share/doc/warptrail}
unit_dir=${6:-lib/systemd/system}
for tool in desktop-file-validate appstreamcli man gzip; do
    command -v "$tool" >/dev/null || { echo "skipped: needs $tool (scripts/test installs it)"; exit 77; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

png_size() {  # FILE -> "WIDTHxHEIGHT" from the PNG header, nothing when it is not a PNG
    [[ $(head -c 8 "$1" | od -An -tx1 | tr -d ' \n') == 89504e470d0a1a0a ]] || return
    local w h
    read -r w h < <(od -An -tu1 -j16 -N8 "$1" | awk '{print $1*16777216+$2*65536+$3*256+$4, $5*16777216+$6*65536+$7*256+$8}')
    echo "${w}x${h}"
}

# A usual prefix, and one with a space that the desktop entry must quote.
for prefix in /usr "/opt/war trail"; do
    root="$work/root"
    rm -rf "$root"
    DESTDIR="$root" cmake --install "$build" --prefix "$prefix" >"$work/install.log" 2>&1 ||
        { fail "install to $prefix: $(cat "$work/install.log")"; continue; }
    top="$root$prefix"

    [[ -x "$top/$bindir/warptrail" ]] || fail "$prefix: no program in $bindir"
    [[ -x "$top/libexec/warptrail/warptrail-verify" ]] || fail "$prefix: no verifier in libexec/warptrail"
    [[ -f "$top/share/doc/warptrail/results.md" ]] || fail "$prefix: no description of the results"
    for size in 16 22 24 32 48 64 128 256; do
        icon="$top/share/icons/hicolor/${size}x${size}/apps/warptrail.png"
        [[ $(png_size "$icon" 2>/dev/null) == "${size}x${size}" ]] || fail "$prefix: icon $icon is not ${size}x${size}"
    done
    [[ -f "$top/share/bash-completion/completions/warptrail" ]] || fail "$prefix: no bash completion"
    [[ -f "$top/share/doc/warptrail/README.md" ]] || fail "$prefix: no README"
    # The changelog's entry is of this release, with or without a Debian revision and epoch.
    [[ $(head -n 1 "$top/share/doc/warptrail/changelog" 2>/dev/null) =~ ^warptrail\ \(([0-9]+:)?${version//./\\.}(-[^\)]+)?\)\  ]] ||
        fail "$prefix: the changelog does not begin with version $version"
    [[ -f "$top/share/doc/warptrail/LICENSE" ]] || fail "$prefix: no LICENSE"
    # The examples the README and the manual page run, where they say.
    example="$top/share/doc/warptrail/examples/short-game.txt"
    (cd "$work" && "$top/$bindir/warptrail" --headless --script "$example" --stop-at 8000 --trace "$work/trace.txt") \
        >/dev/null 2>&1 || fail "$prefix: the installed example does not run"
    [[ $(tail -n 1 "$work/trace.txt" 2>/dev/null) == *" end stop" ]] || fail "$prefix: the example's run: $(tail -n 1 "$work/trace.txt")"

    desktop="$top/share/applications/warptrail.desktop"
    if [[ $prefix == *" "* ]]; then
        grep -qx "Exec=\"$prefix/$bindir/warptrail\"" "$desktop" || fail "$prefix: Exec not quoted: $(grep ^Exec "$desktop")"
    else
        grep -qx "Exec=$prefix/$bindir/warptrail" "$desktop" || fail "$prefix: Exec: $(grep ^Exec "$desktop")"
    fi
    grep -qx "TryExec=$prefix/$bindir/warptrail" "$desktop" || fail "$prefix: TryExec: $(grep ^TryExec "$desktop")"
    out=$(desktop-file-validate "$desktop" 2>&1) || fail "$prefix: desktop-file-validate: $out"
    [[ -z $out ]] || fail "$prefix: desktop-file-validate says: $out"

    metainfo=("$top"/share/metainfo/*.metainfo.xml)
    out=$(appstreamcli validate --no-net "${metainfo[0]}" 2>&1) || fail "$prefix: appstreamcli: $out"
    grep -q "<release version=\"$version\"" "${metainfo[0]}" || fail "$prefix: metainfo names no release $version"
    grep -q "<launchable type=\"desktop-id\">warptrail.desktop</launchable>" "${metainfo[0]}" ||
        fail "$prefix: metainfo does not launch the desktop entry"

    page="$top/share/man/man6/warptrail.6"
    out=$(MANWIDTH=200 man --warnings -l "$page" 2>&1 >"$work/page.txt")
    [[ -z $out ]] || fail "$prefix: man warns: $out"
    grep -q "warptrail $version" "$work/page.txt" || fail "$prefix: manual page does not name version $version"
    grep -q "EXIT STATUS" "$work/page.txt" || fail "$prefix: manual page has no EXIT STATUS"
    # Paths as installed under this prefix, not as configured.
    for path in "$prefix/share/doc/warptrail/examples/short-game.txt" "$prefix/share/doc/warptrail/time-model.md"; do
        grep -qF -- "$path" "$work/page.txt" || fail "$prefix: manual page does not name $path"
    done
    grep -q '@[A-Z_]*@' "$work/page.txt" && fail "$prefix: manual page keeps a placeholder: $(grep -o '@[A-Z_]*@' "$work/page.txt")"

    server_page="$top/share/man/man8/warptrail-server.8"
    if [[ -f $server_page ]]; then
        out=$(MANWIDTH=200 man --warnings -l "$server_page" 2>&1 >"$work/server-page.txt")
        [[ -z $out ]] || fail "$prefix: man warns on the server's page: $out"
        grep -qF -- "$prefix/$server_docdir/server.md" "$work/server-page.txt" ||
            fail "$prefix: the server's manual page does not name its notes under $prefix"
        unit="$top/$unit_dir/warptrail-server.service"
        [[ $unit_dir == /* ]] && unit="$root$unit_dir/warptrail-server.service"
        if [[ $prefix == *" "* ]]; then
            want="ExecStart=\"$prefix/$server_bindir/warptrail-server\" "
        else
            want="ExecStart=$prefix/$server_bindir/warptrail-server "
        fi
        grep -qF -- "$want" "$unit" || fail "$prefix: the unit starts $(grep ^ExecStart "$unit")"
    fi
done
[[ $failures -eq 0 ]] && echo "install tree: all checks passed"
exit $((failures > 0))
