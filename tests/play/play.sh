#!/usr/bin/env bash
# Plays guess as a user does and checks what the user gets: the exact bytes on
# standard output, nothing on standard error, exit status 0. Its checks come
# in groups, each of which runs alone too, so that ctest runs them side by
# side (tests/CMakeLists.txt), over what they share (play_lib.sh):
#   readings     what is typed, and the number it reads as
#   faults       arguments, and standard input and output closed, full or gone
#   descriptors  non-blocking input and output, waits that cost no work, a
#                file-size limit
#   input        the verdict as the line is entered; what follows the number
#                stays unread
#   memory       a GiB of input, read to its end in constant memory
#   clocks       clocks at the edges of the seed; the target fixed at the start
#
# usage: play.sh GUESS [GROUP...]   (every group, one after another, unless named)
#        play.sh --groups           (names the groups, for ctest)
#   GUESS_ONLY    a glob: only the checks whose names it matches (lib.sh);
#                 the readings and the clocks not picked are not played
#   GUESS_RUNNER  command that runs GUESS, such as wine (none by default)
#   GUESS_CLOCK   frozen: libfaketime fixes the clock for each run (default)
#                 wall: the clock runs; a run counts only when the clock reads the
#                 same second before and after it, and is tried again otherwise
#                 best: frozen where a libfaketime reaches the game (faketime.sh),
#                 else wall; the dates the frozen clock cannot show are not played
#   GUESS_EOL     lf (default) or crlf: the line end the verdict must carry
#   GUESS_WASI    set where GUESS is a WASI module, or a command that runs one:
#                 WASI's clock counts unsigned 64-bit nanoseconds since 1970, so
#                 the dates before 1970 and from 2554 on are not played
#   GUESS_DESCRIPTORS  the tests' helper, which hands over non-blocking
#                 descriptors and keeps each run's deadline; unset, play.sh
#                 builds it for the run (tests/harness/descriptors.sh)
#
# Every run has a deadline (deadline.sh): a run that passes it fails, and the
# script stops there.
set -u
# The groups, in the order they run when none is named.
play_groups=(readings faults descriptors input memory clocks)
if [ "${1:-}" = --groups ]; then
    echo "${play_groups[*]}"
    exit 0
fi
chosen=("${@:2}")
[ ${#chosen[@]} -gt 0 ] || chosen=("${play_groups[@]}")
for group in "${chosen[@]}"; do
    [[ " ${play_groups[*]} " == *" $group "* ]] || { echo "play.sh: no group '$group' (${play_groups[*]})" >&2; exit 2; }
done
. "$(dirname "$0")/play_lib.sh"
play_init "${1:-}"

# Each reading, with the target fixed: in a frozen clock the digit 7 is guessed
# where the target is 7 (at 12 s after 1970), where it is 3 (at 20 s), and where
# it is 0 (at 16 s), which input with no number must not match. On a running
# clock the target's own digit is guessed.
play_reading() {  # play_reading N GUESSED COMMAND...: plays the Nth reading with the digit GUESSED
    local name value format
    reading "$1" "$2"
    # shellcheck disable=SC2059  # the table's inputs are printf formats, on purpose
    printf -- "$format" >"$work/in"
    play_input "$work/in" "${@:3}"
}

# target_named T: the target T as the readings' checks name it: the digit
# that they guess, 7, is the target "as guessed".
target_named() {
    if [ "$1" = 7 ]; then echo "as guessed"; else echo "$1"; fi
}

check_readings() {
    local count i name value format at t play=() status
    count=$(readings 0 | wc -l)
    # An empty table would leave the group with nothing checked, unseen
    # among the others.
    if [ "$count" -eq 0 ]; then fail "readings: none in tests/play/readings.txt"; fi
    # On a frozen clock each reading is played at three targets: the digit
    # it guesses, 7 ("as guessed"), 3 and 0. A running clock, which draws a
    # target of its own in each run, plays the first alone, its target the
    # digit guessed, and leaves out the others, each under its own name: the
    # checks are named alike on either clock.
    for ((i = 1; i <= count; i++)); do
        if [ "$clock" = frozen ]; then
            for at in "1970-01-01 00:00:12:7" "1970-01-01 00:00:20:3" "1970-01-01 00:00:16:0"; do
                t=${at##*:}
                reading "$i" 7
                if ! picked "$name (target $(target_named "$t"))"; then continue; fi
                guess_at play "${at%:*}"
                play_reading "$i" 7 "${play[@]}"
                status=$?
                expect "$name (target $(target_named "$t"))" "$(verdict "$value" "$t")" "$status"
            done
        else
            held t play_reading "$i"
            status=$?
            reading "$i" "$t"
            expect "$name (target as guessed)" "$(verdict "$value" "$t")" "$status"
            skip "$name (target 3)" "$faketime_said: no other target can be set"
            skip "$name (target 0)" "$faketime_said: no other target can be set"
        fi
    done
}

# Clocks at the edges of the seed: whole seconds, cut to 32 bits. A line
# "DATE|SECONDS" each.
clock_edges() {
    printf '%s\n' "1970-01-01 00:00:00|0" "1970-01-01 00:00:01|1" "2001-09-09 01:46:40|1000000000" \
        "2038-01-19 03:14:07|2147483647" "2038-01-19 03:14:08|2147483648" "2106-02-07 06:28:16|4294967296" \
        "2106-02-07 06:28:28|4294967308" "3000-01-01 00:00:00|32503680000" \
        "1969-12-31 23:59:59|-1" "1901-12-13 20:45:52|-2147483648" "1900-01-01 00:00:00|-2208988800"
}
check_clocks() {
    local at seconds t
    while IFS='|' read -r at seconds; do
        t=$(target_of "$seconds")
        # Each check of a date left out under its own name, as where it runs.
        if ! faketime_shows "$seconds"; then
            skip "clock $at (target $t)" "the clock cannot show it: $faketime_said"
            skip "clock $at, another digit" "the clock cannot show it: $faketime_said"
            continue
        fi
        if picked "clock $at (target $t)"; then
            printf '%s\n' "$t" >"$work/in"
            run "$at" "$work/in"
            expect "clock $at (target $t)" Richtig $?
        fi
        if picked "clock $at, another digit"; then
            printf '%s\n' $(( (t + 5) % 10 )) >"$work/in"
            run "$at" "$work/in"
            expect "clock $at, another digit" Falsch $?
        fi
    done < <(clock_edges)
}

# The target is fixed when the program starts, not when the guess arrives: the
# clock reads 12 s after 1970 (target 7) at the start, and 22 s (another digit)
# from a while later on, when the guess comes. libfaketime reads the time from
# a file at every call here, which is swapped whole, and not from the moment
# its first program started, as in a fast clock, which a slow start under an
# emulator would move on. The while is 1.5 s, or three times what the same
# run took to start and end just before, where a runner starts slower than
# that on a busy machine (Node has taken over 1.5 s there).
check_target_fixed_at_start() {
    local started late play=()
    if [ "$(target_of 22)" = 7 ]; then
        bail "play.sh: the late clock reading must not give 7"
    fi
    printf '1970-01-01 00:00:12\n' >"$work/clock"
    printf '1970-01-01 00:00:22\n' >"$work/clock.late"
    guess_at play "$work/clock"
    started=$EPOCHREALTIME
    play_given "empty input, timed for the wait below" within 0 "${play[@]}" </dev/null >"$work/out" 2>"$work/err"
    no_hang "target fixed at start" $?
    late=$(awk -v a="$started" -v b="$EPOCHREALTIME" 'BEGIN { d = 3 * (b - a); if (d < 1.5) d = 1.5; printf "%.1f", d }')
    { sleep "$late"; mv "$work/clock.late" "$work/clock"; printf '7\n'; } |
        play_given "7 and a line end, $late s after the start, the clock moved on meanwhile" \
            within $((${late%.*} + 1)) "${play[@]}" >"$work/out" 2>"$work/err"
    expect "target fixed at start" Richtig $?
}

# play_with_args ARGS TARGET COMMAND...: guesses the target, with the words of
# ARGS as the arguments: one word, however many they are, for held.
play_with_args() {
    local args
    read -r -a args <<<"$1"
    printf '%s\n' "$2" >"$work/in"
    play_input "$work/in" "${@:3}" "${args[@]}"
}

check_faults() {
    local args t play=()
    # Arguments are ignored, however they look.
    for args in "--help" "-h" "--version" "x y z"; do
        held t play_with_args "$args"
        expect "arguments $args" Richtig $?
    done

    # Standard input closed, or not readable at all.
    run "1970-01-01 00:00:12" /dev/null
    expect "empty input from /dev/null" Falsch $?
    guess_at play "1970-01-01 00:00:12"
    play_given "no standard input" within 0 "${play[@]}" <&- >"$work/out" 2>"$work/err"
    expect "standard input closed" Falsch $?
    run "1970-01-01 00:00:12" /
    expect "standard input a directory" Falsch $?

    # Standard output closed, full, or a pipe whose reader has gone. Without
    # libfaketime, which would open its shared clock as descriptor 1.
    printf '7\n' >"$work/in"
    play_given "<$work/in" within 0 "${runner[@]}" "$guess" <"$work/in" >&- 2>"$work/err"
    expect_quiet "standard output closed" $?
    play_given "<$work/in" within 0 "${runner[@]}" "$guess" <"$work/in" >/dev/full 2>"$work/err"
    expect_quiet "standard output full" $?
    { sleep 1; printf '7\n'; } | play_given "7 and a line end, a second after the start" within 1 "${runner[@]}" "$guess" 2>"$work/err" | true
    expect_quiet "standard output a pipe whose reader has gone" "${PIPESTATUS[1]}"
}

# A terminal hands over a line when Enter is pressed and never ends the input by
# itself: the verdict must come then, without waiting for more. Empty lines do
# not end the wait. The fifo is held open for writing, so no end of input comes;
# the verdict has 30 s from the line on.
check_answers_at_once() {
    local fifo=$work/fifo pid at t second play=() status
    mkfifo "$fifo"
    exec 3<>"$fifo"
    known_target at t second
    guess_at play "$at"
    play_given "two empty lines, a second later the target's line, the pipe held open" \
        within 31 "${play[@]}" <"$fifo" >"$work/out" 2>"$work/err" &
    pid=$!
    printf '\n\n' >&3
    sleep 1
    check "empty lines do not end the wait" waiting "$(kill -0 "$pid" 2>/dev/null && echo waiting || echo ended)"
    printf '%s\n' "$t" >&3
    wait "$pid"
    status=$?
    exec 3>&-
    expect_target "verdict as the line is entered" "$status"
}

# What follows the number stays unread: from a file, the next reader starts at
# the first byte that did not belong to the number.
rest_of_input() {  # rest_of_input GIVEN: the game reads from $work/in, and cat copies what it left to $work/rest
    local status
    { play_given "$1" within 0 "${runner[@]}" "$guess" >"$work/out" 2>"$work/err"; status=$?; cat >"$work/rest"; } <"$work/in"
    return "$status"
}
check_rest_unread() {
    local name input rest
    # shellcheck disable=SC2059  # the table's inputs are printf formats, on purpose
    while IFS='|' read -r name input rest; do
        printf -- "$input" >"$work/in"
        printf -- "$rest" >"$work/want_rest"
        rest_of_input "input $input"
        no_hang "rest after $name" $?
        if cmp -s "$work/rest" "$work/want_rest"; then pass "rest after $name"; else fail "rest after $name: $(head -c 100 "$work/rest" | od -An -c)"; fi
    done <<'EOF'
a number and a line|  42abc\nnext line\n|abc\nnext line\n
a minus and a letter|-x1|x1
white space only|\n\n  |
CR LF lines|7\r\nnext\r\n|\r\nnext\r\n
a Ctrl-Z after the number|7\x1a\r\nnext|\x1a\r\nnext
EOF
    { head -c 100000 /dev/zero | tr '\0' ' '; printf '7\nafter'; } >"$work/in"
    rest_of_input "100000 spaces, then 7\nafter"
    no_hang "rest after 100000 spaces and 7" $?
    if [ "$(od -An -c "$work/rest" | tr -d ' \n')" = '\nafter' ]; then pass "rest after 100000 spaces and 7"; else fail "rest after 100000 spaces and 7"; fi
}

# Any amount of input is read in constant memory: a gigabyte of white space, and
# one of digits, against a MiB of white space. A runner's own memory is in the
# figures too, and stays as flat once it is under way: Node's grows by about
# 1.5 MiB, once, over the first blocks of input, which the MiB takes in. The game's own memory, that is: AddressSanitizer (from
# GCC 13 on) moves each call's frame to a fake stack of its own by default, to
# catch a use after return, and touches more of that stack the more calls
# there are, up to a MiB or more; that bookkeeping is left out here, and the
# sanitized build's other runs keep it. A gigabyte takes a few seconds to come
# through a pipe, and on a busy machine far longer (22 s has been seen, where
# other builds were installing packages): each run waits up to 90 s for it.
# The game reads it in well under a second natively: its deadline gives it a
# whole second of its own work, stretched like every deadline by how much
# slower the runner starts a program (30 to 60 times under qemu, which
# emulates the reading loop about that much slower too).
# And all of it is read: the number after the gigabyte is the guess, so a
# game that stops part-way gives the verdict for no number, and fails.
peak_kib() {  # peak_kib KIB SECONDS WHAT COMMAND...: sets the caller's KIB to the game's peak on its input, WHAT, which takes SECONDS to come
    local -n _kib=$1
    local status
    shift
    play_given "$2" working_within "$1" 10 /usr/bin/time -f %M -o "$work/kib" "${@:3}" >"$work/out" 2>"$work/err"
    status=$?
    no_hang "constant memory" "$status"
    _kib=$(tail -n 1 "$work/kib")  # after time's own line on a status other than 0
    return "$status"
}

# gib_of BYTE GUESS SECOND: writes a GiB of BYTE, then GUESS and a line end. On
# a running clock the game must have drawn its target in the SECOND that
# known_target read for the guess to be sure of it: the game draws it before
# it reads, and the first 128 KiB pass the pipe, which holds 64 KiB, only once
# it reads. Where the clock has moved on by then, the input ends there and the
# try is void: no $work/held. A game that has gone, killed at its deadline,
# ends the writing too, before play.sh, which stops there, takes $work away.
# The helper writes it, a MiB at a time, straight into the game's pipe.
gib_head=131072
gib_of() {
    "$descriptors" repeat "$1" "$gib_head" || return 0
    clock_held "$3" || return 0
    : >"$work/held"
    "$descriptors" repeat "$1" $((1073741824 - gib_head)) || return 0
    printf '%s\n' "$2"
}

# gib_played KIB BYTE WHAT: plays a GiB of BYTE then the target's digit (7 on a
# frozen clock), which reads as that digit; WHAT names the GiB. Checks the
# verdict and sets the caller's KIB to the game's peak. On a running clock
# each try starts just after a second begins, which leaves the game most of it
# to start in, and is made again where the second did not hold.
gib_played() {
    local -n _gib_kib=$1
    shift
    local byte=$1 what tries g now at t second play=() status
    for ((tries = 0; tries < 20; tries++)); do
        if [ "$clock" != frozen ]; then
            until now=$(date +%s%N) && ((10#${now: -9} >= 20000000 && 10#${now: -9} < 200000000)); do sleep 0.01; done
        fi
        known_target at t second
        guess_at play "$at"
        g=$t
        what="$2, then $g"
        rm -f "$work/held"
        peak_kib _gib_kib 90 "$what" "${play[@]}" < <(gib_of "$byte" "$g" "$second")
        status=$?
        wait $!  # the writer, which says whether the try counts
        [ -f "$work/held" ] && break
    done
    # The target's own digit, on a frozen clock and a running one alike,
    # which draws its own in each run: a name that holds none.
    local name="$2, then the target's digit"
    if [ -f "$work/held" ]; then
        expect "$name" "$(verdict "$g" "$t")" "$status"
    else
        fail "$2: the running clock moved on before the game began to read, in each of $tries tries"
    fi
}

check_constant_memory() {
    local base_kib spaces_kib digits_kib at t second play=()
    if [ ! -x /usr/bin/time ]; then
        fail "constant memory: /usr/bin/time is missing (Debian package time)"
        return
    fi
    local -x ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_stack_use_after_return=0
    # All three on the same clock, libfaketime in each or in none, so that
    # only the input differs.
    known_target at t second
    guess_at play "$at"
    peak_kib base_kib 0 "a MiB of line ends" "${play[@]}" < <("$descriptors" repeat $'\n' 1048576)
    gib_played spaces_kib $'\n' "a GiB of line ends"
    gib_played digits_kib 0 "a GiB of zeros"
    # A MiB of slack natively; under an emulator, whose own caches are in the
    # peak too and grow a little over a long run (s390x's under a busy qemu:
    # 1060 KiB for a GiB), four. A game that kept any share of a GiB would
    # still be far past either.
    local slack=1024
    [ ${#runner[@]} -eq 0 ] || slack=4096
    if [ $((spaces_kib - base_kib)) -le "$slack" ] && [ $((digits_kib - base_kib)) -le "$slack" ]; then
        pass "constant memory: $base_kib KiB for a MiB of space, $spaces_kib KiB for a GiB of space, $digits_kib KiB for a GiB of digits"
    else
        fail "constant memory: it grew with the input, $base_kib KiB for a MiB of space, $spaces_kib KiB for a GiB of space, $digits_kib KiB for a GiB of digits"
    fi
}

# Descriptors as other programs hand them over: standard input non-blocking
# with the number arriving late and in two pieces, standard output a
# non-blocking pipe that is full when the verdict comes, and a file-size limit
# that the verdict would pass. Each is a scenario for held: TARGET COMMAND...
# come last.
late_number() {  # late_number TARGET COMMAND...
    { sleep 0.3; printf '%s\n' "$1"; } |
        play_given "the target's line, 0.3 s late" within 1 "$descriptors" nonblocking-input "${@:2}" >"$work/out" 2>"$work/err"
}
number_in_two_pieces() {  # number_in_two_pieces TARGET COMMAND...
    { sleep 0.2; printf '0'; sleep 0.2; printf '%s\n' "$1"; } |
        play_given "0, then the target's line, each 0.2 s late" within 1 "$descriptors" nonblocking-input "${@:2}" >"$work/out" 2>"$work/err"
}
full_output() {  # full_output SECONDS TARGET COMMAND...: the pipe drains that long after the start, at most 1 s
    printf '%s\n' "$2" |
        play_given "the target's line, standard output full for $1 s" within 1 "$descriptors" full-output "$1" "${@:3}" >"$work/out" 2>"$work/err"
}

# fed STEPS TARGET COMMAND...: runs COMMAND with the helper writing its
# standard input, a non-blocking pipe, step by step (wait SECONDS, send TEXT,
# close, exited SECONDS), the steps one word, STEPS, for held. Each TEXT is a
# printf format in which T stands for the TARGET digit. Unless the steps end
# with an exited step of their own, the game has after the last one the
# deadline of a run that waits nothing of its own.
fed() {
    local target=$2 play=("${@:3}") words steps=() step text
    read -r -a words <<<"$1"
    set -- "${words[@]}"
    local given="fed: $*"
    while [ $# -gt 0 ]; do
        step=$1
        shift
        # shellcheck disable=SC2059  # the steps' texts are printf formats, on purpose
        case $step in
        send) printf -v text -- "${1//T/$target}"; steps+=(send "$text"); shift ;;
        wait | exited) steps+=("$step" "$1"); shift ;;
        *) steps+=("$step") ;;
        esac
    done
    [ "${steps[-2]}" = exited ] || steps+=(exited "$(deadline_for 0)")
    play_given "$given" "$descriptors" feed "${steps[@]}" -- "${play[@]}" >"$work/out" 2>"$work/err"
}

# The input as a non-blocking pipe delivers it while the game waits: the last
# bytes and the end together, so that one wake-up reports both; the end after
# the number, before anything settles it; and a line on a pipe whose writer
# stays open, which must be answered then. A game that hangs is killed by the
# helper, which says so on standard error.
fed_inputs() {
    cat <<'EOF'
the number and the end at once|wait 0.3 send T\n close|Richtig
the number, then a wait, then the end|send T wait 0.3 close|Richtig
white space, then a wait, then the end|send \n\t\x20 wait 0.3 close|Falsch
nothing, then the end|wait 0.3 close|Falsch
a line on a pipe that stays open|wait 0.3 send T\n exited 10|Richtig
EOF
}

check_fed() {
    local name steps want t
    while IFS='|' read -r name steps want; do
        held t fed "$steps"
        expect "non-blocking input, $name" "$want" $?
    done < <(fed_inputs)
}

# waited CPU WHAT SECONDS: the game, given the target, waits SECONDS for its
# input or for room in a full output, and is checked; sets the caller's CPU to
# its user and system time.
waited() {
    local -n _cpu=$1
    local at t second play=() status given
    shift
    known_target at t second
    guess_at play "$at"
    given="the target's line, after $2 s of waiting for $1"
    case $1 in
    input) play_given "$given" /usr/bin/time -f '%U %S' -o "$work/cpu" "$descriptors" feed wait "$2" send "$t"$'\n' close -- \
        "${play[@]}" >"$work/out" 2>"$work/err" ;;
    output) printf '%s\n' "$t" | play_given "$given" within "$2" /usr/bin/time -f '%U %S' -o "$work/cpu" "$descriptors" full-output "$2" \
        "${play[@]}" >"$work/out" 2>"$work/err" ;;
    esac
    status=$?
    expect_target "waiting $2 s for $1" "$status"
    _cpu=$(awk '{ print $1 + $2 }' "$work/cpu")
}

# A wait costs no work: over two seconds of waiting for input, or for room in
# a full pipe, the game's own processor time, less that of the same run without
# the wait, is a small part of the wait. One that retries instead of sleeping
# uses about all of it.
check_waits_cost_nothing() {
    local what wait=2 cpu idle
    for what in input output; do
        waited idle "$what" 0
        waited cpu "$what" "$wait"
        if awk -v idle="$idle" -v busy="$cpu" -v wait="$wait" 'BEGIN { exit !(busy - idle < wait / 4) }'; then
            pass "waiting $wait s for $what costs no work: $cpu s of processor time, $idle s without the wait"
        else
            fail "waiting $wait s for $what costs no work: it took $cpu s of processor time, $idle s without the wait"
        fi
    done
}

check_descriptors() {
    local t
    held t late_number
    expect "non-blocking input, the number late" Richtig $?
    held t number_in_two_pieces
    expect "non-blocking input, the number in two pieces" Richtig $?
    held t full_output 0.5
    expect "non-blocking output, full at first" Richtig $?
    check_fed
    check_waits_cost_nothing

    case ${runner[0]:-} in
    *wine*) skip "a file-size limit of 0" "Windows has no such limit: the signal would stop Wine itself" ;;
    *)
        # Without libfaketime, whose own files the limit would stop first; the
        # helper that keeps the deadline is not held to it.
        printf '7\n' >"$work/in"
        play_given "<$work/in" within 0 bash -c 'ulimit -f 0 && exec "$@"' limited "${runner[@]}" "$guess" <"$work/in" >"$work/out" 2>"$work/err"
        expect_quiet "a file-size limit of 0" $?
        ;;
    esac
}

# Each needs a clock set from outside: the running one shows one date only.
check_clocks_where_frozen() {
    local at seconds
    if [ "$clock" = frozen ]; then
        check_clocks
        check_target_fixed_at_start
    else
        while IFS='|' read -r at seconds; do
            skip "clock $at (target $(target_of "$seconds"))" "$faketime_said"
            skip "clock $at, another digit" "$faketime_said"
        done < <(clock_edges)
        skip "target fixed at start" "$faketime_said: the clock cannot be moved on during a run"
    fi
}

for group in "${chosen[@]}"; do
    echo "# play: the group $group"
    case $group in
    readings) check_readings ;;
    faults) check_faults ;;
    descriptors) check_descriptors ;;
    input) check_answers_at_once; check_rest_unread ;;
    memory) check_constant_memory ;;
    clocks) check_clocks_where_frozen ;;
    esac
done
counted "play ${chosen[*]}"
