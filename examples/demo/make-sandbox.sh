#!/usr/bin/env bash
# Builds the demonstration sandbox and starts its update site.
#
#   make-sandbox.sh BUILD_DIR DEMO_DIR
#
# DEMO_DIR/sandbox gets its own registry store and XDG folders, the sample
# application 1.0 installed in apps/, and a local update site served on
# 127.0.0.1 by the project's small HTTP server. The site offers:
#   OrveldSample.xml  the sample 1.1 with release notes, and its setup (a script
#                     that installs 1.1 over the sandbox copy and registers it);
#   Qiv-Reports.xml, Quorvanes.xml  Qivlog and the console at their own version,
#                     with a setup that records that version.
# With signing available, every index is signed with the demo key (kept in
# DEMO_DIR/keys) for its own name and expires in 30 days.
# The Global Catalog holds the sample 1.0 and Qivlog (each registered by running
# it); the console registers itself when it starts. Qivlog's report folder holds
# two computers' cleanup histories of the last weeks.
#
# Prints nothing on success but the site's URL; DEMO_DIR/sandbox/env holds the
# variables that put a program into the sandbox, DEMO_DIR/sandbox/server.pid the
# server's process id (the caller stops it).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=$(cd "$1" && pwd)
mkdir -p "$2"
demo=$(cd "$2" && pwd)
box=$demo/sandbox
quorvtool=$build/tools/quorvtool/quorvtool
server=$build/tests/support/orveld-testserver
log=$demo/make-sandbox.log
: >"$log"
step() { echo "demo: $*" >>"$log"; }
quiet() { "$@" >>"$log" 2>&1 || { cat "$log" >&2; echo "demo: failed: $*" >&2; exit 1; }; }

for program in "$quorvtool" "$server" "$build/console/quorvman" "$build/reports/qivlog"; do
    [ -x "$program" ] || { echo "demo: $program is missing; build first" >&2; exit 1; }
done

# A server left over from an interrupted run of ours.
if [ -f "$box/server.pid" ]; then
    old=$(cat "$box/server.pid")
    if [ -n "$old" ] && grep -q orveld-testserver "/proc/$old/cmdline" 2>/dev/null; then
        kill "$old" 2>/dev/null || true
    fi
fi
rm -rf "$box"
mkdir -p "$box"/{config,cache,data,state,tmp,home,apps/OrveldSample,site/downloads}
chmod 700 "$box"

# Everything below, and the console later, sees only the sandbox.
cat >"$box/env" <<ENV
export ORVELD_REGISTRY='$box/registry.db'
export HOME='$box/home'
export XDG_CONFIG_HOME='$box/config'
export XDG_CACHE_HOME='$box/cache'
export XDG_DATA_HOME='$box/data'
export XDG_STATE_HOME='$box/state'
export TMPDIR='$box/tmp'
ENV
# shellcheck source=/dev/null
. "$box/env"

# The sample application, built as a maker builds it: against the installed
# update library, once as 1.0 (installed in the sandbox) and once as 1.1 (on
# the site). With signing available, both carry the demo key's public half.
step "installing the update library into $demo/sdk"
quiet cmake --install "$build" --prefix "$demo/sdk" --component Development
public_key=
usage=$("$quorvtool" 2>&1 || true)
if grep -q "keygen -o" <<<"$usage"; then
    mkdir -p "$demo/keys"
    chmod 700 "$demo/keys"
    if [ ! -f "$demo/keys/demo.key" ]; then
        "$quorvtool" keygen -o "$demo/keys/demo.key" >"$demo/keys/demo.pub"
    fi
    public_key=$(cat "$demo/keys/demo.pub")
fi
for version in 1.0.0.0 1.1.0.0; do
    step "building the sample application $version"
    quiet cmake -S "$root/examples/sample-app" -B "$demo/sample-$version" -G Ninja \
        -DCMAKE_BUILD_TYPE=Release -DCMAKE_PREFIX_PATH="$demo/sdk" \
        -DSAMPLE_APP_VERSION="$version" -DSAMPLE_APP_PUBLIC_KEY="$public_key"
    quiet cmake --build "$demo/sample-$version"
    # What a maker ships: the program without its debugging information.
    strip -o "$demo/sample-$version.bin" "$demo/sample-$version/orveld-sample"
done
install -m 755 "$demo/sample-1.0.0.0.bin" "$box/apps/OrveldSample/orveld-sample"

# The site, served from now on.
step "starting the update site"
"$server" "$box/site" >"$box/server.port" 2>"$box/server.log" &
echo $! >"$box/server.pid"
for _ in $(seq 100); do
    [ -s "$box/server.port" ] && break
    sleep 0.1
done
port=$(head -n1 "$box/server.port")
[ -n "$port" ] || { echo "demo: the update site did not start" >&2; cat "$box/server.log" >&2; exit 1; }
site="http://127.0.0.1:$port/downloads/"
echo "export ORVELD_UPDATES_ROOT='$site'" >>"$box/env"
export ORVELD_UPDATES_ROOT=$site
downloads=$box/site/downloads

# The sample's setup: the new program inside, installed over the sandbox copy;
# running it with --register records the new version, as a setup does.
setup=$downloads/orveld-sample-1.1-setup.sh
{
    cat <<SETUP
#!/bin/sh
# Orveld Sample 1.1.0.0 setup (demonstration): installs into the sandbox.
set -e
target='$box/apps/OrveldSample'
echo "Orveld Sample setup: installing 1.1.0.0 into \$target"
sleep 2 # a setup takes a moment; the console waits for the new version
sed '1,/^exit 0\$/d' "\$0" | base64 -d >"\$target/.orveld-sample.new"
chmod 755 "\$target/.orveld-sample.new"
mv -f "\$target/.orveld-sample.new" "\$target/orveld-sample"
QT_QPA_PLATFORM=offscreen "\$target/orveld-sample" --register
echo "Orveld Sample setup: done"
# Started by the running application, which has ended meanwhile: start the new version.
if [ "\${ORVELD_SAMPLE_RESTART:-}" = 1 ]; then
    unset ORVELD_SAMPLE_RESTART
    nohup "\$target/orveld-sample" >/dev/null 2>&1 &
fi
exit 0
SETUP
    base64 "$demo/sample-1.1.0.0.bin"
} >"$setup"
chmod 755 "$setup"

step "writing the update indexes"
quiet "$quorvtool" index write --setup "$setup" --version-from "$demo/sample-1.1.0.0/orveld-sample" \
    --notes-file "$here/sample-1.1-notes.txt" --name OrveldSample
# Qivlog and the console, at the version the programs have, so nothing newer is
# offered. The sandbox runs the build's programs as they are: their setup only
# records the version it brings in the Global Catalog, as a setup does last.
for product in "qivlog Qiv-Reports {8C3F5E21-6A47-4D9B-B2E0-7F14C9D3A865}" \
               "quorvman Quorvanes {6F1D2C3A-8B4E-4F5A-9C7D-0E1F2A3B4C5D}"; do
    read -r program index guid <<<"$product"
    exe=$build/reports/$program
    [ "$program" = quorvman ] && exe=$build/console/$program
    version=$("$quorvtool" version "$exe")
    product_setup=$downloads/$program-setup.sh
    cat >"$product_setup" <<SETUP
#!/bin/sh
# $index $version setup (demonstration): records the version in the sandbox's catalog.
exec '$quorvtool' reg set 'Software\\ORVELD\\Quorvane\\Apps\\$guid' Version REG_SZ '$version'
SETUP
    chmod 755 "$product_setup"
    quiet "$quorvtool" index write --setup "$product_setup" --version "$version" \
        --notes "The build's $program." --name "$index"
done
# Each index is signed for its own product's GUID and name (the file name
# without .xml) and expires in 30 days: a product that holds the key refuses
# it for another product, and refuses it once it has expired.
if [ -n "$public_key" ]; then
    for signed in "OrveldSample {5E2A7C14-93B0-4F6D-A1C8-0D3E6B9F2741}" \
                  "Qiv-Reports {8C3F5E21-6A47-4D9B-B2E0-7F14C9D3A865}" \
                  "Quorvanes {6F1D2C3A-8B4E-4F5A-9C7D-0E1F2A3B4C5D}"; do
        read -r index guid <<<"$signed"
        quiet "$quorvtool" index sign "$downloads/$index.xml" --key "$demo/keys/demo.key" \
            --product "$guid" --expires-in 30
    done
fi

# Qivlog's default report folder: two computers' cleanup histories of the last
# six weeks, so that its window has a chart to show.
mkdir -p "$box/data/Qiv"
today=$(($(date +%s) / 86400 + 25569)) # days since 30 December 1899
for pc in OFFICE7 LAPTOP; do
    {
        echo "[History]"
        n=0
        for back in $(seq 41 -1 0); do
            [ $(((back + ${#pc}) % 3)) -eq 0 ] || continue
            printf '%03dMB=%d#%d\n%03dDT=%d\n' $n $(((back * 193 + ${#pc} * 71) % 700 + 60)) $((back % 10)) \
                $n $((today - back))
            n=$((n + 1))
        done
        echo "Count=$n"
    } >"$box/data/Qiv/pc-$pc.qiv"
done

# The catalog: the sample 1.0 and Qivlog register themselves by running once.
step "registering the sample application and Qivlog"
QT_QPA_PLATFORM=offscreen quiet "$box/apps/OrveldSample/orveld-sample" --register
QT_QPA_PLATFORM=offscreen "$build/reports/qivlog" "$box/data" >>"$log" 2>&1 &
qivlog=$!
qiv_key='Software\ORVELD\Quorvane\Apps\{8C3F5E21-6A47-4D9B-B2E0-7F14C9D3A865}'
for _ in $(seq 200); do
    "$quorvtool" reg get "$qiv_key" Title >/dev/null 2>&1 && break
    sleep 0.1
done
kill "$qivlog" 2>/dev/null || true
wait "$qivlog" 2>/dev/null || true
"$quorvtool" reg get "$qiv_key" Title >/dev/null 2>&1 || { echo "demo: Qivlog did not register" >&2; exit 1; }
# It was stopped, not closed: mark it as not running, as its own exit does.
quiet "$quorvtool" reg set "$qiv_key" PID REG_DWORD 0
echo "$site"
