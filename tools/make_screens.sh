#!/usr/bin/env bash
# Captures the terminal installation's screens into docs/screens/: the destination dialog,
# a message box and the copy's gauge, each as the screen reads (.txt), with its colours
# as the terminal's escape sequences (.ans), and drawn from those cells as a picture of
# the terminal (.png). Runs build/default/clipsetup in a tmux server of its own on a
# scratch machine and medium; build the default preset first.
set -euo pipefail

top=$(cd "$(dirname "$0")/.." && pwd)
build=$top/build/default
out=$top/docs/screens
scratch=$(mktemp -d)
sock=clipsetup-screens-$$
tmux_() { tmux -L "$sock" -f /dev/null "$@"; }
cleanup() {
  tmux_ kill-server 2>/dev/null || true
  rm -rf "$scratch"
}
trap cleanup EXIT

mkdir -p "$out" "$scratch/home/drive_c/CLIPART"
rm -f "$out"/dialog.* "$out"/message-box.* "$out"/copy-gauge.*
printf '[windows]\nversion = 3.10\n[drives]\nC = drive_c\n[dos]\ncurrent = C\n' \
  >"$scratch/home/machine.ini"
"$build/tools/make_medium" "$scratch/medium" --files 40 --min-size 1M --max-size 2M >/dev/null

wait_for() {
  for _ in $(seq 500); do
    if tmux_ capture-pane -p -t s | grep -qF -- "$1"; then
      return 0
    fi
    sleep 0.02
  done
  echo "make_screens: the screen never showed: $1" >&2
  exit 1
}
capture() {
  tmux_ capture-pane -p -t s >"$out/$1.txt"
  # -N keeps the blanks at the ends of the rows, and with them the rows' colours.
  tmux_ capture-pane -p -e -N -t s >"$out/$1.ans"
  "$build/tools/render_screen" "$out/$1.ans" "$out/$1.png" 80x30
}

# The tests' fault library holds the copy on the medium's first file for five seconds,
# so that the gauge is caught with its rate and time left however fast the machine.
slow="call=copy_file_range:read:pread*,errno=none,mode=once,delay=5000000,path=*/medium/clipart/BUS01A.WMF"
tmux_ new-session -d -x 80 -y 30 -s s \
  "env -u CLIPSETUP_ANSWERS -u CLIPSETUP_UI CLIPSETUP_HOME='$scratch/home' \
     LD_PRELOAD='$build/tests/faults/fault_shim.so' CLIPFAULT_RULES='$slow' \
     '$build/clipsetup' '$scratch/medium'; sleep 30"
wait_for " Enter the Path: "
capture dialog
tmux_ send-keys -t s Enter
wait_for "Directory exists. Add clipart to it?"
capture message-box
tmux_ send-keys -t s y
for _ in $(seq 1000); do
  screen=$(tmux_ capture-pane -p -t s)
  if grep -qE '[0-9]%' <<<"$screen" && grep -qF ' left' <<<"$screen"; then
    capture copy-gauge
    break
  fi
  sleep 0.005
done
[ -f "$out/copy-gauge.txt" ] || { echo "make_screens: the gauge was never caught" >&2; exit 1; }
wait_for "Installation complete."
tmux_ send-keys -t s n
echo "make_screens: wrote $out"
