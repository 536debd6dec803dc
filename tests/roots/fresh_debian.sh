#!/usr/bin/env bash
# Runs the README's test line as a new user of a Debian release meets it: in a
# fresh minimal root of that release, made by mmdebstrap from the mirror this
# machine's apt already uses, as root, with no standard input. Then checks that
# the run left nothing of the project in /tmp, /dev/shm, /run/user or the home
# folder. Before it, with nothing of make check's installed, the README's Play
# line: once make is in, another user's make play fails, naming the packages
# it needs and the apt-get line for them, and then root's line, read out of
# README.md, plays a round.
#
# Everything lives under build/debian-SUITE, and is removed when the run ends,
# also on a failure or Ctrl-C (tests/roots/fresh_root.sh makes the root and mounts
# what it needs), but the logs of make check's parts, which are kept in
# build/debian-SUITE.check for a failure to be read after.
#
# It reports in TAP, as the test scripts do: a check for each step of the
# Play line, one for each part of that make check, from the part's result,
# one for make check's own status and one for what it left behind. It ends
# 1 where one of them failed, and 99, with a "Bail out!" line that says why,
# where what failed was only the setting, the root's or its parts' (a
# mirror, a package, a hang): no check then failed that was not an error of
# a part's.
#
# usage: fresh_debian.sh SUITE [TARGET...]
#   SUITE: a Debian codename or suite (one of release/suites, or unstable);
#   each TARGET, a part of make check to leave out there (its SKIP).
set -u
# shellcheck source=tests/harness/lib.sh
. "$(dirname "$0")/../harness/lib.sh"
suite=${1:?usage: fresh_debian.sh SUITE [TARGET...]}
shift
skip=$*
src=$(cd "$(dirname "$0")/../.." && pwd)
top=$src/build/debian-$suite
root=$top/root

. "$src/tests/roots/fresh_root.sh"
fresh_root_top fresh_debian "$top"
fresh_root_machine fresh_debian tests/roots/fresh_debian.sh || bail "the machine's lock not taken"

cleanup
mkdir -p "$top"
fresh_root_make "$suite" "$root" || bail "no fresh root of $suite made"
fresh_root_debs_in "$root" || bail "the download cache's packages not copied into the root"
. "$src/release/release.sh"
copy_source "$root/root/guess"
# And the sums of the versions released, which a clone holds though no
# release file does.
if [ -d "$src/$release_kept" ]; then
    cp -r "$src/$release_kept" "$root/root/guess/$release_kept" || bail "the released versions' sums not copied into the root"
fi
# The root reaches the network as this machine does, so it trusts the
# certificate authorities this one does, a proxy's own among them, where there
# is one: npm fetches the browser tests' packages over HTTPS. ca-certificates
# takes them in there as local ones.
if [ -f /etc/ssl/certs/ca-certificates.crt ]; then
    mkdir -p "$root/usr/local/share/ca-certificates"
    cp /etc/ssl/certs/ca-certificates.crt "$root/usr/local/share/ca-certificates/this-machine.crt"
fi

# What stands in the folders the tests must leave as they found them. But
# /root/.ssh, which systemd's tmpfiles (provision.conf) make as systemd comes
# in with the browsers' packages, as make check installs them: the system's,
# not the tests'.
# shellcheck disable=SC2016  # expanded in the root
inside='
listing() { find /tmp /dev/shm /run/user /root -mindepth 1 -maxdepth 1 ! -path /root/guess ! -path /root/.ssh 2>/dev/null | sort; }
cd /root/guess || exit 2
export DEBIAN_FRONTEND=noninteractive
apt-get update && apt-get install -y make ca-certificates && update-ca-certificates >/dev/null ||
    { echo "Bail out! make and ca-certificates not installed in the root"; exit 99; }
before=$(listing)
make check SKIP="$1"
status=$?
echo "fresh_debian: the Node that the WebAssembly parts ran on: $(node --version 2>&1)"
left=$(listing | comm -13 <(printf "%s\n" "$before") -)
printf "%s\n" $left >build/left-behind
if [ -n "$left" ]; then
    echo "fresh_debian: make check left these behind:"
    find $left -maxdepth 3 | sed "s/^/  /"
fi
exit $status
'

# The README's Play line, as a newcomer types it, before make check installs
# anything: the packages that make play needs come from the line alone. First
# root installs make, then another user's make play must fail, naming what is
# missing and the apt-get line for it, and then root runs the line itself,
# with a guess on standard input. Each run's deadline is coreutils' timeout
# in the root, not the tests' helper: nothing can build the helper before
# the line brings a compiler, and the machine that drives the roots may have
# none (.ci/run installs mmdebstrap alone). The deadlines are the wall's, as
# most of each run is the mirror's downloads.
readme=$top/readme
mkdir -p "$readme" || bail "no folder $readme"
# step NAME SECONDS SCRIPT [ARG...]: SCRIPT run in the root's copy of the
# source under a deadline of SECONDS, its output in $readme/NAME.out and .err;
# its status, 124 where it ran out of time. The root is $step_root, where set.
step() {
    local name=$1 seconds=$2 script=$3
    shift 3
    # shellcheck disable=SC2016  # expanded in the root
    fresh_root_run "${step_root:-$root}" 'cd /root/guess || exit 99; seconds=$1; shift; exec timeout -k 10 "$seconds" bash -c "$@"' \
        "$seconds" "$script" "$name" "$@" >"$readme/$name.out" 2>"$readme/$name.err"
}
# as_user: the script of a step that runs make with its arguments as nobody,
# in a copy of the source that it owns, with no standard input; status 99
# where the copy could not be made.
# shellcheck disable=SC2016  # expanded in the root
as_user='rm -rf /tmp/guess-user && cp -a . /tmp/guess-user && chown -R nobody:nogroup /tmp/guess-user || exit 99
    cd /tmp/guess-user && setpriv --reuid=nobody --regid=nogroup --clear-groups env HOME=/tmp/guess-user make "$@" </dev/null
    status=$?
    cd / && rm -rf /tmp/guess-user
    exit $status'
# shown NAME [LINES]: a step's output, for the log, each line a TAP comment:
# its last LINES of standard output where given, else all, and its errors.
shown() {
    if [ -n "${2:-}" ]; then tail -n "$2" "$readme/$1.out"; else cat "$readme/$1.out"; fi | sed 's/^/# /'
    sed 's/^/# /' "$readme/$1.err"
}
# stepped NAME STATUS WHAT: a check that the step passed, within its deadline.
stepped() {
    case $2 in
    0) pass "$suite: $3" ;;
    124) shown "$1"; fail "$suite: $3: still running after its deadline" ;;
    *) shown "$1"; fail "$suite: $3: status $2" ;;
    esac
}
# round_verdict READ GUESS DONE: the verdict that GUESS must get from a game
# whose clock was read between half a second before READ (the prompt that
# comes just before its start was printed by then, and read at once) and
# DONE, each a time to the microsecond; nothing where a second in between
# has another digit, as either verdict is then right, or where the round
# did not say.
round_verdict() {
    local second from=${1%[.,]*} to=${3%[.,]*} guess=$2
    [[ $from =~ ^[0-9]+$ && $to =~ ^[0-9]+$ && $guess =~ ^[0-9]$ ]] || return 0
    # Half a second before the read, in whole seconds: the second of READ,
    # or the one before it where READ falls in its first half.
    [ "${1#*[.,]}" -ge 500000 ] || from=$((from - 1))
    for ((second = from; second <= to; second++)); do
        [ "$(target_of "$second")" = "$guess" ] || return 0
    done
    echo Richtig
}
played=$(date +%s)
step make 300 'apt-get update && apt-get install -y make'
stepped make $? "apt-get update && apt-get install -y make, as root, before anything else"
# As nobody, in a copy of the source that it owns: what make play needs but
# make, by deps.sh's own list.
needed=$("$src/release/deps.sh" --list build | grep -vx make | tr '\n' ' ')
needed=${needed% }
step user 120 "$as_user" play
status=$?
shown user
case $status in
0) fail "$suite: make play as another user, with make alone installed, fails: it passed, with nothing to build it" ;;
99) bail "the source not copied for another user in the fresh $suite root" ;;
124) fail "$suite: make play as another user, with make alone installed, fails: still running after its deadline" ;;
*) pass "$suite: make play as another user, with make alone installed, fails" ;;
esac
holds "$suite: make play as another user names the missing packages ($needed)" \
    grep -qxF "Missing Debian packages: $needed" "$readme/user.err"
holds "$suite: make play as another user names the apt-get line for them" \
    grep -qxF "  apt-get update && apt-get install --no-install-recommends $needed" "$readme/user.err"
# The line as README.md writes it: in a code block under its Play heading,
# the one that ends in make play, less the root prompt before it, if any.
lines=$(awk '/^## / { play = $0 == "## Play" } /^ *```/ { fenced = !fenced; next }
    play && fenced && /make play$/ { sub(/^[#$] /, ""); print }' "$root/root/guess/README.md")
check "$suite: README.md has one Play line that ends in make play" 1 "$(grep -c . <<<"$lines")"
line=$(head -n 1 <<<"$lines")
echo "# the README's Play line, as root: $line"
# The guess is the digit of the second in which make's prompt is read, and
# is typed only then, as a player would: the game reads the clock as it
# starts, just after make prints the prompt, and the verdict it must give is
# known wherever every second from just before that read to the verdict has
# that digit. Where a second's end falls between, and the next second's
# digit differs, either verdict is right. The root prints the second of the
# prompt's read, the guess, and the second of the verdict's, on standard
# error: "round: READ GUESS DONE", each to the microsecond.
# The root has no lib.sh: the game's digit, target_of, goes with the script.
prompt_line="Guess a digit from 0 to 9, then press Enter:"
# shellcheck disable=SC2016  # expanded in the root
step play 600 "$(declare -f target_of)"'
    coproc game { bash -c "$1"; }
    # Bash forgets the name of a coprocess that has ended, not its status.
    pid=$game_PID
    while IFS= read -r -u "${game[0]}" said; do
        printf "%s\n" "$said"
        if [ "$said" = "$2" ]; then
            read_at=$EPOCHREALTIME
            guess=$(target_of "${read_at%[.,]*}")
            printf "%s\n" "$guess" >&"${game[1]}"
        fi
    done
    done_at=$EPOCHREALTIME
    wait "$pid"
    status=$?
    echo "round: ${read_at:-none} ${guess:-none} $done_at" >&2
    exit $status' "$line" "$prompt_line"
stepped play $? "the README's Play line, as root, plays"
shown play 3
# What make play says once the packages are in: its line that it builds,
# make's prompt and the verdict, to the byte, the digit drawn from the clock.
said=$(sed -n '/^Building guess\.\.\.$/,$p' "$readme/play.out"; echo .)
said=${said%.}
prompt="Building guess..."$'\n'"$prompt_line"$'\n'
read -r read_at guess done_at < <(sed -n 's/^round: //p' "$readme/play.err")
want=$(round_verdict "${read_at:-}" "${guess:-}" "${done_at:-}")
echo "# the guess typed after make's prompt: ${guess:-none}; the verdict it must get: ${want:-either}"
case $said in
"${prompt}${want:-Richtig}"$'\n' | "${prompt}${want:-Falsch}"$'\n') pass "$suite: the README's Play line ends in make's prompt and the clock's verdict, to the byte" ;;
*) fail "$suite: the README's Play line ends in make's prompt and the clock's verdict, to the byte: got $(printf %q "$said"), want ${want:-either verdict}" ;;
esac

# The release's targets as a packager meets them on a Debian with make
# alone, in a second fresh root, as what they install is not the Play
# line's to install, nor make check's: each reads the version through cmake
# (cmake/changelog.cmake), and as another user names what it needs, cmake
# among it, and the apt-get line, before anything calls cmake; as root, make
# package-source installs cmake and makes the source tarball.
released=$(date +%s)
step_root=$top/release-root
fresh_root_make "$suite" "$step_root" || bail "no second fresh root of $suite made"
fresh_root_debs_in "$step_root" || bail "the download cache's packages not copied into the second root"
copy_source "$step_root/root/guess"
step release-make 300 'apt-get update && apt-get install -y make'
stepped release-make $? "apt-get update && apt-get install -y make, as root, in a second fresh root"
native=$(dpkg --print-architecture)
first_static=$(awk '!/^#/ && NF { print $1; exit }' "$src/release/platforms")
for target in package-source package "package-deb-$native" package-rpm "package-static-$first_static" package-windows \
    package-wasm check-package-source; do
    step "release-$target" 120 "$as_user" "$target"
    status=$?
    [ "$status" -ne 99 ] || bail "the source not copied for another user in the second fresh $suite root"
    if [ "$status" -eq 0 ] || ! grep -qE '^Missing Debian packages: (.* )?cmake( |$)' "$readme/release-$target.err" ||
        grep -q 'command not found' "$readme/release-$target.err"; then
        shown "release-$target"
        fail "$suite: make $target as another user, with make alone installed, names cmake before it calls it: status $status"
    else
        pass "$suite: make $target as another user, with make alone installed, names cmake before it calls it"
    fi
done
holds "$suite: make package-source as another user names cmake alone" \
    grep -qxF "Missing Debian packages: cmake" "$readme/release-package-source.err"
holds "$suite: make package-source as another user names the apt-get line for it" \
    grep -qxF "  apt-get update && apt-get install --no-install-recommends cmake" "$readme/release-package-source.err"
step release-root 300 'make package-source'
stepped release-root $? "make package-source as root, with make alone installed"
holds "$suite: make package-source as root installs cmake" grep -qxF "Installing Debian packages: cmake" "$readme/release-root.out"
tarball=$step_root/root/guess/build/source/guess-$release_version.tar.gz
# tar_holds TARBALL NAME: true where TARBALL holds NAME.
tar_holds() { tar -tzf "$1" | grep -qxF "$2"; }
holds "$suite: make package-source as root makes the source tarball" tar_holds "$tarball" "guess-$release_version/Makefile"
rm -rf --one-file-system "$step_root"
unset step_root
echo "fresh_debian: the release's targets in a second fresh root took $(($(date +%s) - released)) s"

# make check from the copy as it came, not from the build that play left.
rm -rf "$root/root/guess/build"
echo "fresh_debian: the README's Play line, and make play as another user, took $(($(date +%s) - played)) s"

start=$(date +%s)
fresh_root_run "$root" "$inside" "$skip"
status=$?
rm -rf "$top.check"
left=$(cat "$root/root/guess/build/left-behind" 2>/dev/null)
if [ -d "$root/root/guess/build/check" ]; then
    cp -r "$root/root/guess/build/check" "$top.check" &&
        echo "fresh_debian: the logs of its parts are in ${top#"$src"/}.check"
fi
# What a user's disk gives the installs: the root but the source and its
# builds, and apt's cache apart, where the download cache's packages of both
# releases are too.
echo "fresh_debian: the installed $suite takes $(cd "$root" && du -sxm --exclude=./root/guess --exclude=./var/cache/apt/archives . | cut -f1) MB," \
    "its apt cache $(du -sm "$root/var/cache/apt/archives" | cut -f1) MB"
fresh_root_debs_out "$root"
echo "fresh_debian: make check in a fresh $suite: exit $status after $(( $(date +%s) - start )) s"
# 99 is the script's in the root, which said why; make check's own is 0 or
# 2, and where it ran, its parts' results are kept.
[ "$status" -ne 99 ] || exit 99
shopt -s nullglob
results=("$top.check"/*.result)
if [ ${#results[@]} -eq 0 ]; then
    [ "$status" -eq 0 ] || bail "make check did not run in the fresh $suite root (status $status)"
    fail "$suite: make check kept no part's result"
fi

# field FILE KEY: a field of a part's result (tests/harness/part.sh).
field() { sed -n "s/^$2=//p" "$1" | head -n 1; }

errors=()
for file in "${results[@]}"; do
    part=$(field "$file" part)
    checks=$(field "$file" passed)/$(field "$file" failed)/$(field "$file" skipped)
    case $(field "$file" result) in
    passed) pass "$suite: $part passed, $checks" ;;
    skipped | left-out) skip "$suite: $part" "$(field "$file" result): $(field "$file" detail)" ;;
    error)
        fail "$suite: $part had an error: $(field "$file" detail)"
        errors+=("$part")
        ;;
    not-run) fail "$suite: $(field "$file" detail)" ;;
    *) fail "$suite: $part $(field "$file" result), $checks: $(field "$file" detail)" ;;
    esac
done
check "$suite: make check's status" 0 "$status"
check "$suite: what make check left in /tmp, /dev/shm, /run/user and the home folder" "" "${left//$'\n'/ }"
# Errors, and the parts that did not run for them, are not failed checks.
if [ "$failed" -ne 0 ] && [ ${#errors[@]} -ne 0 ] && [ -z "$left" ] &&
    ! grep -qx -e 'result=failed' "${results[@]}"; then
    bail "make check in a fresh $suite had errors, no failure: ${errors[*]}"
fi
counted "fresh $suite"
