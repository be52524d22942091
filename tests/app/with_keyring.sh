#!/bin/sh
# Runs a command inside a D-Bus session of its own, with gnome-keyring's secret service
# unlocked in it and a home folder of its own: the keys a test stores go into a throwaway
# keyring, never into that of whoever runs the tests.
set -eu
dir=$(mktemp -d "${TMPDIR:-/tmp}/parlova-keyring-XXXXXX")
trap 'rm -rf "$dir"' EXIT INT TERM
export HOME="$dir" XDG_DATA_HOME="$dir/data" XDG_CONFIG_HOME="$dir/config" XDG_CACHE_HOME="$dir/cache"
unset XDG_CURRENT_DESKTOP DESKTOP_SESSION KDE_FULL_SESSION
status=0
dbus-run-session -- sh -c '
    printf %s parlova-test | gnome-keyring-daemon --unlock --components=secrets >/dev/null
    # The daemon claims its bus name after it has forked. A test that calls before then has
    # the bus start a second daemon, which finds the first one'"'"'s keyring half written and
    # asks for a password no one can give; so wait for the name (20 s at most).
    tries=0
    until dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
            org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null |
            grep -q "boolean true"; do
        tries=$((tries + 1))
        if [ "$tries" -gt 200 ]; then
            echo "with_keyring.sh: the keyring daemon never took its bus name" >&2
            exit 1
        fi
        sleep 0.1
    done
    exec "$@"' sh "$@" || status=$?
exit "$status"
