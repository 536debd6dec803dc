#!/usr/bin/env bash
# Runs one part of make check: its output goes to DIR/NAME.log, a line says
# when it starts and another when it ends, with its result and its seconds,
# and that result is kept in DIR/NAME.result for the table at the end
# (summary.sh). A part that does not pass names its log and shows the end
# of it.
#
# Each part has a deadline of its own, PART_DEADLINE seconds (an hour unless
# given), so that one that hangs holds up only what waits for it: past it the
# part and all it started are stopped, and the part is an error, named.
#
# Its result is read from its status, as automake's harness reads a
# test's: 0 passed, 77 skipped (every check left out), 99 an error of its
# setting (a package missing, a mirror, a run that hung where nothing after
# it could run), whose reason is the log's first "Bail out!" line, and 124 a
# run that hung; any other, a check failed. A part whose checks are not
# those of its plan (tests/plans, plans.sh) has failed too, and so has one
# whose status is 0 while its TAP has a "not ok" line: they disagree. A part's make ends 2 whatever
# failed in it, so the status that counts is that of the first recipe line
# that failed, which make's shell in a part (tests/harness/recipe.sh) keeps in
# DIR/NAME.status; the part's own where there is none.
#
# A part run by itself (make check-release, outside make check: --alone)
# is the same part, held to the same plan, its log and result kept in DIR
# as well, for make plans; its output is shown as it runs, not only kept.
#
# usage: part.sh [--alone] DIR NAME COMMAND...
#        part.sh DIR NAME --left-out WHY    (a part that does not run, and why)
set -u
alone=
if [ "${1:-}" = --alone ]; then
    alone=1
    shift
fi
dir=${1:?usage: part.sh DIR NAME COMMAND...}
name=${2:?usage: part.sh DIR NAME COMMAND...}
shift 2
log=$dir/$name.log
mkdir -p "$dir" || exit 99
deadline=${PART_DEADLINE:-3600}

# result RESULT SECONDS BEGAN [DETAIL]: the result file, a field a line,
# KEY=VALUE, read by name (summary.sh, .ci/run): the part, its result and
# the status it was read from, its wall time, its processor time (user and
# system, of all that it ran and waited for), its start in seconds since the
# run began, and to the microsecond since 1970, which orders the table, how
# many of its checks were not as its plan says (plans.sh), its checks, from
# the TAP lines of its log, and what the table says beside them.
result() {
    {
        echo "part=$name"
        echo "result=$1"
        echo "status=${status:--}"
        echo "seconds=$2"
        echo "cpu=$cpu"
        echo "began=$3"
        echo "started=${began:--}"
        echo "plan=${plan_faults:--}"
        checks
        echo "detail=${4:-}"
    } >"$dir/$name.result"
}

# checks: the TAP lines of the part's own output, counted: its checks passed,
# failed and skipped, and its checks played again (lib.sh's replayed). What
# the log shows of other runs is not at a line's start: a nested make
# check's excerpts ("  | "), ctest's copy of a failed test's output
# (ctest.sh), which the test's whole output follows.
checks() {
    if [ -f "$log" ]; then
        awk '/^ok [0-9]+( |$).*# SKIP/ { s++; next } /^ok [0-9]+( |$)/ { p++ } /^not ok [0-9]+( |$)/ { f++ }
            /^# replayed: / { r++ }
            END { printf "passed=%d\nfailed=%d\nskipped=%d\nreplayed=%d\n", p, f, s, r }' "$log"
    else
        printf '%s\n' passed=- failed=- skipped=- replayed=-
    fi
}

cpu=- began=
if [ "${1:-}" = --left-out ]; then
    result left-out - - "${2:-}"
    echo "part: $name: left out (${2:-})"
    exit 0
fi

began=$EPOCHREALTIME
run_began=$(cat "$dir/began" 2>/dev/null || echo "$began")
echo "part: $name: started"
echo "part: $name: its deadline is $deadline s" >"$log"
rm -f "$dir/$name.status"
# The part's own deadline stays beside those of the runs within it, which
# scale with the load (deadline.sh): it is the one that no part can pass,
# whatever it starts that has none, as a download, a build, a browser's
# start, and it stops all of the part at once.
if [ -n "$alone" ]; then
    # Shown as it runs, each stream where its caller sends it, so that a
    # message of trouble (a package missing) stays on standard error.
    # A descriptor of bash's choosing for the output's way round the
    # errors' tee: make's jobserver holds the low ones.
    {
        {
            GUESS_PART_STATUS=$dir/$name.status timeout --kill-after=30 "$deadline" "$@" </dev/null 2>&1 1>&"$shown"
            echo $? >"$dir/$name.own"
        } | tee -a "$log" >&2
    } {shown}>&1 | tee -a "$log"
    own=$(cat "$dir/$name.own")
    rm -f "$dir/$name.own"
else
    GUESS_PART_STATUS=$dir/$name.status timeout --kill-after=30 "$deadline" "$@" </dev/null >>"$log" 2>&1
    own=$?
fi
# times' second line: the user and system time of this shell's children, the
# part's whole tree (what they waited for), as "0m1.250s 0m0.310s". The
# builtin in this shell itself: a subshell's children are not these.
times >"$dir/$name.times"
cpu=$(awk 'NR == 2 { for (i = 1; i <= 2; i++) { split($i, t, /[ms]/); s += 60 * t[1] + t[2] } printf "%.0f", s }' \
    "$dir/$name.times")
rm -f "$dir/$name.times"
seconds=$(awk -v a="$began" -v b="$EPOCHREALTIME" 'BEGIN { printf "%.0f", b - a }')
offset=$(awk -v a="$run_began" -v b="$began" 'BEGIN { printf "%.0f", b - a }')
status=$own
if [ "$own" -ne 0 ] && [ -s "$dir/$name.status" ]; then
    status=$(head -n 1 "$dir/$name.status")
elif [ "$own" -ne 0 ] && grep -q '^Bail out!' "$log"; then
    # What it waits for bailed (a package missing, by itself, where no
    # check-deps ran first): make says 2, the bail says why.
    status=99
fi
rm -f "$dir/$name.status"
# A status of 0 with a failed check in its TAP: one of the two is wrong,
# and a part does not pass on the word of the one that says so.
tap_failed=$(grep -cE '^not ok [0-9]+( |$)' "$log")
# Its checks against its plan (plans.sh): each one that the log lacks, or
# that the plan lacks, a failure named on a line of its own, after the
# log's, which the table counts and which fails a part that passed or was
# skipped. A check that was never reached leaves no line of its own: its
# plan is what names it.
plan_faults=0
if ! "$(dirname "$0")/plans.sh" compare "$log" "$name" >"$dir/$name.plan" 2>&1; then
    cat "$dir/$name.plan" >>"$log"
    # By itself, a part that could not set up says why, not what it missed.
    [ -z "$alone" ] || [ "$status" -eq 99 ] || cat "$dir/$name.plan"
    plan_faults=$(grep -c '^not ok' "$dir/$name.plan")
    [ "$plan_faults" -gt 0 ] || plan_faults=1
fi
rm -f "$dir/$name.plan"

why=
disagree=
if [ "$own" -eq 0 ] && [ "$tap_failed" -gt 0 ]; then
    disagree="its status and its TAP disagree (exit 0, $tap_failed not ok);"
fi
if [ "$own" -eq 0 ] && [ "$plan_faults" -eq 0 ] && [ -z "$disagree" ]; then
    status=0
    result passed "$seconds" "$offset"
    echo "part: $name: passed in $seconds s"
    exit 0
elif { [ "$own" -eq 124 ] || [ "$own" -eq 137 ]; } && [ "$seconds" -ge "$deadline" ]; then
    why="$name passed its deadline of $deadline s"
    echo "part: $why" >>"$log"
elif [ "$status" -eq 77 ] && [ "$plan_faults" -eq 0 ] && [ "$tap_failed" -eq 0 ]; then
    result skipped "$seconds" "$offset" "every check left out"
    echo "part: $name: skipped, every check left out, in $seconds s"
    # By itself, a part that checked nothing has not passed: as a target
    # of its own did before, it fails, and so does a name mistyped in
    # GUESS_ONLY.
    [ -z "$alone" ] || exit 77
    exit 0
elif [ "$status" -eq 99 ]; then
    why=$(sed -n 's/^Bail out! *//p' "$log" | head -n 1)
    why=${why:-exit 99, and no "Bail out!" line to say why}
elif [ "$status" -eq 124 ]; then
    why="a run hung (exit 124)"
fi
# A run that passed but for its plan, or for its TAP, fails with a status
# of its own, 1.
if [ "$status" -eq 0 ] || [ "$status" -eq 77 ]; then
    label=$disagree
    [ "$plan_faults" -eq 0 ] || label+="${label:+ }its checks not as its plan says;"
    detail="$label $log"
    exit_status=1
else
    label=
    detail=$log
    exit_status=$status
fi
if [ -n "$why" ]; then
    result error "$seconds" "$offset" "$why; $log"
    label="error: $why,"
else
    result failed "$seconds" "$offset" "$detail"
    label="failed,${label:+ $label}"
fi
# Alone, its output has been shown already; in make check, one write, so
# that the lines of the parts running beside it stay apart.
if [ -n "$alone" ]; then
    echo "part: $name: $label exit $status in $seconds s; its log: $log"
    exit "$exit_status"
fi
report=$(
    echo "part: $name: $label exit $status in $seconds s; its log: $log; its failed checks and its end:"
    grep -E '^not ok|^Bail out!|^FAIL|FAIL:' "$log" | head -n 40 | sed 's/^/  | /'
    echo "  | ..."
    tail -n 60 "$log" | sed 's/^/  | /'
)
printf '%s\n' "$report"
exit "$exit_status"
