#!/usr/bin/env bash
# orveld_add_version_info as a maker's project uses it: the company and copyright
# are the maker's, given as parameters; without them the program names nobody.
#   version_info_test.sh VERSIONINFO_CMAKE QUORVTOOL
set -euo pipefail
work=$(mktemp -d "${TMPDIR:-/tmp}/versioninfo.XXXXXX")
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

mkdir "$work/src"
echo 'int main() { return 0; }' >"$work/src/main.cpp"
cat >"$work/src/CMakeLists.txt" <<CMAKE
cmake_minimum_required(VERSION 3.25)
project(maker CXX)
include("$1")
add_executable(plain main.cpp)
orveld_add_version_info(plain VERSION 1.2.0.0)
add_executable(named main.cpp)
orveld_add_version_info(named VERSION 1.2.0.0 COMPANY_NAME "Maker Ltd" LEGAL_COPYRIGHT "Copyright (C) Maker Ltd")
CMAKE
cmake -S "$work/src" -B "$work/build" -G Ninja >/dev/null || fail "the project does not configure"
cmake --build "$work/build" >/dev/null || fail "the project does not build"

quorvtool=$2
[ "$("$quorvtool" version "$work/build/named" CompanyName)" = "Maker Ltd" ] || fail "COMPANY_NAME is not used"
[ "$("$quorvtool" version "$work/build/named" LegalCopyright)" = "Copyright (C) Maker Ltd" ] || fail "LEGAL_COPYRIGHT is not used"
[ "$("$quorvtool" version "$work/build/plain" FileVersion)" = 1.2.0.0 ] || fail "the version is missing"
for name in CompanyName LegalCopyright; do
    value=$("$quorvtool" version "$work/build/plain" "$name" || true)
    [ -z "$value" ] || fail "a maker's program without $name names '$value'"
done
echo "version info ok"
