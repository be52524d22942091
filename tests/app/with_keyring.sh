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
    exec "$@"' sh "$@" || status=$?
exit "$status"
