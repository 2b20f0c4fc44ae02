#!/usr/bin/env bash
# Checks a manual page with man's own warnings: man succeeds even when it warns, so any
# warning it prints fails the check.
set -euo pipefail
out=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$1" 2>&1 >/dev/null)
if [ -n "$out" ]; then
  printf '%s\n' "$out"
  exit 1
fi
