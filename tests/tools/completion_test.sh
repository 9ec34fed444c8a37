#!/usr/bin/env bash
# quorvtool's bash completion offers the catalog's products where a command takes
# a GUID, and only there.
#   completion_test.sh COMPLETION QUORVTOOL
set -euo pipefail
completion=$1
work=$(mktemp -d "${TMPDIR:-/tmp}/completion.XXXXXX")
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

export HOME=$work/home ORVELD_REGISTRY=$work/registry.db XDG_CONFIG_HOME=$work/config
mkdir -p "$HOME" "$work/bin"
ln -s "$2" "$work/bin/quorvtool"
export PATH=$work/bin:$PATH

alpha="{10000000-0000-4000-8000-000000000001}"
beta="{20000000-0000-4000-8000-000000000002}"
quorvtool register "$alpha" --title Alpha --version 1.0.0.0
quorvtool register "$beta" --title "Beta Tools" --version 2.0.0.0

complete_words() { # WORDS...: what completing the last word offers, one a line, sorted
    bash -c 'source "$1"; shift; COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); _quorvtool; printf "%s\n" "${COMPREPLY[@]}"' \
        _ "$completion" quorvtool "$@" | sort
}
both=$(printf '%s\n' "$alpha" "$beta" | sort)
for command in skip unskip pin unpin check upgrade auto; do
    [ "$(complete_words "$command" "")" = "$both" ] || fail "'$command' does not offer the catalog's GUIDs: $(complete_words "$command" "")"
done
[ "$(complete_words skip "{2")" = "$beta" ] || fail "a typed start does not narrow the GUIDs"
[ "$(complete_words check "$alpha" "")" = "$both" ] || fail "check takes several GUIDs"
[ "$(complete_words --verbose upgrade "")" = "$both" ] || fail "--verbose before the command hides the GUIDs"
grep -qxF -- --all <<<"$(complete_words upgrade -)" || fail "upgrade's options are gone"
[ "$(complete_words auto "$alpha" "")" = "$(printf 'off\non\n')" ] || fail "auto does not offer on and off after the GUID"
[ -z "$(complete_words skip "$alpha" "" | grep -F "$beta")" ] || fail "skip offers a second GUID in place of a version"
! grep -qF "$alpha" <<<"$(complete_words markup "")" || fail "markup offers GUIDs in place of files"
echo "completion ok"
