# shellcheck shell=bash
# Sourced by the test scripts that count their own checks:
#   pass                   counts a pass
#   fail WHAT...           counts a failure, and says "FAIL: WHAT"
#   check NAME WANT GOT    a pass where GOT is WANT, else a failure named NAME
#                          that says both
#   counted LABEL          prints "LABEL: N passed, M failed", and fails where
#                          any check failed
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
counted() {
    echo "$1: $passed passed, $failed failed"
    [ "$failed" -eq 0 ]
}
