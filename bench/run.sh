#!/usr/bin/env bash
# Measures guess side by side with baselines taken in the same run, and prints
# ratios (lower is better; 1.00 is as fast as the baseline):
#   start-up on empty input      against an empty C program
#   256 MiB of white space, then a digit   against dd reading the same file
#   256 MiB of digits            against the same dd
#   peak memory on both files    against empty input
# and the same figures for a C program that reads with scanf("%d").
#
# usage: bench/run.sh [MIB]   (the size of the big inputs, 256 by default)
set -eu
cd "$(dirname "$0")/.."

mib=${1:-256}
for tool in hyperfine /usr/bin/time cc; do
    command -v "$tool" >/dev/null || { echo "bench: $tool is missing (Debian packages hyperfine, time, gcc)" >&2; exit 1; }
done

# A build of its own, so that the checked builds keep their settings.
cmake -S . -B build/bench -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
cmake --build build/bench --target guess --parallel >/dev/null
guess=$PWD/build/bench/guess

dir=$(mktemp -d /dev/shm/guess-bench.XXXXXX 2>/dev/null || mktemp -d)
trap 'rm -rf "$dir"' EXIT
# Both baselines are built as the game is: the same optimisation, dynamic libc.
cc -O3 -o "$dir/empty" bench/empty.c
cc -O3 -o "$dir/scanf_reader" bench/scanf_reader.c

# repeat FILE MIB: grows FILE, by doubling, to MIB MiB of its first 16 bytes.
repeat() {
    local f=$1 i
    for ((i = 0; i < 16; i++)); do cat "$f" "$f" >"$f.2" && mv "$f.2" "$f"; done  # 1 MiB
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

echo "start-up on empty input (against an empty C program; goal 1.10)"
read -r -d '' t_empty t_guess t_scanf < <(mean -N --warmup 200 --runs 2000 "$dir/empty" "$guess" "$dir/scanf_reader"; printf '\0') || true
printf '  guess         %s\n  scanf("%%d")   %s\n' "$(ratio "$t_guess" "$t_empty")" "$(ratio "$t_scanf" "$t_empty")"

for input in space digits; do
    case $input in
    space) echo "$mib MiB of white space, then a digit (against dd bs=64k; goal 1.5)" ;;
    digits) echo "$mib MiB of digits (against dd bs=64k; goal 2.0)" ;;
    esac
    read -r -d '' t_dd t_guess t_scanf < <(mean --warmup 2 --runs 15 \
        "dd bs=64k if=$dir/$input of=/dev/null status=none" \
        "$guess <$dir/$input" "$dir/scanf_reader <$dir/$input"; printf '\0') || true
    printf '  guess         %s\n  scanf("%%d")   %s\n' "$(ratio "$t_guess" "$t_dd")" "$(ratio "$t_scanf" "$t_dd")"
done

echo "peak memory, KiB over empty input (goal: under 1024)"
: >"$dir/none"
for prog in "$guess" "$dir/scanf_reader"; do
    base=$(peak_kib "$prog" "$dir/none")
    printf '  %-13s space %+d, digits %+d\n' "$(basename "$prog" | sed 's/scanf_reader/scanf("%d")/')" \
        $(($(peak_kib "$prog" "$dir/space") - base)) $(($(peak_kib "$prog" "$dir/digits") - base))
done
