#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test in the default and the sanitizer
# builds; builds the release build and checks the Debian package made from it.
set -euo pipefail
cd "$(dirname "$0")/.."

tools/bootstrap.sh
for preset in default asan; do
  echo "== $preset"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset"
  ctest --preset "$preset"
done

echo "== release"
cmake --preset release >/dev/null
cmake --build --preset release
tools/package_check.sh
