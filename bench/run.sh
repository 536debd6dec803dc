#!/usr/bin/env bash
# Measures guess side by side with baselines taken in the same run, and prints
# ratios (lower is better; 1.00 is as fast as the baseline):
#   start-up on empty input      against an empty C program
#   256 MiB of white space, then a digit   against dd reading the same file
#   256 MiB of digits            against the same dd
#   peak memory on both files    against empty input
# for the release build and for the game as the .deb builds it, and the same
# figures for a C program that reads with scanf("%d"); then the start-up and
# both reads of the WebAssembly game under Node's WASI, against the native game.
#
# usage: bench/run.sh [MIB]   (the size of the big inputs, 256 by default)
set -eu
cd "$(dirname "$0")/.."

mib=${1:-256}
for tool in hyperfine /usr/bin/time cc; do
    command -v "$tool" >/dev/null || { echo "bench: $tool is missing (Debian packages hyperfine, time, gcc)" >&2; exit 1; }
done

# A build of its own, so that the checked builds keep their settings; and the
# game as the .deb has it, built by dpkg-buildpackage with Debian's flags.
cmake -S . -B build/bench -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
cmake --build build/bench --target guess --parallel >/dev/null
guess=$PWD/build/bench/guess
DEB_BUILD_OPTIONS=nocheck DEB_BUILD_PROFILES=nocheck release/deb.sh build/bench-deb "$(dpkg --print-architecture)" >build/bench-deb.log 2>&1 ||
    { cat build/bench-deb.log; echo "bench: the .deb did not build" >&2; exit 1; }
dpkg-deb -x build/bench-deb/guess_*_"$(dpkg --print-architecture)".deb build/bench-deb/unpacked
packaged=$PWD/build/bench-deb/unpacked/usr/games/guess

dir=$(mktemp -d /dev/shm/guess-bench.XXXXXX 2>/dev/null || mktemp -d)
trap 'rm -rf "$dir"' EXIT
# Both baselines are built as the game is: the same optimisation, dynamic libc.
cc -O3 -o "$dir/empty" bench/empty.c
cc -O3 -o "$dir/scanf_reader" bench/scanf_reader.c

# repeat FILE MIB: grows FILE, by doubling, to MIB MiB of its first 16 bytes.
repeat() {
    local f=$1 i
    for ((i = 0; i < 16; i++)); do cat "$f" "$f" >"$f.2" && mv "$f.2" "$f"; done  # 1 MiB
    # shellcheck disable=SC2094  # each head reads the first MiB, which the appends leave as it is
    for ((i = 1; i < $2; i++)); do head -c 1048576 "$f"; done >>"$f"
}
# Every kind of white space, in an order that does not repeat within eight bytes.
printf ' \t\n \v\f \r\n  \t  \n ' >"$dir/space"
repeat "$dir/space" "$mib"
printf '7\n' >>"$dir/space"
printf '0123456789012345' >"$dir/digits"
repeat "$dir/digits" "$mib"
printf '7\n' >>"$dir/digits"

# mean COMMAND...: the mean wall time of each command in seconds, one a line.
mean() {
    local csv=$dir/times.csv
    hyperfine "$@" --export-csv "$csv" --style none >/dev/null 2>>"$dir/hyperfine.log"
    awk -F, 'NR > 1 { print $2 }' "$csv"
}
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
peak_kib() { /usr/bin/time -f %M "$1" <"$2" 2>&1 >/dev/null; }

# report BASELINE GUESS PACKAGED SCANF: the three ratios to the baseline.
report() {
    printf '  guess         %s\n  guess (.deb)  %s\n  scanf("%%d")   %s\n' \
        "$(ratio "$2" "$1")" "$(ratio "$3" "$1")" "$(ratio "$4" "$1")"
}

echo "start-up on empty input (against an empty C program; goal 1.10)"
read -r -d '' t_empty t_guess t_packaged t_scanf < <(mean -N --warmup 200 --runs 2000 "$dir/empty" "$guess" "$packaged" \
    "$dir/scanf_reader"; printf '\0') || true
report "$t_empty" "$t_guess" "$t_packaged" "$t_scanf"

for input in space digits; do
    case $input in
    space) echo "$mib MiB of white space, then a digit (against dd bs=64k; goal 1.5)" ;;
    digits) echo "$mib MiB of digits (against dd bs=64k; goal 2.0)" ;;
    esac
    read -r -d '' t_dd t_guess t_packaged t_scanf < <(mean --warmup 2 --runs 15 \
        "dd bs=64k if=$dir/$input of=/dev/null status=none" \
        "$guess <$dir/$input" "$packaged <$dir/$input" "$dir/scanf_reader <$dir/$input"; printf '\0') || true
    report "$t_dd" "$t_guess" "$t_packaged" "$t_scanf"
done

echo "peak memory, KiB over empty input (goal: under 1024)"
: >"$dir/none"
for row in "guess|$guess" "guess (.deb)|$packaged" "scanf(\"%d\")|$dir/scanf_reader"; do
    prog=${row#*|}
    base=$(peak_kib "$prog" "$dir/none")
    printf '  %-13s space %+d, digits %+d\n' "${row%%|*}" \
        $(($(peak_kib "$prog" "$dir/space") - base)) $(($(peak_kib "$prog" "$dir/digits") - base))
done

# The WebAssembly game under Node's WASI, as the npm package runs it, against
# the native game: Node's own start-up is most of the first figure.
cmake --preset wasi -B build/bench-wasi -DBUILD_TESTING=OFF >/dev/null
cmake --build build/bench-wasi --target guess --parallel >/dev/null
wasm="node tests/wasi/wasi.js build/bench-wasi/guess.wasm"
echo "WebAssembly under Node's WASI (against the native game)"
read -r -d '' t_native t_wasm < <(mean -N --warmup 5 --runs 50 "$guess" "$wasm"; printf '\0') || true
printf '  start-up on empty input  %s\n' "$(ratio "$t_wasm" "$t_native")"
for input in space digits; do
    read -r -d '' t_native t_wasm < <(mean --warmup 1 --runs 5 "$guess <$dir/$input" "$wasm <$dir/$input"; printf '\0') || true
    printf '  %-24s %s\n' "$mib MiB of $([ $input = space ] && echo 'white space' || echo digits)" "$(ratio "$t_wasm" "$t_native")"
done
