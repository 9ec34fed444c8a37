#!/usr/bin/env bash
# The setup template as a maker uses it: settings filled in, the application's
# files appended, started the way the update component starts a setup. It must
# replace the files, register the new version, and start the new version only
# when the application asked for it.
#   setup_template_test.sh TEMPLATE QUORVTOOL
set -euo pipefail
template=$1
work=$(mktemp -d "${TMPDIR:-/tmp}/setuptemplate.XXXXXX")
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

export HOME=$work/home ORVELD_REGISTRY=$work/registry.db XDG_CONFIG_HOME=$work/config
mkdir -p "$HOME" "$work/bin"
ln -s "$2" "$work/bin/quorvtool"
export PATH=$work/bin:$PATH
unset MYAPP_RESTART

guid="{5E7A0C11-2B3D-4E5F-8A9B-0C1D2E3F4A5B}"
key="Software\\ORVELD\\Quorvane\\Apps\\$guid"
quorvtool reg set "$key" Version REG_SZ 1.1.0.0
quorvtool reg set "$key" SkipVersion REG_SZ 1.1.5.0 # the user's own choice
app=$HOME/.local/lib/myapp
mkdir -p "$app"
echo "the old program" >"$app/myapp"
echo "a file the new version no longer has" >"$app/old-only.txt"

mkdir "$work/payload"
cat >"$work/payload/myapp" <<'PROGRAM'
#!/bin/sh
echo "started $*" >"$HOME/started"
PROGRAM
chmod 755 "$work/payload/myapp"
echo "data" >"$work/payload/data.txt"
tar -czf "$work/myapp-1.2.tar.gz" -C "$work/payload" .
setup=$work/cache/myapp-1.2-setup.sh
mkdir -p "$work/cache"
sed "s/^CHECK_GUID=.*/CHECK_GUID=\"$guid\"/" "$template" | cat - "$work/myapp-1.2.tar.gz" >"$setup"
chmod 700 "$setup"

# As the component starts it: a program with SetupParams as its arguments, no terminal.
(cd / && "$setup" --silent </dev/null >"$work/out" 2>&1) || { cat "$work/out" >&2; fail "the setup failed"; }
[ ! -s "$work/out" ] || fail "a silent setup printed: $(cat "$work/out")"
cmp -s "$work/payload/myapp" "$app/myapp" || fail "the program was not replaced"
[ -f "$app/data.txt" ] || fail "the new files are not there"
[ ! -e "$app/old-only.txt" ] || fail "the old version's files are left"
[ -z "$(find "$HOME/.local/lib" -mindepth 1 -maxdepth 1 -name '.*')" ] || fail "the setup left its staging folder"
[ "$(quorvtool reg get "$key" Version)" = 1.2.0.0 ] || fail "the new version is not registered"
# The whole entry, so that a check works before the application first runs.
[ "$(quorvtool reg get "$key" Title)" = "My App" ] || fail "the title is not registered"
[ "$(quorvtool reg get "$key" WebIndex)" = MyApp ] || fail "the index name is not registered"
[ "$(quorvtool reg get "$key" "")" = "$app/myapp" ] || fail "the program is not registered"
[ "$(quorvtool reg get "$key" SkipVersion)" = 1.1.5.0 ] || fail "the user's skipped version was lost"
sleep 0.5
[ ! -e "$HOME/started" ] || fail "started the program though the application did not ask"

# The application's OnRestartNeeded asked for a restart.
MYAPP_RESTART=1 "$setup" </dev/null >"$work/out" 2>&1 || { cat "$work/out" >&2; fail "the setup failed"; }
grep -q "My App setup: done" "$work/out" || fail "without --silent the setup says nothing: $(cat "$work/out")"
for _ in $(seq 50); do
    [ -e "$HOME/started" ] && break
    sleep 0.1
done
[ -e "$HOME/started" ] || fail "the new version was not started"
echo "setup template ok"
