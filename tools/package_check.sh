#!/usr/bin/env bash
# Builds the Debian package from the release build and checks it as a Debian user would
# meet it: lintian finds no error, the control file records its dependencies, recommends
# SDL2 and names a maintainer; unpacked into a scratch root as a fresh machine would
# install it, it holds its documents and manual page compressed, and the installed program
# installs the packaged sample medium unattended from the package's own path.
set -euo pipefail
cd "$(dirname "$0")/.."

build=${1:-build/release}
log=$(mktemp)
(cd "$build" && rm -f clipsetup_*.deb && cpack -G DEB >"$log" 2>&1) || { cat "$log"; rm -f "$log"; exit 1; }
rm -f "$log"
deb=$(ls -t "$build"/clipsetup_*.deb | head -n 1)
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
fail() {
  echo "$deb: $*"
  exit 1
}

# lintian's errors fail the check; its warnings are shown (not its note on running as root).
lint=0
lintian --fail-on error "$deb" >"$root/lintian" 2>&1 || lint=$?
grep -v 'running with root privileges' "$root/lintian" || true
[ "$lint" = 0 ] || fail "lintian found errors"

info=$(dpkg-deb --info "$deb")
case "$info" in *$'\n Depends: '*) ;; *) fail "no dependencies recorded" ;; esac
case "$info" in *$'\n Recommends: '*libsdl2-2.0-0*) ;; *) fail "does not recommend SDL2" ;; esac
[[ "$info" =~ $'\n Maintainer: '[^$'\n']+' <'[^$'\n'@]+@[^$'\n']+'>' ]] ||
  fail "no maintainer in the form Name <address>"

dpkg -x "$deb" "$root/fs"
for f in usr/share/man/man1/clipsetup.1.gz usr/share/doc/clipsetup/copyright \
  usr/share/doc/clipsetup/changelog.gz usr/share/clipsetup/sample/clip300.inf; do
  test -f "$root/fs/$f" || fail "no /$f"
done
zcat "$root/fs/usr/share/man/man1/clipsetup.1.gz" | grep -q '@VERSION@' && fail "the manual page names no version"

version=$("$root/fs/usr/bin/clipsetup" --version)
case "$version" in
  "clipsetup "*) ;;
  *) fail "--version answered '$version'" ;;
esac

# The sample medium, from where the package put it, into a fresh machine directory.
sample=$root/fs/usr/share/clipsetup/sample
printf 'dialog ok\nbox no ~ Installation complete.\n' >"$root/answers"
status=0
CLIPSETUP_HOME=$root/home CLIPSETUP_ANSWERS=$root/answers "$root/fs/usr/bin/clipsetup" "$sample" \
  >"$root/out" 2>&1 || status=$?
[ "$status" = 0 ] || { cat "$root/out"; fail "the sample medium's install ended with $status"; }
want=$(find "$sample/clipart" -type f | wc -l)
got=$(find "$root/home/drive_c" -type f | wc -l)
[ "$want" -gt 0 ] && [ "$got" = "$want" ] || fail "installed $got files of the sample's $want"
echo "package: $(basename "$deb") is lintian clean, answers '$version' and installs the" \
  "sample medium's $got files from /usr/share/clipsetup/sample"
