#!/bin/sh
# Runs a test program in a D-Bus session of its own with a GNOME keyring of
# its own, unlocked, in a folder that goes when it ends: the keyring of the
# person running the tests is never touched. A keyring that cannot be
# started fails the test with the reason.
set -u
for tool in dbus-run-session gnome-keyring-daemon; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "FAIL: $tool is not installed (scripts/deps.sh installs it)" >&2
    exit 1
  fi
done
home=$(mktemp -d "${TMPDIR:-/tmp}/pellmark-keyring.XXXXXX") || exit 1
trap 'rm -rf "$home"' EXIT INT TERM
mkdir -p "$home/data" "$home/config" "$home/cache" "$home/run"
chmod 700 "$home/run"
HOME="$home" XDG_DATA_HOME="$home/data" XDG_CONFIG_HOME="$home/config" XDG_CACHE_HOME="$home/cache" \
XDG_RUNTIME_DIR="$home/run" \
dbus-run-session -- sh -c '
  if ! printf %s pellmark-tests | gnome-keyring-daemon --unlock --components=secrets >/dev/null; then
    echo "FAIL: gnome-keyring-daemon did not start an unlocked keyring" >&2
    exit 1
  fi
  exec "$@"
' keyring-session "$@"
