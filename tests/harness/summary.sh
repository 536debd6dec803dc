#!/usr/bin/env bash
# The table at the end of make check: every part that the run meant to run,
# with its result, its wall time, its processor time and its checks
# (passed/failed/skipped, and how many were played again, from its TAP
# lines), in the order they started; then the parts kept from the last run
# (make recheck), the parts left out, and those that never started, each
# with the part it waited on that did not pass; then the whole run's time
# and the count. A part that ran a make check of its own (check-debian) has
# its table shown after, as that check printed it.
#
# Each part's result is a file of its own, DIR/PART.result, a KEY=VALUE
# field a line (part.sh), read here by name. DIR/parts, which make check
# writes, names the parts it meant to run, a line "PART PREREQUISITE..."
# each.
#
# usage: summary.sh begin DIR   (the run starts now)
#        summary.sh end DIR     (prints the table; fails where a part did not pass)
#        summary.sh again DIR   (make recheck: names the parts of the last run
#                                that did not pass, and keeps the others' results)
#        summary.sh table DIR   (the table of a run that has ended, as it was)
set -u
what=${1:?usage: summary.sh begin|end|again|table DIR}
dir=${2:?usage: summary.sh begin|end|again|table DIR}

# field FILE KEY: the value of KEY in a result file.
field() { sed -n "s/^$2=//p" "$1" | head -n 1; }

# result_of PART: its result, or nothing where it never started.
result_of() { [ ! -f "$dir/$1.result" ] || field "$dir/$1.result" result; }

if [ "$what" = begin ]; then
    mkdir -p "$dir" && echo "$EPOCHREALTIME" >"$dir/began"
    exit
fi

# make recheck's start: the parts whose result was not a pass, each on a
# line (check-deps, which every run runs first, aside); their results and
# logs go, and the results of those that passed are marked as the last
# run's. A run
# that did not end, or none at all, cannot be checked again.
if [ "$what" = again ]; then
    if [ ! -f "$dir/parts" ] || [ ! -f "$dir/ended" ]; then
        echo "recheck: no make check has ended in $dir to run again" >&2
        exit 1
    fi
    rerun=()
    while read -r part _; do
        case $(result_of "$part") in
        passed | skipped | left-out) ;;
        *) rerun+=("$part") ;;
        esac
    done <"$dir/parts"
    [ ${#rerun[@]} -ne 0 ] || exit 0
    for part in "${rerun[@]}"; do
        [ "$part" = check-deps ] || echo "$part"
        rm -f "$dir/$part.result" "$dir/$part.log"
    done
    for file in "$dir"/*.result; do
        case $(field "$file" result) in
        passed | skipped) grep -qx 'kept=last run' "$file" || echo 'kept=last run' >>"$file" ;;
        esac
    done
    rm -f "$dir/not-run" "$dir/ended"
    echo "$EPOCHREALTIME" >"$dir/began"
    exit
fi

# not_run_why PART: the first part that PART waits on which did not pass,
# with its result, and where that one never started either, why not.
not_run_why() {
    local prerequisite why prerequisites
    read -r -a prerequisites < <(awk -v p="$1" '$1 == p { $1 = ""; print }' "$dir/parts")
    for prerequisite in "${prerequisites[@]}"; do
        case $(result_of "$prerequisite") in
        passed | skipped) ;;
        "") why=$(not_run_why "$prerequisite") && echo "$prerequisite not run, as $why" && return ;;
        *) echo "$prerequisite $(result_of "$prerequisite" | sed 's/^error$/had an error/')" && return ;;
        esac
    done
    return 1
}

# Each part that never started gets a result of its own, for the table, once
# all are known.
if [ "$what" = end ]; then
    never_started=()
    while read -r part _; do
        [ -n "$(result_of "$part")" ] || never_started+=("$part")
    done < <(cat "$dir/parts" 2>/dev/null)
    for part in "${never_started[@]}"; do
        why=$(not_run_why "$part") || why="no part it waits on failed: its make did not start it"
        echo "$part $why" >>"$dir/not-run"
    done
    for part in "${never_started[@]}"; do
        printf '%s\n' "part=$part" result=not-run status=- seconds=- cpu=- began=- passed=- failed=- skipped=- replayed=- \
            "detail=$part not run: $(awk -v p="$part" '$1 == p { $1 = ""; sub(/^ /, ""); print }' "$dir/not-run")" \
            >"$dir/$part.result"
    done
    echo "$EPOCHREALTIME" >"$dir/ended"
fi

# row FILE: the part's line in the table, led by the keys it is sorted by:
# its group (run now, kept from the last run, left out, not run) and when it
# started.
row() {
    local file=$1 result group began started checks replayed
    result=$(field "$file" result)
    began=$(field "$file" began)
    started=$(field "$file" started)
    case $result in
    left-out) group=3 ;;
    not-run) group=4 ;;
    *) group=1 ;;
    esac
    if [ -n "$(field "$file" kept)" ]; then
        group=2
        began=-
        result="$result*"
    fi
    checks=$(field "$file" passed)/$(field "$file" failed)/$(field "$file" skipped)
    [ "$checks" != -/-/- ] || checks=-
    replayed=$(field "$file" replayed)
    [ "${replayed:-0}" = 0 ] || [ "$replayed" = - ] || checks+=", $replayed replayed"
    printf '%s\t%s\t%s\t%-32s %-9s %7s %7s %7s  %-20s %s\n' "$group" "${started:-0}" "$(field "$file" part)" \
        "$(field "$file" part)" "$result" "$(field "$file" seconds)" "$(field "$file" cpu)" "$began" "$checks" \
        "$(field "$file" detail)"
}

# sum KEY: the sum of a numeric field over the parts run now.
sum() {
    local file total=0 value
    for file in "${results[@]}"; do
        [ -z "$(field "$file" kept)" ] || continue
        value=$(field "$file" "$1")
        [[ $value =~ ^[0-9]+$ ]] && total=$((total + value))
    done
    echo "$total"
}

shopt -s nullglob
results=("$dir"/*.result)
began=$(cat "$dir/began")
total=$(awk -v a="$began" -v b="$(cat "$dir/ended" 2>/dev/null || echo "$EPOCHREALTIME")" 'BEGIN { printf "%.0f", b - a }')
passed=0 failed=0 errors=0 left=0 not_run=0 kept=0
echo
echo "make check: the parts, as they started (seconds of wall time; cpu: seconds of processor time,"
echo "user and system; began: seconds into the run; checks: passed/failed/skipped, and how many"
echo "were played again; a result marked * is the last run's: a part that passed then, not run again)"
printf '%-32s %-9s %7s %7s %7s  %s\n' part result seconds cpu began checks
for file in "${results[@]}"; do row "$file"; done | sort -t "$(printf '\t')" -k1,1n -k2,2g -k3,3 | cut -f 4- | sed 's/ *$//'
for file in "${results[@]}"; do
    if [ -n "$(field "$file" kept)" ]; then
        kept=$((kept + 1))
        continue
    fi
    case $(field "$file" result) in
    passed) passed=$((passed + 1)) ;;
    skipped | left-out) left=$((left + 1)) ;;
    not-run) not_run=$((not_run + 1)) ;;
    error) errors=$((errors + 1)) ;;
    *) failed=$((failed + 1)) ;;
    esac
done
echo "make check: $total s in all, on $(nproc) processors; its parts' processor time $(sum cpu) s;" \
    "checks played again: $(sum replayed)"

# Nested tables, each between its marks.
for log in "$dir"/*.log; do
    if grep -q '^make check: the parts' "$log"; then
        echo
        echo "within $(basename "$log" .log):"
        sed -n '/^make check: the parts/,/^check: [0-9]* passed/p' "$log"
    fi
done
# A run in which no part ran tested nothing, and so did one whose selection
# (GUESS_ONLY) left out every check of every part: a name mistyped is no
# pass.
[ "$passed$failed$errors" != 000 ] || errors=1
if [ -n "${GUESS_ONLY:-}" ] && ! cat "$dir"/*.log 2>/dev/null | grep -E '^(not )?ok [0-9]+( |$)' | grep -qv '# SKIP not selected'; then
    echo "make check: no check of the run is one that GUESS_ONLY=$GUESS_ONLY selects"
    errors=$((errors + 1))
fi
last=
[ "$kept" -eq 0 ] || last=", $kept as in the last run, not run again"
echo "check: $passed passed, $failed failed, $errors errors, $left skipped, $not_run not run$last"
[ "$failed" -eq 0 ] && [ "$errors" -eq 0 ] && [ "$not_run" -eq 0 ]
