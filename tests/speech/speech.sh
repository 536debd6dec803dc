#!/usr/bin/env bash
# The page as a blind player hears it: Debian's Orca reads it, headless, in
# Firefox ESR and in Chromium, each browser beside the other on an X server,
# a D-Bus session (and so an accessibility bus) and a speech-dispatcher of
# its own, under folders of its own for every setting (XDG_CONFIG_HOME,
# XDG_RUNTIME_DIR, HOME, TMPDIR), nothing in /etc read for them but the
# system's defaults. speech-dispatcher speaks with espeak-ng into ALSA's
# null device, which needs no sound card. The page is played with the
# keyboard alone (xdotool), once in each of its languages, the browser's
# own: a guess, the next round, a digit typed at once, and the language
# switched. Each step waits, with a deadline, for what Orca should say, and
# then for Orca to fall silent; Orca's debug file has each utterance as a
# line "SPEECH OUTPUT: '...'". The transcript of each run, each key pressed
# a line "> KEY" before what it made Orca say, is kept in OUT as
# BROWSER-LANG.txt.
#   tests/speech/speech.sh PAGE OUT
set -u
here=$(cd "$(dirname "$0")" && pwd)

# The page's words as a screen reader says them, in each language: the
# field's name, the rules, the verdict's meaning beside it, the played
# button, what the switch says once pressed, and the switch's button to the
# other language. Written out here on purpose, as the player hears them.
declare -A label=([en]='Your number from 0 to 9' [de]='Deine Zahl von 0 bis 9')
declare -A rules=([en]='I have thought of a digit from 0 to 9. You have one guess.'
    [de]='Ich habe mir eine Ziffer von 0 bis 9 ausgedacht. Du hast einen Versuch.')
declare -A played=([en]='Guess' [de]='Raten')
declare -A switched=([en]='The page is now in English.' [de]='Die Seite ist jetzt auf Deutsch.')
declare -A language_name=([en]='English' [de]='Deutsch')
declare -A other=([en]=de [de]=en)
# How many Shift+Tabs from the next round's button reach the other
# language's button: the field and Guess, disabled, are passed by.
declare -A back_to_other=([en]=1 [de]=2)
browsers=(firefox chromium)
langs=(en de)
# The Python that Orca runs on, Debian's, which has its modules: a python3
# first on PATH may be another.
python=$(sed -n '1s/^#! *\([^ ]*\).*/\1/p' "$(command -v orca 2>/dev/null || echo /usr/bin/orca)" 2>/dev/null)

# The seconds that a step waits for what Orca should say: a browser's start
# on a busy machine takes the longest. Then, for what follows it, until Orca
# has been silent for quiet_s.
start_s=90
step_s=30
quiet_s=1.5

# utterances LOG: what Orca said, in order, one a line, its no-break spaces
# plain ones.
utterances() {
    grep -aF 'SPEECH OUTPUT: ' "$1" 2>/dev/null |
        sed -e "s/^.*SPEECH OUTPUT: '//" -e "s/' *\( voice=[^ {]*\)\? *{.*}\$//" -e "s/'\$//" -e 's/\xc2\xa0/ /g'
}

# A session: one browser's X server, buses, Orca and runs, inside
# dbus-run-session; it writes each run's transcript and what stopped it, if
# anything, and makes no check of its own.
if [ "${1:-}" = --session ]; then
    browser=$2 page=$3 dir=$4 out=$5
    log=$dir/orca.log
    said=0
    orca_pid='' browser_pid=''
    # await_said ERE SECONDS: true once Orca, since the last step, has said
    # a line that matches ERE; then waits for its silence.
    await_said() {
        local ere=$1 until=$((SECONDS + $2)) count
        while :; do
            if utterances "$log" | tail -n +$((said + 1)) | grep -qE -- "$ere"; then break; fi
            [ "$SECONDS" -lt "$until" ] || return 1
            sleep 0.1
        done
        count=$(utterances "$log" | wc -l)
        while sleep "$quiet_s"; do
            local now
            now=$(utterances "$log" | wc -l)
            [ "$now" -ne "$count" ] || break
            [ "$SECONDS" -lt "$until" ] || break
            count=$now
        done
    }
    # step TRANSCRIPT NAME ERE SECONDS [KEY...]: presses the keys, waits for
    # ERE, and writes what Orca said after "> NAME". A step that waits in
    # vain is said, and the run goes on, for what the next ones show.
    step() {
        local transcript=$1 name=$2 ere=$3 seconds=$4 status=0 all
        shift 4
        [ $# -eq 0 ] || xdotool key --delay 100 "$@"
        await_said "$ere" "$seconds" || status=1
        # Read once, so that what Orca says meanwhile falls to the next step.
        all=$(utterances "$log")
        echo "> $name" >>"$transcript"
        if [ -n "$all" ]; then
            tail -n +$((said + 1)) <<<"$all" >>"$transcript"
            said=$(wc -l <<<"$all")
        fi
        [ "$status" -eq 0 ] || echo "$name: Orca said nothing that matches /$ere/ within $seconds s" >>"$transcript.stopped"
        return "$status"
    }
    start_browser() {
        local lang=$1 profile=$dir/$1.profile
        mkdir -p "$profile"
        case $browser in
        firefox)
            # Accessibility forced on; no hidden New Tab page loaded beside
            # the page, which Orca would read out; nothing asked at the
            # first start.
            cat >"$profile/user.js" <<EOF
user_pref("accessibility.force_disabled", -1);
user_pref("browser.newtab.preload", false);
user_pref("intl.accept_languages", "$lang");
user_pref("browser.shell.checkDefaultBrowser", false);
user_pref("browser.aboutwelcome.enabled", false);
user_pref("browser.startup.homepage_override.mstone", "ignore");
user_pref("datareporting.policy.dataSubmissionEnabled", false);
user_pref("toolkit.telemetry.reportingpolicy.firstRun", false);
user_pref("app.update.auto", false);
user_pref("browser.sessionstore.resume_from_crash", false);
EOF
            GNOME_ACCESSIBILITY=1 firefox-esr --no-remote --new-instance --profile "$profile" \
                -width 1280 -height 1024 "file://$page" >"$dir/$lang.browser.log" 2>&1 &
            ;;
        chromium)
            # As root, as CI runs, Chromium starts only without its sandbox.
            local as_root=()
            [ "$(id -u)" -ne 0 ] || as_root=(--no-sandbox)
            chromium --user-data-dir="$profile" --no-first-run --no-default-browser-check \
                --force-renderer-accessibility --disable-gpu --password-store=basic \
                --disable-background-networking --lang="$lang" --accept-lang="$lang" "${as_root[@]}" \
                --window-position=0,0 --window-size=1280,1024 "file://$page" >"$dir/$lang.browser.log" 2>&1 &
            ;;
        esac
        browser_pid=$!
    }
    stop() {
        local pid=$1 i
        [ -n "$pid" ] || return 0
        kill "$pid" 2>/dev/null
        for i in $(seq 100); do kill -0 "$pid" 2>/dev/null || return 0; sleep 0.1; done
        kill -9 "$pid" 2>/dev/null
    }
    play() {
        local lang=$1 to=${other[$1]} transcript=$out/$browser-$1.txt keys=() i
        : >"$transcript"
        rm -f "$transcript.stopped" "$dir/$lang.field"
        # With no window manager to make its window the active one, Orca
        # now and then hears nothing of a browser that has just started
        # (Orca 48, in Firefox, at one start in four): that start is the
        # machine's slip, not the page's, and the browser is started once
        # more, twice at most, each said in the log.
        local tries=1
        start_browser "$lang"
        until step "$transcript" load "${rules[$lang]}" "$start_s"; do
            stop "$browser_pid"
            [ "$tries" -lt 3 ] || return
            sed -i 's/^> load$/> load, not heard: the browser started once more/' "$transcript"
            echo "$browser: $lang: load: Orca did not read the page within $start_s s, try $tries" >>"$out/$browser-$lang.replayed"
            rm -f "$transcript.stopped"
            tries=$((tries + 1))
            rm -rf "$dir/$lang.profile"
            start_browser "$lang"
        done
        step "$transcript" 5 '5' "$step_s" 5
        step "$transcript" 'Return (the guess)' 'Richtig|Falsch' "$step_s" Return
        step "$transcript" 'Return (the next round)' "${rules[$lang]}" "$step_s" Return
        step "$transcript" 3 '3' "$step_s" 3
        "$python" "$here/focused.py" >"$dir/$lang.field" 2>&1
        step "$transcript" 'Return (the second guess)' 'Richtig|Falsch' "$step_s" Return
        for ((i = 0; i < ${back_to_other[$lang]}; i++)); do keys+=(shift+Tab); done
        step "$transcript" "${keys[*]}" "${language_name[$to]}" "$step_s" "${keys[@]}"
        step "$transcript" 'Return (the switch)' "${switched[$to]}" "$step_s" Return
    }
    # No window manager: the window under the pointer has the keys, and the
    # browser's window, at the screen's corner, is under it from the start.
    # Moving the focus by hand instead made Orca drop the page's first words.
    xdotool mousemove 200 200
    # Orca refuses to start beside another Orca of the same user, found by
    # pgrep across the whole machine: this one has buses of its own, and
    # its pgrep finds none.
    mkdir -p "$dir/bin"
    printf '#!/bin/sh\nexit 1\n' >"$dir/bin/pgrep"
    chmod +x "$dir/bin/pgrep"
    PATH=$dir/bin:$PATH "$python" "$here/orca_by_lines.py" --debug-file="$log" >"$dir/orca.out" 2>&1 &
    orca_pid=$!
    if step "$out/$browser-orca.txt" 'Orca starts' 'Screen reader on' "$start_s"; then
        for lang in "${langs[@]}"; do
            play "$lang"
            stop "$browser_pid"
            browser_pid=''
        done
    fi
    # Gently, so that Orca and speech-dispatcher end as they would.
    stop "$orca_pid"
    exit 0
fi

# shellcheck source=tests/harness/lib.sh
. "$here/../harness/lib.sh"
[ $# -eq 2 ] || bail "usage: $0 PAGE OUT"
page=$(readlink -f "$1") out=$2
[ -f "$page" ] || bail "no page $1"
mkdir -p "$out" || bail "no folder $out"
# An earlier run's transcripts stand for nothing of this one.
for browser in "${browsers[@]}"; do rm -f "$out/$browser"-*.txt "$out/$browser"-*.txt.stopped "$out/$browser"-*.replayed; done
work=
work_folder work

# session BROWSER: the browser's runs, under their deadline, on an X server
# and buses of their own.
session() {
    local browser=$1 dir=$work/$1 display
    mkdir -p "$dir"/{run,config/speech-dispatcher,home,data,cache,tmp}
    chmod 700 "$dir/run"
    cat >"$dir/config/speech-dispatcher/speechd.conf" <<'EOF'
AudioOutputMethod "alsa"
AudioALSADevice "null"
AddModule "espeak-ng" "sd_espeak-ng" "espeak-ng.conf"
DefaultModule espeak-ng
EOF
    # On Linux's abstract socket alone, the X server makes no folder of
    # sockets in /tmp, which would be left behind.
    Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -nolisten unix 3>"$dir/display" 2>"$dir/xvfb.log" &
    local xvfb=$!
    for _ in $(seq 100); do [ ! -s "$dir/display" ] || break; sleep 0.1; done
    display=$(cat "$dir/display")
    if [ -n "$display" ]; then
        # Orca's own words in English, whatever the machine's locale.
        env -u LANGUAGE LANG=C.UTF-8 LC_ALL=C.UTF-8 DISPLAY=":$display" \
            XDG_RUNTIME_DIR="$dir/run" XDG_CONFIG_HOME="$dir/config" HOME="$dir/home" \
            XDG_DATA_HOME="$dir/data" XDG_CACHE_HOME="$dir/cache" TMPDIR="$dir/tmp" \
            timeout -k 10 900 dbus-run-session -- "$0" --session "$browser" "$page" "$dir" "$out" \
            >"$dir/session.log" 2>&1
    else
        echo "no X server: $(cat "$dir/xvfb.log")" >"$out/$browser-orca.txt.stopped"
    fi
    kill "$xvfb" 2>/dev/null
    wait "$xvfb" 2>/dev/null
}

for browser in "${browsers[@]}"; do
    session "$browser" &
done
wait

# phase TRANSCRIPT NAME: what Orca said after the key NAME, to the next.
phase() {
    awk -v mark="> $2" '$0 == mark { on = 1; next } /^> / { on = 0 } on' "$1"
}
# count_of ERE: how many lines of standard input match ERE.
count_of() { grep -cE -- "$1" || true; }
quoted() { sed 's/^/  | /'; }

# What a phase's lines hold: a line with TEXT in it, a line that is TEXT.
says() { grep -qF -- "$2" <<<"$1"; }
says_line() { grep -qxF -- "$2" <<<"$1"; }
# field_and_rules PHASE LANG: the field's name and the rules, each said.
field_and_rules() { says "$1" "${label[$2]}" && says_line "$1" "${rules[$2]}"; }
# meaning_as_words PHASE LANG: a verdict said, no bracket read out beside
# it, and in English its meaning as a word; German has none.
meaning_as_words() {
    grep -qE 'Richtig|Falsch' <<<"$1" && ! grep -qE '[][(){}]' <<<"$1" &&
        { [ "$2" != en ] || grep -qwE 'right|wrong' <<<"$1"; }
}
# never_read GUESS NEXT LANG: from a verdict said to the next round, no
# word of the played button, nor of a control left disabled or of the
# document with the focus.
never_read() {
    grep -qE 'Richtig|Falsch' <<<"$1" && [ -n "$2" ] &&
        ! grep -qE "^${played[$3]}\b|grayed|dimmed|unavailable|\bdocument\b" <<<"$1"$'\n'"$2"
}
# in_focus_mode PHASE: the last of Orca's modes said is focus mode.
in_focus_mode() { [ "$(grep -E '^(Focus|Browse) mode$' <<<"$1" | tail -n 1)" = 'Focus mode' ]; }

# check_transcript BROWSER LANG: the checks of one run, from its transcript.
check_transcript() {
    local browser=$1 lang=$2 to=${other[$2]} name=$1:\ $2 transcript=$out/$1-$2.txt why=''
    local load guess next digit second switch field line
    if [ -s "$out/$browser-orca.txt.stopped" ]; then
        why="Orca did not start: $(cat "$out/$browser-orca.txt.stopped")"
    elif [ -s "$transcript.stopped" ]; then
        why=$(cat "$transcript.stopped")
    fi
    if [ -s "$out/$browser-$lang.replayed" ]; then
        while IFS= read -r line; do replayed "${line%%: Orca*}" "Orca${line#*: Orca}"; done <"$out/$browser-$lang.replayed"
    fi
    if [ -n "$why" ]; then
        while IFS= read -r line; do echo "# $name: waited in vain at $line"; done <<<"$why"
    fi
    if [ -s "$transcript" ]; then
        echo "# $name: the transcript, $transcript:"
        quoted <"$transcript"
    fi
    load=$(phase "$transcript" load 2>/dev/null)
    guess=$(phase "$transcript" 'Return (the guess)' 2>/dev/null)
    next=$(phase "$transcript" 'Return (the next round)' 2>/dev/null)
    digit=$(phase "$transcript" 3 2>/dev/null)
    second=$(phase "$transcript" 'Return (the second guess)' 2>/dev/null)
    switch=$(phase "$transcript" 'Return (the switch)' 2>/dev/null)

    holds "$name: on load: the field's name and the rules" field_and_rules "$load" "$lang"
    check "$name: after a guess: the verdict once" 1 "$(count_of 'Richtig|Falsch' <<<"$guess")"
    holds "$name: after a guess: its meaning as words, no bracket" meaning_as_words "$guess" "$lang"
    holds "$name: after a guess: the played button never read" never_read "$guess" "$next" "$lang"
    holds "$name: after New game: the field and the rules again" field_and_rules "$next" "$lang"
    holds "$name: after New game: focus mode" in_focus_mode "$next"
    field=$(tail -n 1 "$work/$browser/$lang.field" 2>/dev/null)
    if [ "$field" = 3 ] && ! grep -qi heading <<<"$digit"; then
        pass "$name: after New game: a digit typed at once in the field"
    else
        fail "$name: after New game: a digit typed at once in the field: the focused control holds '$field', Orca said: $(tr '\n' '|' <<<"$digit")"
    fi
    check "$name: after New game: the next verdict once" 1 "$(count_of 'Richtig|Falsch' <<<"$second")"
    holds "$name: after a switch of language: the new language said in it" says_line "$switch" "${switched[$to]}"
    holds "$name: the transcript kept" grep -q '^> ' "$transcript"
}

for browser in "${browsers[@]}"; do
    for lang in "${langs[@]}"; do
        check_transcript "$browser" "$lang"
    done
done
counted speech
