#!/usr/bin/env bash
# Builds the release files once more from the same source, as `make package`
# does, and checks that every file is the same to the byte as the release
# already built in DIST: a control and an experiment, as reprotest has them.
# The experiment differs at once in all that a packager's machine may; the
# control is built as make package builds it, by hand or in make check's
# graph (release/release_env.sh), and the experiment in the environment it is
# given, with RELEASE_SHELL=/bin/sh:
#
#   the control (DIST)              the experiment
#   in build/ of the source tree    on a tmpfs (/dev/shm), another path
#   as the user running this        as nobody, in a folder it owns (as root)
#   directories in the filesystem's order   in reverse order (disorderfs)
#   umask 022                       umask 002
#   a checkout made with umask 022  one made with umask 002, a year before
#   TZ=UTC0, LC_ALL=C.UTF-8         TZ=JST-9, LC_ALL=C
#   SOURCE_DATE_EPOCH set           unset (the build takes the changelog's date)
#   every core, side by side        one core, one part after another
#   the packages' tests run         not run (nocheck)
#   no build flags in the environment   Debian's, exported by dpkg-buildflags
#
# The source is copied without its git history, as a release tarball brings
# it, and the copy's modes and times are made those of another checkout.
# Where a file differs, diffoscope (where installed) says how. The Debian
# .buildinfo and .changes files record the build by design: they are not
# release files.
#
# The experiment needs nothing of the control, so the two are built side by
# side, each a part of make check, and compared once both are made: "build"
# makes the experiment and keeps its release files in OUT/dist, with its log
# and the differences it could not make, and "compare" compares them with
# the control's. An experiment whose build fails has found what this part
# is for, a failed check; what keeps it from being built at all is a hard
# error (99), said on its "Bail out!" line.
#
# usage: reproducible.sh build SOURCE_DIR OUT
#        reproducible.sh compare DIST OUT
set -u
usage="usage: reproducible.sh build SOURCE_DIR OUT | compare DIST OUT"
what=${1:?$usage}
# shellcheck source=tests/harness/lib.sh
. "$(dirname "$0")/../harness/lib.sh"

if [ "$what" = compare ]; then
    control=$(realpath "${2:?$usage}")
    out=$(realpath "${3:?$usage}")
    if [ ! -s "$control/SHA256SUMS" ]; then
        fail "no release in $control to compare with"
        counted reproducible
        exit
    fi
    if [ ! -f "$out/left-out" ]; then
        fail "no experiment in $out to compare with (reproducible.sh build)"
        counted reproducible
        exit
    fi
    mapfile -t left_out <"$out/left-out"
    for difference in "${left_out[@]}"; do echo "reproducible: left out, $difference"; done
    for name in $( (ls "$control"; ls "$out/dist") | LC_ALL=C sort -u); do
        one=$control/$name
        two=$out/dist/$name
        # Each file's check is named with VERSION for the release's version,
        # so that a new version is no new check.
        label=$(sed -E 's/[0-9]+\.[0-9]+\.[0-9]+/VERSION/' <<<"$name")
        if [ ! -f "$one" ] || [ ! -f "$two" ]; then
            fail "$label: the same in the control and the experiment: not made by both"
        elif cmp -s "$one" "$two"; then
            pass "$label: the same in the control and the experiment"
        else
            fail "$label: the same in the control and the experiment: it differs"
            if command -v diffoscope >/dev/null; then
                diffoscope --text - "$one" "$two" | head -n 60
            else
                echo "  (diffoscope, Debian package diffoscope-minimal, would say where)"
            fi
        fi
    done
    # Two builds that made nothing are not the same release.
    if [ "$passed" -eq 0 ]; then fail "no release file was compared"; fi
    for difference in "${left_out[@]}"; do echo "reproducible: left out, ${difference%%:*}"; done
    counted reproducible
    exit
fi

[ "$what" = build ] || { echo "$usage" >&2; bail "no such step: '$what'"; }
src=$(realpath "${2:?$usage}")
out=${3:?$usage}
if ! { rm -rf "$out" && mkdir -p "$out" && out=$(realpath "$out"); }; then
    bail "no folder $out for the experiment"
fi
second=$(mktemp -d /dev/shm/guess-reproducible.XXXXXX) || bail "no folder for the experiment in /dev/shm"
cleanup() {
    mountpoint -q "$second/view" 2>/dev/null && fusermount3 -u "$second/view"
    rm -rf "$second"
}
at_exit cleanup
# release_epoch, and copy_source: the source without git and the build folders,
# its modes and times those of a checkout made with umask 022 on release day.
. "$src/release/release.sh"

# package DIR LOG: runs make package in DIR with the environment set up by
# the caller, as it is, one part after another: neither the jobs nor the
# graph of the make check that runs this. Where it fails, its log is shown.
package() {
    env -u MAKEFLAGS -u MFLAGS -u MAKELEVEL -u IN_CHECK make -C "$1" package RELEASE_SHELL=/bin/sh >"$2" 2>&1 ||
        { cat "$2"; exit 1; }
}

# What release/unpack.sh downloads and unpacks for a build (the host libraries
# of the cross-built packages, the guests' libfaketime) comes from the mirror,
# the same for both: the experiment starts with this tree's, where it has them.
seed_downloads() {
    local d
    for d in host-libs faketime; do
        if [ -e "$src/build/$d/unpacked" ]; then
            { mkdir -p "$1/build" && cp -a "$src/build/$d" "$1/build/"; } || bail "$d not copied into the experiment"
        fi
    done
}

# The experiment: a folder on tmpfs owned by nobody, seen through disorderfs.
chmod 755 "$second"
copy_source "$second/real"
seed_downloads "$second/real"
chmod -R g+w "$second/real"
find "$second/real" -exec touch -h -d "@$((release_epoch - 365 * 86400))" {} +
dir=$second/real
mkdir "$second/home"
# The differences this machine cannot make, each named with why, as the run
# starts and again by its count.
left_out=()
as_user=()
if [ "$(id -u)" -eq 0 ]; then
    chown -R nobody:nogroup "$second/real" "$second/home"
    as_user=(setpriv --reuid=nobody --regid=nogroup --clear-groups)
else
    left_out+=("another user: only root can build as nobody, so the experiment runs as $(id -un) too")
fi
mkdir "$second/view"
shared=()
[ "$(id -u)" -ne 0 ] || shared=(--multi-user=yes)
if [ -r /dev/fuse ] && [ -w /dev/fuse ] && command -v disorderfs >/dev/null &&
    disorderfs --reverse-dirents=yes "${shared[@]}" \
        "$second/real" "$second/view" >/dev/null; then
    dir=$second/view
else
    left_out+=("another directory order: disorderfs, or the /dev/fuse it needs, is not here, so the experiment lists directories in the filesystem's order")
fi
for difference in "${left_out[@]}"; do echo "reproducible: left out, $difference"; done

# take_core: sets $core, the one processor the experiment runs on: the first
# of those this may run on that no other experiment has taken, so that two
# built side by side, as CI builds one in each of its roots, do not share
# one and take twice as long. An experiment holds its processor's folder in
# /sys under flock, on descriptor 8, for as long as it builds: every root
# binds the machine's own /sys, so the lock is seen in all of them. Where
# every one is taken, the first.
take_core() {
    local range cpu
    core=
    for range in $(taskset -pc $$ | sed 's/.*: //; s/,/ /g'); do
        for cpu in $(seq "${range%-*}" "${range#*-}"); do
            core=${core:-$cpu}
            if exec 8<"/sys/devices/system/cpu/cpu$cpu" && flock -n 8; then
                core=$cpu
                return
            fi
        done 2>/dev/null
    done
    exec 8<&-
}
take_core
echo "reproducible: the experiment runs on processor $core alone"
(
    umask 002
    export TZ=JST-9 LC_ALL=C HOME=$second/home DEB_BUILD_OPTIONS="nocheck parallel=1"
    unset SOURCE_DATE_EPOCH
    eval "$(DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --export=sh)"
    "${as_user[@]}" taskset -c "$core" \
        bash -c "$(declare -f package); package '$dir' '$second/home/build.log'"
)
status=$?
if [ "$status" -ne 0 ]; then
    fail "the experiment's release built: make package failed (status $status), its log above"
    counted "the experiment"
    exit
fi
pass "the experiment's release built"
{
    cp "$second/home/build.log" "$out/" && cp -r "$dir/build/dist" "$out/dist" &&
        { [ ${#left_out[@]} -eq 0 ] || printf '%s\n' "${left_out[@]}"; } >"$out/left-out"
} || bail "the experiment's release not kept in $out"
echo "reproducible: the experiment's release files are in $out/dist"
counted "the experiment"
