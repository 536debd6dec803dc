# shellcheck shell=bash
# Sourced by the test scripts: the one library they share. Their checks are
# reported in TAP, as git's t/test-lib.sh reports its own: each on a line of
# its own, named, and each one left out with its reason, so that a log says
# what was checked and prove(1) can read it. It also knows the target digit
# of a clock reading, and brings the deadlines (deadline.sh) and the frozen
# clock (faketime.sh).
#   pass NAME              a pass: "ok N - NAME"
#   fail NAME...           a failure: "not ok N - NAME"
#   skip NAME WHY          a check left out: "ok N - NAME # SKIP WHY"
#   check NAME WANT GOT    a pass where GOT is WANT, else a failure named NAME
#                          that says both
#   holds NAME COMMAND...  a pass where COMMAND succeeds, else a failure named
#                          NAME
#   counted LABEL          ends the report with its plan, "1..N", and a line
#                          "# LABEL: N passed, M failed, K skipped", and fails
#                          where any check failed or none was made: a check
#                          that finds nothing to inspect has failed; its
#                          status is 77 where every check was left out
#   replayed NAME WHY      a check played once more, as its first try slipped
#                          for a reason of the machine's (WHY): "# replayed:
#                          NAME: WHY", a TAP comment that the table counts;
#                          the check's own line follows from its second try
#   bail WHY               a hard error, not a failed check (a setup fault, a
#                          mirror that did not serve, a run that hung where
#                          nothing after it can run): "Bail out! WHY", as TAP
#                          says it, and exit 99
#   target_of SECONDS      the target digit of a clock reading SECONDS
#
# A script's status says what it found, as automake's test harness reads it:
# 0 every check passed, 1 a check failed, 77 every check was left out, 99 a
# hard error, whose reason is its "Bail out!" line.
tap_count=0
passed=0
failed=0
skipped=0
# A name's "#" would start a directive, and a line end a line that is no TAP.
tap_name() {
    local name=$* hash='#'
    name=${name//"$hash"/'\#'}
    printf '%s' "${name//$'\n'/ }"
}
pass() {
    passed=$((passed + 1)) tap_count=$((tap_count + 1))
    echo "ok $tap_count - $(tap_name "${1:?pass: a check has a name}")"
}
fail() {
    failed=$((failed + 1)) tap_count=$((tap_count + 1))
    echo "not ok $tap_count - $(tap_name "$@")"
}
skip() {
    skipped=$((skipped + 1)) tap_count=$((tap_count + 1))
    echo "ok $tap_count - $(tap_name "$1") # SKIP $(tap_name "$2")"
}
check() {
    if [ "$2" = "$3" ]; then pass "$1"; else fail "$1: got '$3', want '$2'"; fi
}
holds() {
    local name=$1
    shift
    if "$@"; then pass "$name"; else fail "$name"; fi
}
replayed() {
    echo "# replayed: $(tap_name "$1"): $(tap_name "$2")"
}
bail() {
    echo "Bail out! $(tap_name "$*")"
    exit 99
}
counted() {
    [ $((passed + failed + skipped)) -gt 0 ] || fail "$1: nothing was checked"
    echo "1..$tap_count"
    echo "# $1: $passed passed, $failed failed, $skipped skipped"
    [ "$failed" -eq 0 ] || return 1
    # Every check left out, each with its reason: ctest's status for a skipped
    # test (SKIP_RETURN_CODE), which it names as such.
    [ "$passed" -gt 0 ] || return 77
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
