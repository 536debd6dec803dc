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
#   counted LABEL          ends the report with its count, "1..N" (TAP's plan
#                          line), and a line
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
#   not_run WHY NAME...    each NAME a failure that says why it could not run:
#                          the checks that a failed step before them leaves
#                          with nothing to inspect
#   selected NAME          true where NAME is one of the checks asked for
#   picked NAME            the same, and where it is not, its line that says so
#   work_folder VAR [ARG...]  a new folder (mktemp -d ARG...) in VAR, removed
#                          when the script ends; a VAR= before the call
#                          lets the linter see VAR set
#   at_exit COMMAND...     COMMAND run too when the script ends
#   target_of SECONDS      the target digit of a clock reading SECONDS
#
# A check is a unit that always reports, as a test_expect_success of git's
# does, whatever happens inside it:
# - a command that does not exist fails the script, named with where it was
#   called, where bash would only say so on standard error and go on, and
#   in a subshell or a $(...) too;
# - a check made in a subshell, whose counts the script cannot see, is
#   reported by the script itself, at its next check or at its end;
# - a check behind "&&" or "||", which vanishes when the command before it
#   fails, is rejected by tests/lint/lint.sh.
#
# A script that ends before counted or bail, by an exit or a return of its
# own, has lost the checks it did not reach, and nothing else would say so:
# sourcing this sets an EXIT trap that fails it, as git's test-lib.sh fails
# an exit it did not expect (GIT_EXIT_OK), with a check of its own, "the
# script's end", and status 1 where it would have been 0 or 77. A status
# that already fails is kept as it is. A script that does something else
# first, a run that is no test run, does so before it sources this.
#
# Sourcing this runs nothing else, but the trace that GUESS_TRACE asks for.
# The environment of every script that sources it:
#   GUESS_ONLY=GLOB  the checks whose names GLOB does not match (as [[ == ]]
#                    matches, a failure's name up to its first ": ") are
#                    reported as left out, "# SKIP not selected"; a script
#                    does not even run those that it can tell beforehand
#   GUESS_KEEP=1     the work folders of a script that failed are kept, each
#                    named in its log, "# kept: PATH", not removed
#   GUESS_TRACE=1    each command traced on standard error (set -x), with
#                    its file, line and function
#
# A script's status says what it found, as automake's test harness reads it:
# 0 every check passed, 1 a check failed, 77 every check was left out, 99 a
# hard error, whose reason is its "Bail out!" line.
tap_count=0
passed=0
failed=0
skipped=0
# What a subshell has found, for the script to report: a line a check, its
# kind (pass, fail or skip), its name and its reason, between tabs. The
# file's name is the script's own, as $$ is in its subshells too.
tap_pending=${TMPDIR:-/tmp}/guess-tap.$$.${EPOCHREALTIME/[.,]/}
# A name's "#" would start a directive, and a line end a line that is no TAP.
tap_name() {
    local name=$* hash='#'
    name=${name//"$hash"/'\#'}
    name=${name//$'\t'/ }
    printf '%s' "${name//$'\n'/ }"
}
# tap KIND NAME [WHY]: the check's line, or in a subshell its note for the
# script, which numbers and counts it with what went before.
tap() {
    if [ "$BASHPID" != "$$" ]; then
        printf '%s\t%s\t%s\n' "$1" "$(tap_name "$2")" "$(tap_name "${3:-}")" >>"$tap_pending"
        return
    fi
    tap_flush
    tap_count=$((tap_count + 1))
    case $1 in
    pass) passed=$((passed + 1)); echo "ok $tap_count - $2" ;;
    fail) failed=$((failed + 1)); echo "not ok $tap_count - $2" ;;
    skip) skipped=$((skipped + 1)); echo "ok $tap_count - $2 # SKIP $3" ;;
    esac
}
# tap_flush: reports, in order, what the script's subshells found.
tap_flush() {
    local kind name why
    [ -s "$tap_pending" ] && mv "$tap_pending" "$tap_pending.read" || return 0
    while IFS=$'\t' read -r kind name why; do
        tap "$kind" "$name" "$why"
    done <"$tap_pending.read"
    rm -f "$tap_pending.read"
}
# selected NAME: true unless GUESS_ONLY names other checks than NAME; a
# failure's name is the check's up to its first ": ".
selected() {
    # shellcheck disable=SC2053  # a glob, on purpose
    [ -z "${GUESS_ONLY:-}" ] || [[ $1 == $GUESS_ONLY || $1 == $GUESS_ONLY:\ * ]]
}
# picked NAME: true where NAME is one of the checks asked for; else its line
# says it is left out, for a caller that need not even run it.
picked() {
    selected "$1" && return
    skip "$1" "not selected"
    return 1
}
# made KIND NAME [WHY]: a check, or where it was not asked for, its line
# that says so.
made() {
    local name
    name=$(tap_name "$2")
    if selected "$name"; then
        tap "$1" "$name" "${3:-}"
    else
        tap skip "$name" "not selected (GUESS_ONLY=$GUESS_ONLY)"
    fi
}
pass() { made pass "${1:?pass: a check has a name}"; }
fail() { made fail "$*"; }
skip() { made skip "$1" "$2"; }
check() {
    if [ "$2" = "$3" ]; then pass "$1"; else fail "$1: got '$3', want '$2'"; fi
}
holds() {
    local name=$1
    shift
    if "$@"; then pass "$name"; else fail "$name"; fi
}
not_run() {
    local why=$1 name
    shift
    for name in "$@"; do fail "$name: not run, $why"; done
}
replayed() {
    echo "# replayed: $(tap_name "$1"): $(tap_name "$2")"
}
bail() {
    tap_flush
    tap_ended=1
    echo "Bail out! $(tap_name "$*")"
    exit 99
}
counted() {
    tap_flush
    tap_ended=1
    if [ $((passed + failed + skipped)) -eq 0 ]; then fail "$1: nothing was checked"; fi
    echo "1..$tap_count"
    echo "# $1: $passed passed, $failed failed, $skipped skipped"
    [ "$failed" -eq 0 ] || return 1
    # Every check left out, each with its reason: ctest's status for a skipped
    # test (SKIP_RETURN_CODE), which it names as such.
    [ "$passed" -gt 0 ] || return 77
}

# A command that is not there, a helper since removed or a name misspelt,
# fails the script, named with the function and the line that called it;
# bash runs this in a subshell of its own, where the call was made.
command_not_found_handle() {
    local where="${FUNCNAME[1]:-main} (${BASH_SOURCE[1]:-$0}:${BASH_LINENO[0]})"
    echo "$0: $1: command not found, called from $where" >&2
    printf '%s\t%s\t\n' fail "$(tap_name "command not found: $1, called from $where")" >>"$tap_pending"
    return 127
}

# The folders and commands for the end: the folders are kept where
# GUESS_KEEP is set and the script failed, for what they hold to be read.
exit_folders=()
exit_commands=()
work_folder() {
    local -n _folder=$1
    _folder=$(mktemp -d "${@:2}") || bail "no work folder (mktemp -d ${*:2})"
    exit_folders+=("$_folder")
    trap at_end EXIT
}
at_exit() {
    exit_commands+=("$(printf '%q ' "$@")")
    trap at_end EXIT
}
tap_ended=
at_end() {
    local status=$? folder command
    if [ "$BASHPID" = "$$" ] && [ -z "$tap_ended" ] && { [ "$status" -eq 0 ] || [ "$status" -eq 77 ]; }; then
        tap_flush
        tap fail "the script's end: $(basename "$0") ended, exit $status, before its count"
        echo "1..$tap_count"
        status=1
    fi
    for command in "${exit_commands[@]}"; do eval "$command"; done
    for folder in "${exit_folders[@]}"; do
        if [ -n "${GUESS_KEEP:-}" ] && { [ "$status" -ne 0 ] || [ "$failed" -gt 0 ]; }; then
            echo "# kept: $folder"
        else
            rm -rf "$folder"
        fi
    done
    rm -f "$tap_pending" "$tap_pending.read"
    exit "$status"
}
trap at_end EXIT

if [ -n "${GUESS_TRACE:-}" ]; then
    PS4='+ ${BASH_SOURCE[0]##*/}:${LINENO}:${FUNCNAME[0]:-main}: '
    set -x
fi

# The target digit that a clock reading of $1 seconds since 1970 gives: the
# generator's first draw, modulo 10, the seed the reading's low 32 bits.
# Written out again here on purpose, so that the program is checked against
# an account of its own.
target_of() {
    local seed=$(( ($1 % 4294967296 + 4294967296) % 4294967296 ))
    local state=$(( (seed * 214013 + 2531011) % 4294967296 ))
    echo $(( ((state >> 16) & 0x7FFF) % 10 ))
}

# shellcheck source=tests/harness/faketime.sh
. "$(dirname "${BASH_SOURCE[0]}")/faketime.sh"
# shellcheck source=tests/harness/deadline.sh
. "$(dirname "${BASH_SOURCE[0]}")/deadline.sh"
