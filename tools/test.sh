#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test in the default and the sanitizer
# builds; then builds the release preset, which has no tests, so that it keeps compiling.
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
