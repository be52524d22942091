#!/bin/sh
# Runs a command on a D-Bus session bus of its own, so that a stand-in may take the desktop
# portal's name without meeting the real one.
exec dbus-run-session -- "$@"
