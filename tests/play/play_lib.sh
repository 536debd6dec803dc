# shellcheck shell=bash
# Sourced by play.sh: what each group of its checks shares. Sourcing it only
# defines; play_init sets up what the runs share:
#   play_init GUESS                the game, the settings (play.sh describes
#                                  them), the clock, the work folder, and
#                                  the runner's start-up timed for the
#                                  deadlines
#   guess_at, play_input, run, play_given   a game's command, and a run of it
#   expect, expect_quiet, expect_target, no_hang   a run's checks
#   readings, reading, verdict     what is typed and the verdict it must get
#   known_target, clock_held, held a target that a running clock holds
# shellcheck source=tests/harness/lib.sh
. "$(dirname "${BASH_SOURCE[0]}")/../harness/lib.sh"

# play_init GUESS: GUESS, and the settings from the environment: GUESS_RUNNER,
# GUESS_DESCRIPTORS, GUESS_CLOCK, GUESS_EOL and GUESS_WASI. Sets guess,
# runner, descriptors, clock, eol and work, the folder of the runs' files,
# and times the runner's start-up, which stretches every deadline.
play_init() {
    guess=${1:-}
    [ -n "$guess" ] || bail "usage: play.sh GUESS [GROUP...]"
    read -r -a runner <<<"${GUESS_RUNNER:-}"
    clock=${GUESS_CLOCK:-frozen}
    case ${GUESS_EOL:-lf} in
    lf) eol=$'\n' ;;
    crlf) eol=$'\r\n' ;;
    *) bail "play.sh: GUESS_EOL must be lf or crlf" ;;
    esac

    work=
    work_folder work
    at_exit faketime_tidy
    # Run by hand, play.sh builds the helper itself, as every caller does.
    descriptors=${GUESS_DESCRIPTORS:-}
    if [ -z "$descriptors" ]; then
        descriptors=$work/descriptors
        bash "$(dirname "${BASH_SOURCE[0]}")/../harness/descriptors.sh" "$descriptors" ||
            bail "play.sh: no descriptor helper: tests/harness/descriptors.sh failed"
    fi

    case $clock in
    frozen | best)
        faketime_plan "$guess" "${runner[@]}"
        if [ "$faketime_how" != none ]; then
            clock=frozen
        elif [ "$clock" = best ]; then
            clock=wall
        else
            bail "play.sh: no libfaketime for ${runner[0]:-$guess} (Debian package libfaketime, of its architecture)"
        fi
        ;;
    wall) faketime_said="the running clock" ;;
    *) bail "play.sh: GUESS_CLOCK must be frozen, wall or best" ;;
    esac
    if [ -n "${GUESS_WASI:-}" ]; then
        faketime_from=$((faketime_from > 0 ? faketime_from : 0))
        faketime_to=$((faketime_to < 18446744073 ? faketime_to : 18446744073))
        faketime_said+="; WASI's clock counts unsigned nanoseconds since 1970: 1970 to 2554 only"
    fi
    echo "play: clock: $faketime_said"
    [ ${#runner[@]} -eq 0 ] || echo "play: runs under: ${runner[*]}"

    deadline_init "$descriptors" "${runner[@]}"
    local started
    play_given "empty input" measure_factor "$guess" </dev/null 2>"$work/err"
    started=$?
    if [ "$started" -ne 0 ]; then
        no_hang "start-up, timed for the deadlines" "$started"
        fail "start-up, timed for the deadlines: $(cat "$work/err")"
        stop "the runner's start-up could not be timed, and every deadline depends on it"
    fi
}

# stop WHY: the checks so far, counted, and the end of the script, a hard
# error: nothing after WHY can run.
stop() {
    counted play
    bail "play.sh: stopped: $1"
}

# What the last run was given, for the report of a run that hung: a file in
# the work folder, which a run in a pipeline, a subshell, writes as well.
# play_given GIVEN COMMAND...: runs COMMAND, which is given GIVEN (words, or
# "<FILE" for the bytes of FILE), as the last run.
play_given() {
    printf '%s\n' "$1" >"$work/given"
    "${@:2}"
}
shown_input() {
    local given
    given=$(cat "$work/given" 2>/dev/null)
    if [ "${given:0:1}" != "<" ]; then
        echo "${given:-no run}"
    elif [ -f "${given:1}" ]; then
        echo "input$(od -An -c "${given:1}" | tr -s ' \n' ' ' | head -c 100)"
    else
        echo "input from ${given:1}"
    fi
}

# no_hang NAME STATUS: when the last run, which ended with STATUS, was killed
# at its deadline, fails NAME with what that run was given and how long it ran,
# and stops: every run after it would most likely wait its deadline out too.
no_hang() {
    if [ "$2" -ne "$hung_status" ]; then return 0; fi
    fail "$1: $(shown_input): $(ran_over "$work/err")"
    stop "$1 hung, and the runs after it would wait their deadlines out too"
}

# guess_at PLAY CLOCK: sets the caller's array PLAY to the command that runs
# guess with the clock frozen at CLOCK (a libfaketime time), or on the running
# clock.
guess_at() {
    local -n _play=$1
    if [ "$clock" = frozen ]; then
        faketime_command _play "$2" "$guess" "${runner[@]}"
    else
        _play=("${runner[@]}" "$guess")
    fi
}

# play_input INPUT_FILE COMMAND...: runs COMMAND, a game and any arguments,
# with the file as standard input; leaves the output in $work/out and
# $work/err. Its status is the run's, as for every run below.
play_input() {
    play_given "<$1" within 0 "${@:2}" <"$1" >"$work/out" 2>"$work/err"
}

# run CLOCK INPUT_FILE [ARG...]: the same, with guess at the clock.
run() {
    local play=()
    guess_at play "$1"
    play_input "$2" "${play[@]}" "${@:3}"
}

# expect_quiet NAME STATUS: checks that the last run wrote nothing to standard
# error and exited 0, where STATUS is how it ended.
expect_quiet() {
    local name=$1 status=$2
    no_hang "$name" "$status"
    if [ -s "$work/err" ]; then
        fail "$name: wrote to standard error: $(head -c 200 "$work/err")"
    elif [ "$status" -ne 0 ]; then
        fail "$name: exit status $status"
    else
        pass "$name"
    fi
}

# expect NAME WORD STATUS: checks, as well, the last run's output against WORD
# and a line end.
expect() {
    local name=$1 word=$2 status=$3
    no_hang "$name" "$status"
    printf '%s%s' "$word" "$eol" >"$work/want"
    if cmp -s "$work/out" "$work/want"; then
        expect_quiet "$name" "$status"
    else
        fail "$name: wrote $(od -An -c "$work/out" | tr -s ' ' | head -c 200), not $word$([ -s "$work/err" ] && printf '; %s' "$(head -c 200 "$work/err")")"
    fi
}

verdict() { if [ "$1" = none ] || [ "$1" -ne "$2" ]; then echo Falsch; else echo Richtig; fi; }

# What is typed, and the number it reads as, for a guess of the digit $1: a line
# "NAME|VALUE|INPUT" each, INPUT as a printf format, VALUE "none" where no
# number is read; tests/play/readings.txt, its expressions in g worked out.
readings() {
    # shellcheck disable=SC2034  # g is read by the table's expressions, in $((...))
    local g=$1 line found value
    while IFS= read -r line; do
        [[ -n $line && $line != '#'* ]] || continue
        while [[ $line =~ \{(x:)?([^{}]*)\} ]]; do
            found=${BASH_REMATCH[0]}
            value=$((BASH_REMATCH[2]))
            [ -z "${BASH_REMATCH[1]}" ] || printf -v value '%02x' "$value"
            line=${line//"$found"/"$value"}
        done
        printf '%s\n' "$line"
    done <"$(dirname "${BASH_SOURCE[0]}")/readings.txt"
}

# reading N DIGIT: sets the caller's name, value and format to the Nth
# reading of a guess of DIGIT, from the table worked out once for each digit
# (a play of each reading would otherwise cost more in working it out than
# in the game itself).
declare -A reading_lines=()
reading() {
    local line n=0
    if [ -z "${reading_lines["$2:1"]+set}" ]; then
        while IFS= read -r line; do reading_lines["$2:$((++n))"]=$line; done < <(readings "$2")
    fi
    # shellcheck disable=SC2034  # the caller's, which it reads
    IFS='|' read -r name value format <<<"${reading_lines["$2:$1"]-}"
}

# known_target CLOCK TARGET SECOND: a clock whose target is known, a frozen
# 12 s after 1970 or the running clock's current second. Sets the caller's
# CLOCK to it, for guess_at, TARGET to the target it gives, and SECOND to the
# second it reads, for clock_held.
known_target() {
    local -n _at=$1 _t=$2 _second=$3
    if [ "$clock" = frozen ]; then
        _at="1970-01-01 00:00:12"
        _t=7
        _second=12
    else
        _at=now
        _second=$(date +%s)
        _t=$(target_of "$_second")
    fi
}

# clock_held SECOND: true when the clock still reads the SECOND that
# known_target read: the run in between played with the target it gave.
clock_held() { [ "$clock" = frozen ] || [ "$1" = "$(date +%s)" ]; }

# held VAR SCENARIO [ARG...]: runs the function SCENARIO, as SCENARIO ARG...
# TARGET COMMAND..., which plays COMMAND... (guess at known_target's clock)
# against TARGET, until the target held for the whole run: on a running clock
# a try that saw the second change is made again. Sets the caller's VAR to the
# target of the last try, and its status is that try's. Each scenario takes as
# many ARGs every time, so that it knows where TARGET comes.
held() {
    local -n _held_t=$1
    local tries at second play=() status
    shift
    for ((tries = 0; tries < 10; tries++)); do
        known_target at _held_t second
        guess_at play "$at"
        "$@" "$_held_t" "${play[@]}"
        status=$?
        { [ "$status" -eq "$hung_status" ] || clock_held "$second"; } && break
    done
    return "$status"
}

# expect_target NAME STATUS: the last run, which ended with STATUS, was given
# the target digit. On a frozen clock that is Richtig; a running one may have
# moved on meanwhile, so only the form of the verdict is sure.
expect_target() {
    no_hang "$1" "$2"
    if [ "$clock" = frozen ]; then
        expect "$1" Richtig "$2"
    elif grep -q -E "^(Richtig|Falsch)${eol%$'\n'}\$" "$work/out"; then
        expect_quiet "$1" "$2"
    else
        fail "$1: $(od -An -c "$work/out")"
    fi
}
