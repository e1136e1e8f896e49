#!/bin/sh
# Runs a test executable against a throwaway Secret Service: a private session bus and a fresh
# gnome-keyring whose files live in a scratch directory, so the user's keyring is never touched.
# Usage: run-with-secret-service.sh <test executable> [test arguments...]
set -eu

if [ "${1:-}" = "--inside-session" ]; then
  shift
  printf pw | gnome-keyring-daemon --replace --daemonize --unlock --components=secrets \
    >/dev/null 2>"$HOME/keyring.log"

  # The daemon claims its bus name a moment after it detaches; without the wait the first call
  # would race it and start a second, locked keyring through bus activation.
  attempts=0
  until dbus-send --session --print-reply=literal --dest=org.freedesktop.DBus / \
      org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null | grep -q true; do
    attempts=$((attempts + 1))
    if [ "$attempts" -ge 100 ]; then
      echo "gnome-keyring-daemon did not come up:" >&2
      cat "$HOME/keyring.log" >&2
      exit 1
    fi
    sleep 0.1
  done
  keyring_pid=$(dbus-send --session --print-reply=literal --dest=org.freedesktop.DBus / \
      org.freedesktop.DBus.GetConnectionUnixProcessID string:org.freedesktop.secrets | awk '{print $2}')

  # always-malloc lets the sanitizer build see glib's allocations, which GSlice would pool.
  status=0
  G_SLICE=always-malloc ORVANE_TEST_SECRET_SERVICE=1 "$@" || status=$?
  # It would also leave with the bus, but do not count on it.
  kill "$keyring_pid" 2>/dev/null || true
  exit "$status"
fi

if [ "$#" -lt 1 ]; then
  echo "usage: $0 <test executable> [arguments...]" >&2
  exit 2
fi

# 77: the tools are missing here; a test that sets SKIP_RETURN_CODE 77 shows as skipped.
for tool in dbus-run-session dbus-send gnome-keyring-daemon; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "$0: $tool is not installed" >&2
    exit 77
  fi
done

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
trap 'exit 130' INT TERM
mkdir -m 700 "$scratch/home" "$scratch/runtime"

export HOME="$scratch/home"
export XDG_RUNTIME_DIR="$scratch/runtime"
export XDG_DATA_HOME="$HOME/.local/share"
export XDG_CONFIG_HOME="$HOME/.config"
export XDG_CACHE_HOME="$HOME/.cache"
unset SECRET_BACKEND DISPLAY WAYLAND_DISPLAY

status=0
dbus-run-session -- sh "$0" --inside-session "$@" || status=$?
exit "$status"
