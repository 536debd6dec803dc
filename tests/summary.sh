#!/usr/bin/env bash
# The table at the end of make check: every part that the run meant to run,
# with its result, its wall time, its processor time and its checks
# (passed/failed/skipped, from its TAP lines), in the order they started, then the parts left out, then
# those that never started, each with the part it waited on that did not
# pass; then the whole run's time and the count. A part that ran a make check
# of its own (check-debian) has its table shown after, as that check printed
# it.
#
# DIR/parts, which make check writes, names the parts it meant to run, a line
# "PART PREREQUISITE..." each.
#
# usage: summary.sh begin DIR   (the run starts now)
#        summary.sh end DIR     (prints the table; fails where a part did not pass)
set -u
what=${1:?usage: summary.sh begin|end DIR}
dir=${2:?usage: summary.sh begin|end DIR}

if [ "$what" = begin ]; then
    mkdir -p "$dir" && echo "$EPOCHREALTIME" >"$dir/began"
    exit
fi

# result_of PART: the first word of its result, or nothing where it never
# started.
result_of() { [ ! -f "$dir/$1.result" ] || cut -d' ' -f1 "$dir/$1.result"; }

# not_run_why PART: the first part that PART waits on which did not pass,
# with its result, and where that one never started either, why not.
not_run_why() {
    local prerequisite why prerequisites
    read -r -a prerequisites < <(awk -v p="$1" '$1 == p { $1 = ""; print }' "$dir/parts")
    for prerequisite in "${prerequisites[@]}"; do
        case $(result_of "$prerequisite") in
        passed) ;;
        "") why=$(not_run_why "$prerequisite") && echo "$prerequisite not run, as $why" && return ;;
        *) echo "$prerequisite $(result_of "$prerequisite" | sed 's/FAILED/failed/; s/ERROR/had an error/')" && return ;;
        esac
    done
    return 1
}

# Each part that never started gets a result of its own, for the table, once
# all are known.
never_started=()
while read -r part _; do
    [ -n "$(result_of "$part")" ] || never_started+=("$part")
done < <(cat "$dir/parts" 2>/dev/null)
for part in "${never_started[@]}"; do
    why=$(not_run_why "$part") || why="no part it waits on failed: its make did not start it"
    echo "$part $why" >>"$dir/not-run"
done
for part in "${never_started[@]}"; do
    echo "not-run - - - - $part not run: $(awk -v p="$part" '$1 == p { $1 = ""; sub(/^ /, ""); print }' "$dir/not-run")" \
        >"$dir/$part.result"
done

began=$(cat "$dir/began")
total=$(awk -v a="$began" -v b="$EPOCHREALTIME" 'BEGIN { printf "%.0f", b - a }')
shopt -s nullglob
results=("$dir"/*.result)
passed=0 failed=0 errors=0 left=0 not_run=0
echo
echo "make check: the parts, as they started (seconds of wall time; cpu: seconds of processor time,"
echo "user and system; began: seconds into the run; checks: passed/failed/skipped)"
printf '%-32s %-9s %7s %7s %7s %9s  %s\n' part result seconds cpu began checks ""
{
    cat "${results[@]}" /dev/null | grep -v '^left-out \|^not-run ' | sort -k4,4n -k6,6
    cat "${results[@]}" /dev/null | grep '^left-out ' | sort -k6,6
    cat "${results[@]}" /dev/null | grep '^not-run ' | sort -k6,6
} | while read -r result seconds cpu start checks name detail; do
    printf '%-32s %-9s %7s %7s %7s %9s  %s\n' "$name" "$result" "$seconds" "$cpu" "$start" "$checks" "$detail"
done
cpu=$(cat "${results[@]}" /dev/null | awk '$3 ~ /^[0-9]+$/ { s += $3 } END { print s + 0 }')
for file in "${results[@]}"; do
    case $(cut -d' ' -f1 "$file") in
    passed) passed=$((passed + 1)) ;;
    left-out) left=$((left + 1)) ;;
    not-run) not_run=$((not_run + 1)) ;;
    ERROR) errors=$((errors + 1)) ;;
    *) failed=$((failed + 1)) ;;
    esac
done
echo "make check: $total s in all, on $(nproc) processors; its parts' processor time $cpu s"

# Nested tables, each between its marks.
for log in "$dir"/*.log; do
    if grep -q '^make check: the parts' "$log"; then
        echo
        echo "within $(basename "$log" .log):"
        sed -n '/^make check: the parts/,/^check: [0-9]* passed/p' "$log"
    fi
done
# A run in which no part ran tested nothing.
[ "$passed$failed$errors" != 000 ] || errors=1
echo "check: $passed passed, $failed failed, $errors errors, $left skipped, $not_run not run"
[ "$failed" -eq 0 ] && [ "$errors" -eq 0 ] && [ "$not_run" -eq 0 ]
