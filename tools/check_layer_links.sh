#!/usr/bin/env bash
# The layers' link check: each module's library may take symbols only from itself and
# the modules it may use (layers.txt, with its allow and link lines). A call against the
# order that no include shows, such as one of a function declared in a lower module's
# header but defined in a higher one, fails it, naming both modules and the symbol.
#
#   check_layer_links.sh NAME=ARCHIVE=REACH[,REACH...] ...   (written by tools/layers.cmake)
set -euo pipefail

declare -A archive reach
for arg in "$@"; do
  name=${arg%%=*}
  rest=${arg#*=}
  archive[$name]=${rest%%=*}
  reach[$name]=${rest#*=}
done
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# Strong definitions only: an inline function or template instance (weak) defined in
# many libraries belongs to none of them.
for m in "${!archive[@]}"; do
  nm -g --defined-only "${archive[$m]}" 2>/dev/null |
    awk 'NF == 3 && $2 ~ /^[TDBR]$/ { print $3 }' | sort -u >"$tmp/$m.defined"
  nm -u "${archive[$m]}" 2>/dev/null | awk '$1 == "U" { print $2 }' | sort -u >"$tmp/$m.used"
done

: >"$tmp/wrong"
for m in "${!archive[@]}"; do
  comm -23 "$tmp/$m.used" "$tmp/$m.defined" >"$tmp/$m.needed"
  for o in "${!archive[@]}"; do
    case ",${reach[$m]}," in *",$o,"*) continue ;; esac
    comm -12 "$tmp/$m.needed" "$tmp/$o.defined" | while read -r symbol; do
      echo "module $m calls $(c++filt "$symbol") of module $o, which it does not use" >>"$tmp/wrong"
    done
  done
done
if [ -s "$tmp/wrong" ]; then
  sort "$tmp/wrong"
  echo "$(wc -l <"$tmp/wrong") symbol(s) taken against the layers"
  exit 1
fi
echo "layer links: ${#archive[@]} libraries take symbols only from the modules they use"
