# shellcheck shell=bash
# Sourced by the test scripts: every run of a program under test has a deadline,
# kept by the tests' helper (descriptors.cpp), which kills a run that passes it and
# says "still running after N s" on standard error, with status 124.
#
# A deadline is the seconds that the run waits of its own, one more for the
# machine's hiccups, and a tenth of one for the program itself (more for a run
# that gives it much to do), stretched by a factor: 1 natively, and on a runner
# (an emulator, Wine) how many times slower than natively it starts a program.
# A tenth of a second is a hundred native start-ups, and on a slow runner as
# many of its own. The helper counts a deadline in the machine's time for the
# run: while more tasks are ready to run than there are processors, as when
# make check runs its parts side by side, a second of the clock counts for
# the share of a processor that each gets.
#
# What the deadlines know is this file's own, set by its functions' arguments
# and read by them alone: the helper, the runner and the factor.

# shellcheck disable=SC2034  # the status that the scripts that source this read
hung_status=124
deadline_helper=
deadline_runner=()
deadline_factor=1

# ran_over FILE: what the helper said, in FILE (a run's standard error), of a
# run that it stopped at its deadline: "still running after N s", and why
# the time counted as it did. The one reading of the helper's words.
ran_over() {
    sed -n 's/^descriptors: .* \(still running .*\)/\1/p' "$1" | head -n 1
}

# deadline_init HELPER [RUNNER...]: the helper that keeps the deadlines, and
# the command that the programs under test run under, if any; the factor is
# 1 again until measure_factor measures it.
deadline_init() {
    deadline_helper=$1
    deadline_runner=("${@:2}")
    deadline_factor=1
}

# measure_factor PROGRAM [ARG...]: measures the factor from start-ups of
# PROGRAM on the runner, or of a PROGRAM that is a script, as an
# interpreter's, their output thrown away; or natively from one that must end
# within its deadline; fails, having said why, when PROGRAM fails or hangs,
# and the factor stays as it was.
measure_factor() {
    local factor
    if [ ${#deadline_runner[@]} -eq 0 ] && ! script_interpreter "$(command -v "$1")" >/dev/null; then
        within 0 "$@" >/dev/null
    else
        factor=$("$deadline_helper" slowdown "${deadline_runner[@]}" "$@") || return
        deadline_factor=$factor
    fi
}

# deadline_for SECONDS [TENTHS]: prints the deadline, in seconds, of a run that
# waits SECONDS (whole ones) of its own, and whose program works for TENTHS
# tenths of a second natively (1 unless given).
deadline_for() {
    local tenths=$(($1 * 10 + 10 + deadline_factor * ${2:-1}))
    echo "${tenths%?}.${tenths: -1}"
}

# within SECONDS COMMAND...: runs COMMAND, which waits SECONDS of its own, under
# its deadline; its status is COMMAND's, or 124 when it hung.
within() {
    working_within "$1" 1 "${@:2}"
}

# working_within SECONDS TENTHS COMMAND...: as within, for a COMMAND whose
# program works for TENTHS tenths of a second natively.
working_within() {
    "$deadline_helper" deadline "$(deadline_for "$1" "$2")" "${@:3}"
}
