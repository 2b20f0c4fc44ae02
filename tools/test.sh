#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test in the default and the sanitizer
# builds; builds the release build and checks the Debian package made from it.
# The three builds run side by side (each one's output is shown when it fails), the two
# test suites one after the other so that their timing-sensitive cases do not compete.
set -euo pipefail
cd "$(dirname "$0")/.."

tools/bootstrap.sh
logs=$(mktemp -d)
trap 'rm -rf "$logs"' EXIT
pids=()
for preset in default asan release; do
  (cmake --preset "$preset" && cmake --build --preset "$preset") >"$logs/$preset" 2>&1 &
  pids+=($!)
done
failed=0
i=0
for preset in default asan release; do
  if ! wait "${pids[$i]}"; then
    echo "== build $preset failed"
    cat "$logs/$preset"
    failed=1
  fi
  i=$((i + 1))
done
[ "$failed" = 0 ] || exit 1
echo "== builds: default, asan and release built"

for preset in default asan; do
  echo "== $preset"
  ctest --preset "$preset"
done

echo "== release"
tools/package_check.sh
