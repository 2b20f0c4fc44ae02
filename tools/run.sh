#!/usr/bin/env bash
# Installs what is missing, builds, makes the sample medium and runs the installer on it.
# Extra arguments go to the installer after the medium.
set -euo pipefail
cd "$(dirname "$0")/.."

tools/bootstrap.sh
cmake --preset default >/dev/null
cmake --build --preset default
medium=build/default/sample-medium
build/default/tools/make_medium "$medium"
exec build/default/clipsetup "$medium" "$@"
