#!/usr/bin/env bash
# Builds the Debian packages of a finished build, checks their files and
# dependencies, unpacks the programs into a temporary root and runs one from there.
#   deb_package_test.sh BUILD_DIR
set -euo pipefail
build=$1
work=$(mktemp -d "${TMPDIR:-/tmp}/debpkg.XXXXXX")
trap 'rm -rf "$work"' EXIT

fail() { echo "FAIL: $*" >&2; exit 1; }

cpack --config "$build/CPackConfig.cmake" -G DEB -B "$work/out" >"$work/cpack.log" 2>&1 ||
    { cat "$work/cpack.log" >&2; fail "cpack did not make the packages"; }
runtime=$(ls "$work"/out/orveld_*.deb 2>/dev/null | head -n1)
dev=$(ls "$work"/out/orveld-dev_*.deb 2>/dev/null | head -n1)
[ -n "$runtime" ] || fail "no orveld package in: $(ls "$work/out")"
[ -n "$dev" ] || fail "no orveld-dev package in: $(ls "$work/out")"

has() { # PACKAGE PATH...: every path is in the package's file list
    local list
    list=$(dpkg-deb -c "$1" | awk '{print $6}')
    shift
    for f in "$@"; do
        grep -qxF "./$f" <<<"$list" || fail "$f missing; the package holds:"$'\n'"$list"
    done
}
has "$runtime" usr/bin/quorvman usr/bin/qivlog usr/bin/quorvtool \
    usr/lib/orveld/quorvman usr/lib/orveld/qivlog usr/lib/orveld/quorvtool usr/lib/orveld/quorvman.html \
    usr/share/applications/quorvman.desktop usr/share/applications/qivlog.desktop \
    usr/share/icons/hicolor/16x16/apps/quorvman.png usr/share/icons/hicolor/48x48/apps/qivlog.png \
    usr/share/icons/hicolor/256x256/apps/quorvman.png
has "$dev" usr/include/orveld/GlobalCatalog.h usr/include/orveld/InstallWebUpdate.h \
    usr/lib/orveld/libwebupdate_qt.a usr/lib/orveld/libplatform_core.a \
    usr/lib/cmake/OrveldWebUpdate/OrveldWebUpdateConfig.cmake \
    usr/lib/cmake/OrveldWebUpdate/OrveldWebUpdateTargets.cmake
if dpkg-deb -c "$runtime" | awk '{print $6}' | grep -q '^./usr/include/'; then
    fail "headers belong to orveld-dev only"
fi

depends=$(dpkg-deb -f "$runtime" Depends)
for lib in libqt6widgets6 libqt6network6 libqt6charts6 libqt6printsupport6 libsqlite3-0 libsodium23 \
           qt6-qpa-plugins; do
    grep -q "\b$lib\b" <<<"$depends" || fail "orveld does not depend on $lib: $depends"
done
dev_depends=$(dpkg-deb -f "$dev" Depends)
for p in qt6-base-dev libsqlite3-dev libsodium-dev; do
    grep -q "\b$p\b" <<<"$dev_depends" || fail "orveld-dev does not depend on $p: $dev_depends"
done
[ "$(dpkg-deb -f "$runtime" Package)" = orveld ] || fail "package name"

# The unpacked programs run through their links in usr/bin.
dpkg-deb -x "$runtime" "$work/root"
out=$("$work/root/usr/bin/quorvtool" compare 1.0.0.0 1.2.0.0) || fail "quorvtool did not run: $out"
[ -n "$out" ] || fail "quorvtool printed nothing"
for entry in "$work"/root/usr/share/applications/*.desktop; do
    exe=$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$entry")
    [ -x "$work/root/usr/bin/$exe" ] || fail "$(basename "$entry") starts $exe, which is not in usr/bin"
    icon=$(sed -n 's/^Icon=//p' "$entry")
    [ -f "$work/root/usr/share/icons/hicolor/48x48/apps/$icon.png" ] || fail "no icon $icon"
done
echo "packages ok: $(basename "$runtime") $(basename "$dev")"
