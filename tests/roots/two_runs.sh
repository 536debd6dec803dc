#!/usr/bin/env bash
# Two runs that make fresh roots, at once on one machine, each as sound as
# alone. In two copies of the source, each with DIST's release files and a
# cache of its own (GUESS_ROOT_CACHE, empty, so that each makes its minimal
# roots by mmdebstrap), make check-installed-ARCH for a foreign architecture
# and for the machine's own, side by side, both copies started at once from
# this shell, in its process group, as a CI host starts two jobs: each must
# pass, and the kernel's binfmt_misc handlers, one set for the whole
# machine, must be as they were, though the foreign root installs qemu. Then what keeps them apart, each alone: a hangup that mmdebstrap
# sends its process group, as it does where it fails, ends no run beside it;
# and a run that needs the machine alone (.ci/run) waits for the one that
# holds it, saying so, goes on once it has ended, and what the holder
# starts goes on at once.
#
# Run by hand, as root, for some minutes, as four roots are made from the
# mirror: make check runs none of it (doc/testing.md#two-runs-on-one-machine
# says why, and what it found).
#
# usage: tests/roots/two_runs.sh DIST [ARCH]   (as root; DIST as make package
#   leaves it; ARCH, the foreign architecture, armel unless given)
set -u
# shellcheck source=tests/harness/lib.sh
. "$(dirname "$0")/../harness/lib.sh"
dist=$(realpath "${1:?usage: two_runs.sh DIST [ARCH]}")
foreign=${2:-armel}
src=$(cd "$(dirname "$0")/../.." && pwd)
work=$src/build/two-runs
native=$(dpkg --print-architecture)
. "$src/tests/roots/fresh_root.sh"
fresh_root_top two_runs "$work"
. "$src/release/release.sh"

cleanup
mkdir -p "$work" || bail "no folder $work"
declare -A pids=() statuses=()
for clone in a b; do
    if ! { copy_source "$work/$clone" && mkdir -p "$work/$clone/build" "$work/$clone-cache" &&
        cp -a "$dist" "$work/$clone/build/dist"; }; then
        bail "no copy $clone of the source and $dist"
    fi
done
# binfmts: the kernel's binfmt_misc handlers, and where it is mounted.
binfmts() {
    grep binfmt_misc /proc/mounts
    ls /proc/sys/fs/binfmt_misc 2>/dev/null
    echo "(end)"
}
handlers=$(binfmts)
began=$SECONDS
for clone in a b; do
    GUESS_ROOT_CACHE=$work/$clone-cache make -C "$work/$clone" -j2 -o package "check-installed-$foreign" \
        "check-installed-$native" </dev/null >"$work/$clone.log" 2>&1 &
    pids[$clone]=$!
done
for clone in a b; do
    wait "${pids[$clone]}"
    statuses[$clone]=$?
done
echo "# two_runs: both copies ended after $((SECONDS - began)) s"
for clone in a b; do
    other=$([ "$clone" = a ] && echo b || echo a)
    # Their checks are their own, led by "  | " as a nested run's.
    sed 's/^/  | /' "$work/$clone.log"
    grep -E '^(installed: .*: exit |fresh root: .* made in )' "$work/$clone.log" | sed "s/^/# $clone: /"
    check "copy $clone: check-installed of a foreign .deb and the native one, beside copy $other's" 0 "${statuses[$clone]}"
done
check "the machine's binfmt_misc handlers, as they were" "$handlers" "$(binfmts)"

# A hangup of mmdebstrap's group, where a stand-in mmdebstrap sends one as
# it starts: fresh_root_make fails, and this shell, which would be in that
# group otherwise, goes on.
fake=$work/fake
if ! { mkdir -p "$fake" && printf '%s\n' '#!/bin/sh' 'kill -HUP 0' 'sleep 10' >"$fake/mmdebstrap" && chmod +x "$fake/mmdebstrap"; }; then
    bail "no stand-in mmdebstrap"
fi
suite=$(awk '!/^#/ && NF { print $1; exit }' "$src/release/suites")
(
    fresh_root_cache=
    PATH=$fake:$PATH
    fresh_root_make "$suite" "$work/hup-root"
) >"$work/hup.log" 2>&1
status=$?
sed 's/^/# /' "$work/hup.log"
check "a hangup that mmdebstrap sends its process group fails its root, and ends nothing beside it" 2 "$status"

# The machine's lock, in a file of its own: a first run holds it, and what
# it starts goes on at once; a second, started meanwhile, waits for it.
lock=$work/machine.lock
# shellcheck disable=SC2016  # expanded by the runs
first_run='. "$1"; fresh_root_machine first "the first run" || exit 2
    timeout 5 bash -c ". \"\$1\"; fresh_root_machine nested && echo nested went on" nested "$1"
    sleep 3
    date +%s%N >"$2"'
# shellcheck disable=SC2016  # expanded by the run
second_run='. "$1"; fresh_root_machine second && date +%s%N'
GUESS_MACHINE_LOCK=$lock GUESS_MACHINE_HELD='' bash -c "$first_run" first "$src/tests/roots/fresh_root.sh" "$work/first.end" \
    >"$work/first.out" 2>&1 &
first=$!
for _ in $(seq 100); do [ ! -s "$lock" ] || break; sleep 0.1; done
went=$(GUESS_MACHINE_LOCK=$lock GUESS_MACHINE_HELD='' timeout 30 bash -c "$second_run" second "$src/tests/roots/fresh_root.sh" 2>&1)
wait "$first"
sed 's/^/# first: /' "$work/first.out"
printf '%s\n' "$went" | sed 's/^/# second: /'
check "a run that the holder of the machine started goes on at once" "nested went on" "$(cat "$work/first.out")"
check "a second run says that it waits for the first, by its name and pid" \
    "second: waiting for the other run of the first run (pid $first) to end" "$(head -n 1 <<<"$went")"
ended=$(cat "$work/first.end" 2>/dev/null)
on=$(tail -n 1 <<<"$went")
holds "a second run goes on once the first has ended" test "${on:-0}" -ge "${ended:-1}"
counted two_runs
