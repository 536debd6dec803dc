#!/usr/bin/env bash
# Runs one part of make check: its output goes to DIR/NAME.log, a line says
# when it starts and another when it ends, with its result and its seconds,
# and that result is kept in DIR/NAME.result for the table at the end
# (summary.sh). A part that fails names its log and shows the end of it.
#
# usage: part.sh DIR NAME COMMAND...
#        part.sh DIR NAME --left-out WHY    (a part that does not run, and why)
set -u
dir=${1:?usage: part.sh DIR NAME COMMAND...}
name=${2:?usage: part.sh DIR NAME COMMAND...}
shift 2
log=$dir/$name.log
mkdir -p "$dir" || exit 2

# The result file's one line: RESULT SECONDS BEGAN NAME DETAIL, where BEGAN
# is the part's start in seconds since the run began, which orders the table.
result() { echo "$1 $2 $3 $name ${4:-}" >"$dir/$name.result"; }

if [ "${1:-}" = --left-out ]; then
    result "left-out" - - "${2:-}"
    echo "part: $name: left out (${2:-})"
    exit 0
fi

began=$EPOCHREALTIME
run_began=$(cat "$dir/began" 2>/dev/null || echo "$began")
echo "part: $name: started"
"$@" </dev/null >"$log" 2>&1
status=$?
seconds=$(awk -v a="$began" -v b="$EPOCHREALTIME" 'BEGIN { printf "%.0f", b - a }')
offset=$(awk -v a="$run_began" -v b="$began" 'BEGIN { printf "%.0f", b - a }')
if [ "$status" -eq 0 ]; then
    result passed "$seconds" "$offset"
    echo "part: $name: passed in $seconds s"
else
    result FAILED "$seconds" "$offset" "$log"
    # One write, so that the lines of the parts running beside it stay apart.
    report=$(
        echo "part: $name: FAILED (exit $status) in $seconds s; its log: $log; its FAIL lines and its end:"
        grep -E '^FAIL|FAIL:' "$log" | head -n 40 | sed 's/^/  | /'
        echo "  | ..."
        tail -n 60 "$log" | sed 's/^/  | /'
    )
    printf '%s\n' "$report"
fi
exit "$status"
