#!/usr/bin/env bash
# Builds the Debian package from the release build, unpacks it into a scratch root as a
# fresh machine would install it, and runs the installed program there.
set -euo pipefail
cd "$(dirname "$0")/.."

build=build/release
log=$(mktemp)
(cd "$build" && cpack -G DEB >"$log" 2>&1) || { cat "$log"; rm -f "$log"; exit 1; }
rm -f "$log"
deb=$(ls -t "$build"/clipsetup_*.deb | head -n 1)
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
info=$(dpkg-deb --info "$deb")
case "$info" in
  *$'\n Depends: '*) ;;
  *) echo "$deb: no dependencies recorded"; exit 1 ;;
esac
dpkg -x "$deb" "$root"
test -f "$root/usr/share/man/man1/clipsetup.1" || { echo "$deb: no manual page"; exit 1; }
version=$("$root/usr/bin/clipsetup" --version)
case "$version" in
  "clipsetup "*) echo "package: $(basename "$deb") installs and answers '$version'" ;;
  *) echo "$deb: --version answered '$version'"; exit 1 ;;
esac
