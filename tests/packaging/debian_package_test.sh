#!/usr/bin/env bash
# Builds the Debian package from the build tree and checks its control fields and contents: the
# dependencies must name what the program loads at run time besides what it links to.
#   debian_package_test.sh BUILD_DIR
set -euo pipefail
build=$1

out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

if ! (cd "$out" && cpack --config "$build/CPackConfig.cmake" -G DEB -B "$out" >cpack.log 2>&1); then
    cat "$out/cpack.log" >&2
    exit 1
fi
deb=$(find "$out" -maxdepth 1 -name 'parlova_*.deb' | head -n 1)
[ -n "$deb" ] || { echo "FAIL: cpack made no parlova_*.deb" >&2; ls "$out" >&2; exit 1; }

field() { dpkg-deb --field "$deb" "$1"; }
[ "$(field Package)" = parlova ] || fail "package name is '$(field Package)'"
[ "$(field Maintainer)" = "Parlova developers <dev@parlova.org>" ] ||
    fail "maintainer is '$(field Maintainer)'"
[ "$(field Homepage)" = "https://parlova.org" ] || fail "homepage is '$(field Homepage)'"
depends=$(field Depends)
# Package names only, one a line, without version constraints.
names=$(tr ',' '\n' <<<"$depends" | sed 's/^ *//; s/[ (].*//')
# Loaded as plugins or with dlopen, which dpkg-shlibdeps cannot see; then two that only its scan
# of the linked libraries adds, to show that the scan ran.
for pkg in libqt6svg6 qt6-qpa-plugins libpulse0 libasound2 libqt6widgets6 libqt6keychain1 \
    libsecret-1-0 libc6; do
    grep -qxF "$pkg" <<<"$names" || fail "Depends lacks $pkg: $depends"
done

contents=$(dpkg-deb --contents "$deb" | awk '{print $6}')
for path in ./usr/bin/parlova ./usr/share/applications/org.parlova.app.desktop \
    ./usr/share/metainfo/org.parlova.app.metainfo.xml \
    ./usr/share/icons/hicolor/512x512/apps/org.parlova.app.png \
    ./usr/share/icons/hicolor/16x16/apps/org.parlova.app.png \
    ./usr/share/doc/parlova/copyright; do
    grep -qx "$path" <<<"$contents" || fail "package lacks $path"
done

if [ "$failures" -gt 0 ]; then
    dpkg-deb --info "$deb" >&2
    exit 1
fi
echo "debian package ok: $(basename "$deb")"
