#!/usr/bin/env bash
# Runs one part of make check: its output goes to DIR/NAME.log, a line says
# when it starts and another when it ends, with its result and its seconds,
# and that result is kept in DIR/NAME.result for the table at the end
# (summary.sh). A part that fails names its log and shows the end of it.
#
# Each part has a deadline of its own, PART_DEADLINE seconds (an hour unless
# given), so that one that hangs holds up only what waits for it: past it the
# part and all it started are stopped, and the part is an error, named.
#
# A part that did not pass is an error, not a failed check, where it ended
# for a fault of its setting: the first command that failed in it (the first
# "*** [...] Error N" of make's, or the part's own status) ended with 2, a
# setup fault (a package missing, a tool that would not start), 3, a mirror
# that did not serve what it lists, or 124, a run that hung.
#
# usage: part.sh DIR NAME COMMAND...
#        part.sh DIR NAME --left-out WHY    (a part that does not run, and why)
set -u
dir=${1:?usage: part.sh DIR NAME COMMAND...}
name=${2:?usage: part.sh DIR NAME COMMAND...}
shift 2
log=$dir/$name.log
mkdir -p "$dir" || exit 2
deadline=${PART_DEADLINE:-3600}

# The result file's one line: RESULT SECONDS CPU BEGAN CHECKS NAME DETAIL,
# where CPU is the processor time, user and system, of all that the part ran
# and waited for, BEGAN the part's start in seconds since the run began,
# which orders the table, and CHECKS its checks' results as
# passed/failed/skipped, from the TAP lines of its log.
result() { echo "$1 $2 $cpu $3 $4 $name ${5:-}" >"$dir/$name.result"; }

cpu=-
if [ "${1:-}" = --left-out ]; then
    result "left-out" - - - "${2:-}"
    echo "part: $name: left out (${2:-})"
    exit 0
fi

# checks: the log's TAP lines, counted, as passed/failed/skipped.
checks() {
    awk '/^ok [0-9]+ .*# SKIP/ { s++; next } /^ok [0-9]+/ { p++ } /^not ok [0-9]+/ { f++ }
        END { printf "%d/%d/%d", p, f, s }' "$log"
}

# fault STATUS: why the part did not pass, in words, where that was its
# setting's fault; nothing where a check failed.
fault() {
    local first
    first=$(sed -n 's/.*\*\*\* \[.*\] Error \([0-9]*\)$/\1/p' "$log" | head -n 1)
    case ${first:-$1} in
    2) echo "setup fault (exit 2)" ;;
    3) echo "mirror fault (exit 3)" ;;
    124) echo "a run hung (exit 124)" ;;
    esac
}

began=$EPOCHREALTIME
run_began=$(cat "$dir/began" 2>/dev/null || echo "$began")
echo "part: $name: started"
echo "part: $name: its deadline is $deadline s" >"$log"
timeout --kill-after=30 "$deadline" "$@" </dev/null >>"$log" 2>&1
status=$?
# times' second line: the user and system time of this shell's children, the
# part's whole tree (what they waited for), as "0m1.250s 0m0.310s". The
# builtin in this shell itself: a subshell's children are not these.
times >"$dir/$name.times"
cpu=$(awk 'NR == 2 { for (i = 1; i <= 2; i++) { split($i, t, /[ms]/); s += 60 * t[1] + t[2] } printf "%.0f", s }' \
    "$dir/$name.times")
rm -f "$dir/$name.times"
seconds=$(awk -v a="$began" -v b="$EPOCHREALTIME" 'BEGIN { printf "%.0f", b - a }')
offset=$(awk -v a="$run_began" -v b="$began" 'BEGIN { printf "%.0f", b - a }')
if [ "$status" -eq 0 ]; then
    result passed "$seconds" "$offset" "$(checks)"
    echo "part: $name: passed in $seconds s"
    exit 0
fi
if [ "$status" -eq 124 ] || [ "$status" -eq 137 ] && [ "$seconds" -ge "$deadline" ]; then
    why="$name passed its deadline of $deadline s"
    echo "part: $why" >>"$log"
else
    why=$(fault "$status")
fi
if [ -n "$why" ]; then
    result ERROR "$seconds" "$offset" "$(checks)" "$why; $log"
    label="ERROR: $why,"
else
    result FAILED "$seconds" "$offset" "$(checks)" "$log"
    label=FAILED,
fi
# One write, so that the lines of the parts running beside it stay apart.
report=$(
    echo "part: $name: $label exit $status in $seconds s; its log: $log; its failed checks and its end:"
    grep -E '^not ok|^FAIL|FAIL:' "$log" | head -n 40 | sed 's/^/  | /'
    echo "  | ..."
    tail -n 60 "$log" | sed 's/^/  | /'
)
printf '%s\n' "$report"
exit "$status"
