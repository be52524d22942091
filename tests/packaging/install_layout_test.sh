#!/usr/bin/env bash
# Installs the build into a throwaway prefix and checks that every file lands where desktops,
# software centres and icon themes look for it, and that the validators accept the metadata.
#   install_layout_test.sh CMAKE BUILD_DIR VERSION
set -euo pipefail
cmake_cmd=$1
build=$2
version=$3
id=org.parlova.app

prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

"$cmake_cmd" --install "$build" --prefix "$prefix" >/dev/null

bin=$prefix/bin/parlova
desktop=$prefix/share/applications/$id.desktop
metainfo=$prefix/share/metainfo/$id.metainfo.xml
[ -x "$bin" ] || fail "no executable at bin/parlova"
[ -f "$desktop" ] || fail "no desktop entry at share/applications/$id.desktop"
[ -f "$metainfo" ] || fail "no metainfo at share/metainfo/$id.metainfo.xml"

if [ -f "$desktop" ]; then
    desktop-file-validate "$desktop" || fail "desktop-file-validate rejects the desktop entry"
    # The entry must start the installed program and name the installed icon.
    exec_line=$(sed -n 's/^Exec=//p' "$desktop")
    [ "${exec_line%% *}" = parlova ] || fail "Exec= is '$exec_line', not the parlova binary"
    [ "$(sed -n 's/^Icon=//p' "$desktop")" = "$id" ] || fail "Icon= is not $id"
fi
if [ -f "$metainfo" ]; then
    # --strict fails on warnings as well as errors; --no-net since nothing here reaches the web.
    if ! report=$(appstreamcli validate --no-net --strict "$metainfo" 2>&1); then
        echo "$report" >&2
        fail "appstreamcli rejects the metainfo"
    fi
    grep -q "<id>$id</id>" "$metainfo" || fail "metainfo id is not $id"
    grep -q "<launchable type=\"desktop-id\">$id.desktop</launchable>" "$metainfo" ||
        fail "metainfo does not launch $id.desktop"
    # The release is the program's version, which only project() states.
    grep -q "<release version=\"$version\" " "$metainfo" ||
        fail "metainfo's release is not version $version"
fi

# Theme icons: a PNG of the stated size in each size folder, and at least the large and the
# small sizes that menus, docks and title bars ask for. Folders must be ones the hicolor theme
# declares, or lookups never reach them.
theme_index=/usr/share/icons/hicolor/index.theme
for size in 16 32 48 256 512; do
    [ -f "$prefix/share/icons/hicolor/${size}x${size}/apps/$id.png" ] ||
        fail "no ${size}x${size} theme icon"
done
found=0
for icon in "$prefix"/share/icons/hicolor/*/apps/*; do
    [ -e "$icon" ] || continue
    found=$((found + 1))
    rel=${icon#"$prefix"/share/icons/hicolor/}
    folder=${rel%/*}
    size=${folder%%/*}
    [ "$(basename "$icon")" = "$id.png" ] || fail "unexpected theme icon $rel"
    file -b "$icon" | grep -q "^PNG image data, ${size%x*} x ${size#*x}," ||
        fail "$rel is not a ${size} PNG: $(file -b "$icon")"
    if [ -f "$theme_index" ]; then
        grep -q "^\[$folder\]" "$theme_index" || fail "hicolor has no folder $folder"
    fi
done
[ "$found" -gt 0 ] || fail "no theme icons installed"

if [ "$failures" -gt 0 ]; then
    echo "$failures problem(s) in the installed tree under $prefix" >&2
    exit 1
fi
echo "install layout ok: $found theme icons, desktop entry and metainfo valid"
