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
    usr/share/icons/hicolor/256x256/apps/quorvman.png \
    usr/share/man/man1/quorvman.1.gz usr/share/man/man1/qivlog.1.gz usr/share/man/man1/quorvtool.1.gz \
    usr/share/metainfo/com.orveld.quorvman.metainfo.xml usr/share/metainfo/com.orveld.qivlog.metainfo.xml \
    usr/share/bash-completion/completions/quorvtool \
    usr/lib/systemd/user/orveld-check.service usr/lib/systemd/user/orveld-check.timer \
    usr/share/doc/orveld/copyright usr/share/doc/orveld/changelog.gz
has "$dev" usr/include/orveld/GlobalCatalog.h usr/include/orveld/InstallWebUpdate.h \
    usr/lib/orveld/libwebupdate_qt.a usr/lib/orveld/libplatform_core.a \
    usr/lib/cmake/OrveldWebUpdate/OrveldWebUpdateConfig.cmake \
    usr/lib/cmake/OrveldWebUpdate/OrveldWebUpdateTargets.cmake \
    usr/share/doc/orveld-dev/copyright usr/share/doc/orveld-dev/changelog.gz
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
for deb in "$runtime" "$dev"; do
    description=$(dpkg-deb -f "$deb" Description)
    long=$(awk 'length($0) > 80' <<<"$description")
    [ -z "$long" ] || fail "$(basename "$deb"): description line over 80 characters: $long"
    [ "$(wc -l <<<"$description")" -gt 1 ] || fail "$(basename "$deb") has no long description"
    [ "$(sed -n 2p <<<"$description" | sed 's/^ //')" != "$(head -n1 <<<"$description")" ] ||
        fail "$(basename "$deb") repeats its summary as the description's first line"
done
[ "$(dpkg-deb -f "$runtime" Description | head -n1)" != "$(dpkg-deb -f "$dev" Description | head -n1)" ] ||
    fail "both packages have the summary '$(dpkg-deb -f "$dev" Description | head -n1)'"
grep -q "CPACK_PACKAGE_DIRECTORY \"$build/" "$build/CPackConfig.cmake" ||
    fail "cpack does not write its packages into the build folder"

# The static libraries come without their debugging information.
dpkg-deb -x "$dev" "$work/dev"
for lib in "$work"/dev/usr/lib/orveld/*.a; do
    if readelf -S -W "$lib" | grep -q '\.debug_info'; then
        fail "$(basename "$lib") is not stripped"
    fi
done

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

# The metainfo is what AppStream accepts, for the desktop entries that are there.
for meta in "$work"/root/usr/share/metainfo/*.xml; do
    appstreamcli validate --no-net --pedantic "$meta" >"$work/appstream.log" 2>&1 ||
        { cat "$work/appstream.log" >&2; fail "appstreamcli rejects $(basename "$meta")"; }
    desktop=$(sed -n 's:.*<launchable type="desktop-id">\(.*\)</launchable>.*:\1:p' "$meta")
    [ -f "$work/root/usr/share/applications/$desktop" ] || fail "$(basename "$meta") launches $desktop, which is not there"
done
for m in quorvman qivlog quorvtool; do
    zcat "$work/root/usr/share/man/man1/$m.1.gz" | grep -q "^\.SH NAME" || fail "$m.1 is no manual page"
done
zcat "$work/root/usr/share/doc/orveld/changelog.gz" | head -n1 | grep -qF "orveld ($(dpkg-deb -f "$runtime" Version))" ||
    fail "the changelog's first entry is not this version"

# The background check: the service runs the installed quorvtool, the timer is
# daily, spread over an hour and caught up after the machine was off; nothing
# enables it (no link in a .wants folder).
units="$work/root/usr/lib/systemd/user"
grep -qxF "ExecStart=/usr/bin/quorvtool check --notify" "$units/orveld-check.service" ||
    fail "orveld-check.service does not run /usr/bin/quorvtool check --notify"
grep -qE "^TimeoutStartSec=[1-9]" "$units/orveld-check.service" || fail "orveld-check.service has no time limit"
for setting in OnCalendar=daily RandomizedDelaySec=1h Persistent=true; do
    grep -qxF "$setting" "$units/orveld-check.timer" || fail "orveld-check.timer lacks $setting"
done
! find "$work/root" -name '*.wants' | grep -q . || fail "the package enables a unit"
if command -v systemd-analyze >/dev/null; then
    # Verified as installed, with the command pointing at the unpacked program.
    mkdir "$work/units"
    sed "s|^ExecStart=/usr/bin/|ExecStart=$work/root/usr/bin/|" "$units/orveld-check.service" >"$work/units/orveld-check.service"
    cp "$units/orveld-check.timer" "$work/units/"
    verified=$(systemd-analyze verify --man=no "$work/units/orveld-check.service" "$work/units/orveld-check.timer" 2>&1) ||
        fail "systemd-analyze rejects the units: $verified"
    [ -z "$verified" ] || fail "systemd-analyze warns about the units: $verified"
fi

# Every command and switch that quorvtool's usage names is in its manual page,
# and its bash completion offers them.
man_text=$(zcat "$work/root/usr/share/man/man1/quorvtool.1.gz" | sed 's/\\-/-/g; s/\\f[BIRP]//g')
completion="$work/root/usr/share/bash-completion/completions/quorvtool"
complete_words() { # WORDS...: what completing the last word offers
    bash -c 'source "$1"; shift; COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); _quorvtool; printf "%s\n" "${COMPREPLY[@]}"' \
        _ "$completion" quorvtool "$@"
}
top=$(complete_words "")
usage=$("$work/root/usr/bin/quorvtool" --help | sed -n 's/^  quorvtool //p')
[ -n "$usage" ] || fail "quorvtool --help lists no commands"
while IFS= read -r line; do
    synopsis=${line%%   (*}
    read -r command sub _ <<<"$synopsis"
    grep -qxF "$command" <<<"$top" || fail "the completion does not offer the command $command"
    words=("$command")
    if [[ $sub =~ ^[a-z]+$ ]]; then
        words+=("$sub")
        grep -qE "(^|[ .\"])$command $sub( |$)" <<<"$man_text" || fail "quorvtool.1 does not describe '$command $sub'"
        grep -qxF "$sub" <<<"$(complete_words "$command" "")" || fail "the completion does not offer '$command $sub'"
    else
        grep -qE "^\.(B|BR|BI) \"?$command\b" <<<"$man_text" || fail "quorvtool.1 does not describe '$command'"
    fi
    offered=$(complete_words "${words[@]}" -)
    for switch in $(grep -oE '(^|[ [|])--?[a-z][a-z-]*' <<<"$synopsis" | sed 's/^[ [|]//'); do
        grep -qF -- "$switch" <<<"$man_text" || fail "quorvtool.1 does not describe $switch of '$command $sub'"
        grep -qxF -- "$switch" <<<"$offered" || fail "the completion does not offer $switch after '${words[*]}'"
    done
done <<<"$usage"
echo "packages ok: $(basename "$runtime") $(basename "$dev")"
