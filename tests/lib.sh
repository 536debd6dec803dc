# shellcheck shell=bash
# Sourced by the test scripts: the one library they share. It counts their
# checks, knows the target digit of a clock reading, and brings the deadlines
# (deadline.sh) and the frozen clock (faketime.sh).
#   pass                   counts a pass
#   fail WHAT...           counts a failure, and says "FAIL: WHAT"
#   check NAME WANT GOT    a pass where GOT is WANT, else a failure named NAME
#                          that says both
#   holds NAME COMMAND...  a pass where COMMAND succeeds, else a failure named
#                          NAME
#   counted LABEL          prints "LABEL: N passed, M failed", and fails where
#                          any check failed or none was made: a check that
#                          finds nothing to inspect has failed
#   target_of SECONDS      the target digit of a clock reading SECONDS
passed=0
failed=0
pass() { passed=$((passed + 1)); }
fail() {
    failed=$((failed + 1))
    echo "FAIL: $*"
}
check() {
    if [ "$2" = "$3" ]; then pass; else fail "$1: got '$3', want '$2'"; fi
}
holds() {
    local name=$1
    shift
    if "$@"; then pass; else fail "$name"; fi
}
counted() {
    [ $((passed + failed)) -gt 0 ] || fail "$1: nothing was checked"
    echo "$1: $passed passed, $failed failed"
    [ "$failed" -eq 0 ]
}

# The target digit that a clock reading of $1 seconds since 1970 gives: the
# generator's first draw, modulo 10, the seed the reading's low 32 bits.
# Written out again here on purpose, so that the program is checked against
# an account of its own.
target_of() {
    local seed=$(( ($1 % 4294967296 + 4294967296) % 4294967296 ))
    local state=$(( (seed * 214013 + 2531011) % 4294967296 ))
    echo $(( ((state >> 16) & 0x7FFF) % 10 ))
}

. "$(dirname "${BASH_SOURCE[0]}")/faketime.sh"
. "$(dirname "${BASH_SOURCE[0]}")/deadline.sh"
