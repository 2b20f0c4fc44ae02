#!/usr/bin/env bash
# An install from each form of the medium against the same install from the extracted
# folder: copy_bench (the toolkit's INF read, copy list, cost query and copy, CRC checks
# on) with drive D: the folder, then an ISO image of it made by xorriso, the ISO's sectors
# as a .bin of raw Mode 1 sectors with its .cue (read through libcdio), a stored zip and a
# deflated zip of the folder (read through libarchive); and, beside the deflated zip,
# unzip into a folder followed by the install from there. Everything is read once before
# the rounds, so the page cache holds it; the runs alternate within each round and the
# table gives their medians.
#
#   bench/image_vs_folder.sh
#
# Environment: BENCH_ROUNDS (5), BENCH_FILES (20000), BENCH_MIN_SIZE (2K), BENCH_MAX_SIZE
# (12K), BENCH_DIR (where the scratch folder goes; default build/release). The scratch
# folder is removed however the script ends.
set -euo pipefail
export LC_ALL=C
cd "$(dirname "$0")/.."

rounds=${BENCH_ROUNDS:-5}
files=${BENCH_FILES:-20000}
min_size=${BENCH_MIN_SIZE:-2K}
max_size=${BENCH_MAX_SIZE:-12K}
inf=clip500.inf

for tool in xorriso zip unzip perl; do
    if ! command -v "$tool" >/dev/null; then
        echo "image benchmark: needs $tool (tools/bootstrap.sh installs it)" >&2
        exit 1
    fi
done
cmake --preset release >/dev/null
cmake --build --preset release -j 6 --target copy_bench make_medium >/dev/null
build=build/release

parent=${BENCH_DIR:-$build}
mkdir -p "$parent"
scratch=$(mktemp -d "$parent/image-bench.XXXXXX")
scratch=$(cd "$scratch" && pwd)
trap 'rm -rf "$scratch"' EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

medium=$scratch/medium
image=$scratch/medium.iso
echo "making the medium and its image in $scratch ..."
"$build/tools/make_medium" "$medium" --inf "$inf" --files "$files" --min-size "$min_size" \
    --max-size "$max_size" --seed 1 >/dev/null
xorriso -as mkisofs -quiet -o "$image" "$medium" 2>/dev/null
# The ISO's sectors as raw Mode 1 sectors: sync, address, mode, the 2048 bytes, and the
# EDC and ECC left zero (nothing reads them).
bin=$scratch/MEDIUM.BIN
cue=$scratch/MEDIUM.CUE
perl -e '
    sub bcd { my $v = shift; return int($v / 10) * 16 + $v % 10 }
    open(my $in, "<:raw", $ARGV[0]) or die; open(my $out, ">:raw", $ARGV[1]) or die;
    my ($lba, $data) = (0, "");
    while (read($in, $data, 2048) == 2048) {
        my $a = $lba + 150;
        print $out "\0" . ("\xff" x 10) . "\0" .
            pack("C4", bcd(int($a / 4500)), bcd(int($a / 75) % 60), bcd($a % 75), 1) .
            $data . ("\0" x 288);
        $lba++;
    }' "$image" "$bin"
printf 'FILE "MEDIUM.BIN" BINARY\r\n  TRACK 01 MODE1/2352\r\n    INDEX 01 00:00:00\r\n' >"$cue"
stored=$scratch/stored.zip
deflated=$scratch/deflated.zip
(cd "$medium" && zip -q -r -0 "$stored" . && zip -q -r "$deflated" .)
medium_files=$(find "$medium/clipart" -type f | wc -l)
medium_bytes=$(find "$medium/clipart" -type f -printf '%s\n' | awk '{ s += $1 } END { print s }')
sync
# Warm: every byte of both in the page cache.
cat "$image" "$bin" "$stored" "$deflated" >/dev/null
find "$medium" -type f -exec cat {} + >/dev/null

bench_name="image benchmark" digits=3
# shellcheck source=bench/timing.sh
. bench/timing.sh

fresh() {
    rm -rf "$scratch/dest"
    sync
}

# An install that wrote less than the medium holds would only look fast; the image's
# copy must hold the folder's bytes, file for file.
check_copy() {
    local n b
    n=$(find "$scratch/dest" -type f | wc -l)
    b=$(find "$scratch/dest" -type f -printf '%s\n' | awk '{ s += $1 } END { print s + 0 }')
    if [ "$n" -ne "$medium_files" ] || [ "$b" -ne "$medium_bytes" ]; then
        echo "image benchmark: the copy holds $n files of $b bytes," \
            "the medium $medium_files of $medium_bytes" >&2
        exit 1
    fi
}

install_from() { "$build/bench/copy_bench" "$1" "$scratch/dest" --inf "$inf"; }
from_folder() { install_from "$medium"; }
from_image() { install_from "$image"; }
from_cue() { install_from "$cue"; }
from_stored() { install_from "$stored"; }
from_deflated() { install_from "$deflated"; }
# What a user does without clipsetup reading archives: unpack, then install the folder.
unzip_then_folder() {
    rm -rf "$scratch/unpacked"
    unzip -q "$deflated" -d "$scratch/unpacked"
    install_from "$scratch/unpacked"
}

declare -a f=() i=() c=() s=() d=() u=()
for ((r = 1; r <= rounds; r++)); do
    fresh
    f+=("$(timed from_folder)")
    check_copy
    fresh
    i+=("$(timed from_image)")
    check_copy
    fresh
    c+=("$(timed from_cue)")
    check_copy
    fresh
    s+=("$(timed from_stored)")
    check_copy
    fresh
    d+=("$(timed from_deflated)")
    check_copy
    fresh
    u+=("$(timed unzip_then_folder)")
    check_copy
    rm -rf "$scratch/unpacked"
    echo "  round $r: folder ${f[-1]} s, ISO ${i[-1]} s, .cue/.bin ${c[-1]} s," \
        "stored zip ${s[-1]} s, deflated zip ${d[-1]} s, unzip + folder ${u[-1]} s"
done
fresh
fm=$(median "${f[@]}")
im=$(median "${i[@]}")
cm=$(median "${c[@]}")
sm=$(median "${s[@]}")
dm=$(median "${d[@]}")
um=$(median "${u[@]}")
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }'; }

echo
echo "image benchmark: $medium_files files, $medium_bytes bytes ($inf, $min_size to $max_size)," \
    "ISO image of $(stat -c %s "$image") bytes, .bin of $(stat -c %s "$bin")," \
    "stored zip of $(stat -c %s "$stored"), deflated zip of $(stat -c %s "$deflated")," \
    "$rounds rounds, $(nproc) cores (nproc)"
printf '%-16s %10s %8s\n' medium "install s" "ratio"
printf '%-16s %10s %8s\n' folder "$fm" "1.00" \
    "ISO image" "$im" "$(ratio "$im" "$fm")" \
    ".cue/.bin" "$cm" "$(ratio "$cm" "$fm")" \
    "stored zip" "$sm" "$(ratio "$sm" "$fm")" \
    "deflated zip" "$dm" "$(ratio "$dm" "$fm")" \
    "unzip + folder" "$um" "$(ratio "$um" "$fm")"
echo "(medians of wall time; ratio: to the folder's; deflated zip / unzip + folder =" \
    "$(ratio "$dm" "$um"))"
