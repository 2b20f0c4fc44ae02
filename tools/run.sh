#!/usr/bin/env bash
# Installs what is missing, builds the installer and the sample medium's generator (only
# those: tools/test.sh builds everything), makes the sample medium and installs it into a
# fresh demo machine: interactively on a terminal, through a generated answers file
# without one. Then lists what was installed and offers the browser on it. Extra
# arguments go to the installer after the medium.
set -euo pipefail
cd "$(dirname "$0")/.."

tools/bootstrap.sh
cmake --preset default >/dev/null
cmake --build --preset default --target clipsetup make_medium
build=build/default
medium=$build/sample-medium
rm -rf "$medium"
$build/tools/make_medium "$medium"

export CLIPSETUP_HOME=$build/demo-machine
rm -rf "$CLIPSETUP_HOME"
status=0
if [ -t 0 ] && [ -t 1 ]; then
  $build/clipsetup "$medium" "$@" || status=$?
else
  # Accept the proposed destination, then Yes to the browser: with no one at a desktop it
  # writes the collection's HTML gallery, which the installer's last line names.
  answers=$build/demo-answers.txt
  printf 'dialog ok\nbox yes ~ Installation complete.\n' >"$answers"
  CLIPSETUP_ANSWERS=$answers $build/clipsetup "$medium" "$@" || status=$?
fi
echo "clipsetup exited with $status; the demo machine's drive C: now holds:"
(cd "$CLIPSETUP_HOME/drive_c" && find . -mindepth 1 | sort | sed 's|^\./|  C:\\|; s|/|\\|g')
if [ -d "$CLIPSETUP_HOME/drive_c/CLIPART" ]; then
  echo "To look at the collection again: $build/clipsetup --browse $CLIPSETUP_HOME/drive_c/CLIPART"
  echo "  (a window on a desktop; else an HTML gallery, or --html DIR to write one anywhere)"
fi
exit "$status"
