#!/usr/bin/env bash
# Runs each case of a GoogleTest program in a process of its own, as many at
# once as there are processors, each under its own deadline (deadline.sh): a
# case that loops for ever is killed and named, and the others still run and
# report.
#
# usage: unit.sh PROGRAM
#   GUESS_RUNNER       command that runs PROGRAM, such as wine (none by default)
#   GUESS_DESCRIPTORS  the tests' helper, which keeps the deadlines
set -u
# shellcheck source=tests/harness/lib.sh
. "$(dirname "$0")/../harness/lib.sh"

program=$(readlink -f "${1:?usage: unit.sh PROGRAM}")
read -r -a runner <<<"${GUESS_RUNNER:-}"
deadline_init "${GUESS_DESCRIPTORS:?unit.sh: GUESS_DESCRIPTORS names the descriptor helper}" "${runner[@]}"
name=$(basename "$program")

# The cases run in a folder of their own, where GoogleTest writes its XML: a
# path relative to it reads the same on Windows.
work=
work_folder work
cd "$work" || bail "unit.sh: no work folder $work"

# The cases, suite.case a line, from GoogleTest's own list of them in XML, which
# the start-ups that measure_factor times write: one element a line, its name
# the first attribute.
list_cases() {
    awk -F'"' '/<testsuite name=/ { suite = $2 } /<testcase name=/ { print suite "." $2 }' "$work/cases.xml"
}

# run_case N CASE: runs CASE alone, its output and its result in XML in files
# numbered N, and leaves its status in another. A case has two seconds of its
# own: the slowest take a few tenths, and twice that under AddressSanitizer.
run_case() {
    within 2 "${runner[@]}" "$program" --gtest_filter="$2" --gtest_brief=1 --gtest_output="xml:$1.xml" \
        >"$work/$1.out" 2>&1
    echo $? >"$work/$1.status"
}

# check_case N CASE: a case passed when it ran, alone, and nothing failed.
check_case() {
    local status ran
    # No status at all is a case that never ran to its end: not a pass.
    status=$(cat "$work/$1.status" 2>/dev/null)
    status=${status:-none}
    ran=$(sed -n 's/^<testsuites tests="\([0-9]*\)".*/\1/p' "$work/$1.xml" 2>/dev/null)
    if [ "$status" = "$hung_status" ]; then
        fail "$2: $(ran_over "$work/$1.out")"
    elif [ "$status" != 0 ] || [ "${ran:-0}" -ne 1 ]; then
        cat "$work/$1.out"
        fail "$2: status $status, ${ran:-no} case run"
    else
        pass "$2"
    fi
}

cases=()
if ! measure_factor "$program" --gtest_list_tests --gtest_output=xml:cases.xml 2>"$work/err"; then
    cat "$work/err"
    fail "$name: no list of its cases"
elif ! mapfile -t cases < <(list_cases) || [ ${#cases[@]} -eq 0 ]; then
    fail "$name: no cases listed"
fi

jobs=$(nproc)
running=0
for i in "${!cases[@]}"; do
    if [ "$running" -ge "$jobs" ]; then
        wait -n
        running=$((running - 1))
    fi
    run_case "$i" "${cases[i]}" &
    running=$((running + 1))
done
wait
for i in "${!cases[@]}"; do
    check_case "$i" "${cases[i]}"
done

counted "$name"
