# Sourced by the test scripts: every run of a program under test has a deadline,
# kept by the tests' helper ($descriptors), which kills a run that passes it and
# says "still running after N s" on standard error, with status 124. A deadline
# is the seconds that the run waits of its own, plus $factor seconds for the
# program itself: 1 natively, and on a runner (an emulator, Wine) how many times
# slower than natively it starts a program, so that a slow runner stretches the
# deadlines and a hang still ends them.

hung_status=124

# measure_factor PROGRAM [ARG...]: sets $factor, from a start-up of PROGRAM on
# ${runner[@]}; fails, having said why, when PROGRAM fails or hangs there.
measure_factor() {
    factor=1
    [ ${#runner[@]} -eq 0 ] || factor=$("$descriptors" slowdown "${runner[@]}" "$@")
}

# within SECONDS COMMAND...: runs COMMAND, which waits SECONDS (whole ones) of
# its own, under its deadline; its status is COMMAND's, or 124 when it hung.
within() {
    local wait=$1
    shift
    "$descriptors" deadline $((wait + factor)) "$@"
}
