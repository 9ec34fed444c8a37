#!/bin/sh
# Setup template for an application that updates itself with the Quorvanes update
# component (MyWebUpdate). Copy it, fill in the settings below, and append the
# application's files as a .tar.gz archive:
#
#   cat setup.sh myapp-1.2.tar.gz >myapp-1.2-setup.sh && chmod 755 myapp-1.2-setup.sh
#   quorvtool index write --setup myapp-1.2-setup.sh --version 1.2.0.0 --name MyApp
#
# How it runs. The update component of the running application (or Quorvman, or
# quorvtool upgrade) downloads it into ~/.cache/orveld/downloads and starts it as
# a program: an ELF file or a script with "#!". Its arguments are the component's
# SetupParams, split as a shell would split them but never run through a shell.
# It has no terminal and asks nothing. The application ends right after starting
# it (AutoRestart), so its files can be replaced at once.
#
# What it must do:
#   1. replace the application's files;
#   2. register the new version in the Global Catalog: the console and quorvtool
#      wait until the entry's "Version" becomes the new one;
#   3. start the new version when the application asks for it: its
#      OnRestartNeeded handler sets MYAPP_RESTART=1 in its environment, which this
#      setup inherits. Without that the application just ends.
set -eu

APP_NAME="My App"
INSTALL_DIR="$HOME/.local/lib/myapp"               # where the application lives
PROGRAM="myapp"                                    # its executable in INSTALL_DIR
CHECK_GUID="{00000000-0000-0000-0000-000000000000}" # the component's CheckGUID
NEW_VERSION="1.2.0.0"                              # the version this setup brings
UPDATES_ROOT="https://www.example.com/myapp/"      # the component's UpdatesRoot
INDEX_NAME="MyApp"                                 # its IndexName
PUBLIC_KEYS=""                                     # its PublicKey: every key this version trusts
SETUP_PARAMS="--silent"                            # its SetupParams
RESTART_VARIABLE="MYAPP_RESTART"                   # set by OnRestartNeeded

silent=0
for argument in "$@"; do
    case $argument in
        --silent | /SILENT | /VERYSILENT) silent=1 ;;
    esac
done
say() {
    [ "$silent" = 1 ] || echo "$APP_NAME setup: $*"
}

# 1. Unpack next to the old files, then swap the folders: the application is
#    never left half replaced.
say "installing $NEW_VERSION into $INSTALL_DIR"
parent=$(dirname "$INSTALL_DIR")
mkdir -p "$parent"
staging=$(mktemp -d "$parent/.$PROGRAM-setup.XXXXXX")
trap 'rm -rf "$staging"' EXIT
archive_line=$(awk '/^__ARCHIVE_BELOW__$/ { print NR + 1; exit }' "$0")
tail -n +"$archive_line" "$0" | tar -xzf - -C "$staging"
chmod 755 "$staging" "$staging/$PROGRAM"
if [ -d "$INSTALL_DIR" ]; then
    rm -rf "$INSTALL_DIR.old"
    mv "$INSTALL_DIR" "$INSTALL_DIR.old"
fi
mv "$staging" "$INSTALL_DIR"
rm -rf "$INSTALL_DIR.old"

# 2. Register the new version, and with it everything a check needs before the
#    application first runs: its keys above all (a key move would otherwise fail
#    for the console and quorvtool until then). quorvtool writes only these values;
#    the user's own choices on the entry stay (the store is ORVELD_REGISTRY when
#    set, inherited too).
if command -v quorvtool >/dev/null 2>&1; then
    quorvtool register "$CHECK_GUID" --program "$INSTALL_DIR/$PROGRAM" --title "$APP_NAME" \
        --version "$NEW_VERSION" --update-url "$UPDATES_ROOT" --index "$INDEX_NAME" \
        --setup-params "$SETUP_PARAMS" ${PUBLIC_KEYS:+--public-key "$PUBLIC_KEYS"}
else
    # Or the application registers itself: a switch of its own that loads the
    # component (which writes the entry) and quits, as examples/sample-app's
    # --register does.
    QT_QPA_PLATFORM=offscreen "$INSTALL_DIR/$PROGRAM" --register
fi

# 3. Start the new version when the application asked for it.
if eval "[ \"\${$RESTART_VARIABLE:-}\" = 1 ]"; then
    unset "$RESTART_VARIABLE"
    nohup "$INSTALL_DIR/$PROGRAM" >/dev/null 2>&1 &
fi
say "done"
exit 0
__ARCHIVE_BELOW__
