#!/usr/bin/env bash
# The table at the end of make check: every part with its result and its
# wall time, in the order they started, then the whole run's time and the
# count. A part that ran a make check of its own (check-debian) has its table
# shown after, as that check printed it.
#
# usage: summary.sh begin DIR   (the run starts now)
#        summary.sh end DIR     (prints the table; fails where a part failed)
set -u
what=${1:?usage: summary.sh begin|end DIR}
dir=${2:?usage: summary.sh begin|end DIR}

if [ "$what" = begin ]; then
    mkdir -p "$dir" && echo "$EPOCHREALTIME" >"$dir/began"
    exit
fi

began=$(cat "$dir/began")
total=$(awk -v a="$began" -v b="$EPOCHREALTIME" 'BEGIN { printf "%.0f", b - a }')
shopt -s nullglob
results=("$dir"/*.result)
passed=0 failed=0 left=0
echo
echo "make check: the parts, as they started (seconds of wall time; began: seconds into the run)"
printf '%-32s %-9s %7s %7s  %s\n' part result seconds began ""
{
    cat "${results[@]}" /dev/null | grep -v '^left-out ' | sort -k3,3n -k4,4
    cat "${results[@]}" /dev/null | grep '^left-out ' | sort -k4,4
} | while read -r result seconds start name detail; do
    printf '%-32s %-9s %7s %7s  %s\n' "$name" "$result" "$seconds" "$start" "$detail"
done
for file in "${results[@]}"; do
    case $(cut -d' ' -f1 "$file") in
    passed) passed=$((passed + 1)) ;;
    left-out) left=$((left + 1)) ;;
    *) failed=$((failed + 1)) ;;
    esac
done
echo "make check: $total s in all, on $(nproc) processors"

# Nested tables, each between its marks.
for log in "$dir"/*.log; do
    if grep -q '^make check: the parts' "$log"; then
        echo
        echo "within $(basename "$log" .log):"
        sed -n '/^make check: the parts/,/^check: [0-9]* passed/p' "$log"
    fi
done
# A run in which no part ran tested nothing.
[ "$passed$failed" != 00 ] || failed=1
echo "check: $passed passed, $failed failed, $left skipped"
[ "$failed" -eq 0 ]
