# Sourced by the test scripts: every run of a program under test has a deadline,
# kept by the tests' helper ($descriptors), which kills a run that passes it and
# says "still running after N s" on standard error, with status 124.
#
# A deadline is the seconds that the run waits of its own, one more for the
# machine's hiccups, and a tenth of one for the program itself (more for a run
# that gives it much to do), stretched by $factor: 1 natively, and on a runner
# (an emulator, Wine) how many times slower than natively it starts a program.
# A tenth of a second is a hundred native start-ups, and on a slow runner as
# many of its own. The helper counts a deadline in the machine's time for the
# run: while more tasks are ready to run than there are processors, as when
# make check runs its parts side by side, a second of the clock counts for
# the share of a processor that each gets.

hung_status=124

# measure_factor PROGRAM [ARG...]: sets $factor from start-ups of PROGRAM on
# ${runner[@]}, or of a PROGRAM that is a script, as an interpreter's, their
# output thrown away; or natively from one that must end within its deadline;
# fails, having said why, when PROGRAM fails or hangs.
measure_factor() {
    factor=1
    if [ ${#runner[@]} -eq 0 ] && ! script_interpreter "$(command -v "$1")" >/dev/null; then
        within 0 "$@" >/dev/null
    else
        factor=$("$descriptors" slowdown "${runner[@]}" "$@")
    fi
}

# set_deadline SECONDS [TENTHS]: sets $deadline, in seconds, for a run that
# waits SECONDS (whole ones) of its own, and whose program works for TENTHS
# tenths of a second natively (1 unless given).
set_deadline() {
    local tenths=$(($1 * 10 + 10 + factor * ${2:-1}))
    deadline=${tenths%?}.${tenths: -1}
}

# within SECONDS COMMAND...: runs COMMAND, which waits SECONDS of its own, under
# its deadline; its status is COMMAND's, or 124 when it hung.
within() {
    working_within "$1" 1 "${@:2}"
}

# working_within SECONDS TENTHS COMMAND...: as within, for a COMMAND whose
# program works for TENTHS tenths of a second natively.
working_within() {
    set_deadline "$1" "$2"
    shift 2
    "$descriptors" deadline "$deadline" "$@"
}
