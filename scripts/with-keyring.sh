#!/usr/bin/env bash
# Runs a command inside a private D-Bus session with an unlocked keyring, in a
# throw-away home folder, so tests never touch the user's own keyring.
set -euo pipefail
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
mkdir -m 700 "$scratch/home" "$scratch/runtime"
export HOME="$scratch/home" XDG_RUNTIME_DIR="$scratch/runtime"
export XDG_DATA_HOME="$HOME/.local/share" XDG_CONFIG_HOME="$HOME/.config" XDG_CACHE_HOME="$HOME/.cache"
dbus-run-session -- bash -c '
  echo -n veilbrook-test | gnome-keyring-daemon --unlock --components=secrets >/dev/null 2>&1
  # The daemon takes its bus name a moment after it returns; the application
  # checks the name before it asks the keyring anything.
  for i in $(seq 1 100); do
    dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
      org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null | grep -q true && break
    sleep 0.05
  done
  exec "$@"' keyring "$@"
