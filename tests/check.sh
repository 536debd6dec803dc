# shellcheck shell=bash
# Sourced by the tests that look into a built file, one check at a time:
#   check NAME COMMAND...  counts COMMAND's success as a pass, and its failure
#                          as a failure named NAME
#   checks_done LABEL      prints the counts, and fails where any check failed
passed=0
failed=0
check() {
    local name=$1
    shift
    if "$@"; then passed=$((passed + 1)); else failed=$((failed + 1)); echo "FAIL: $name"; fi
}
checks_done() {
    echo "$1: $passed passed, $failed failed"
    [ "$failed" -eq 0 ]
}
