#!/usr/bin/env bash
# Installs the .deb of one architecture as its user would, in a fresh minimal
# root of Debian where nothing else of the project is installed and ARCH, if
# foreign, has been added to dpkg; there tests/roots/install_one.sh installs it,
# plays it (under qemu on the oldest processor model that the preset
# linux-ARCH tests on), finds its manual page, purges it, and on the machine's
# own architecture runs the package's autopkgtest too.
#
# The root is the newest Debian of release/suites, from its own archive alone:
# its updates and security archive carry a new libc6 for some architectures
# before others, and a foreign libc6 must be the version of the root's own.
# Where the mirror lacks a file that its index names and the .deb needs, the
# .deb goes into a root of the next release instead, whose libc6 it takes as
# well; where every one fails so, the run fails, naming the missing files. A
# SUITE named is the one root tried, with nothing after it.
#
# Everything lives under build/installed-ARCH, and is removed when the run
# ends, also on a failure or Ctrl-C; the root's mounts go with the run.
# Nothing is installed on this machine, and nothing of its /etc is touched.
#
# usage: installed.sh DIST ARCH [SUITE]   (as root)
set -u
dist=$(realpath "${1:?usage: installed.sh DIST ARCH [SUITE]}")
arch=${2:?usage: installed.sh DIST ARCH [SUITE]}
suite=${3:-}
src=$(cd "$(dirname "$0")/../.." && pwd)
top=$src/build/installed-$arch${suite:+-$suite}
root=$top/root
native=$(dpkg --print-architecture)

. "$src/tests/roots/fresh_root.sh"
fresh_root_top installed "$top"
. "$src/tests/harness/preset.sh"
. "$src/release/release.sh"
version=$release_version

runner=
if [ "$arch" != "$native" ]; then
    preset_runners "linux-${arch/#amd64/x86_64}" || { echo "installed: no preset for $arch" >&2; exit 2; }
    runner=${runners[0]}
fi
# What the tests need in the root, none of it foreign: qemu for a foreign
# game, man, and for play.sh the frozen clock, its measures and readelf, which
# tells how the clock reaches a game.
tools=man-db,libfaketime,time,binutils
[ -z "$runner" ] || tools+=,qemu-user

# try SUITE: the .deb in a fresh root of SUITE; install_one.sh's status.
try() {
    local status out
    cleanup
    mkdir -p "$top"
    fresh_root_make "$1" "$root" alone --architectures="$native${runner:+,$arch}" --include="$tools" || return 2
    # What the root gets of the project: the package, the source package
    # unpacked for autopkgtest, and play.sh with its helpers.
    mkdir -p "$root/root/dist" "$root/root/tests" || return 2
    cp "$dist/guess_${version}_$arch.deb" "$root/root/dist/" || return 2
    dpkg-source --no-check -x "$dist/guess_$version.dsc" "$root/root/source" >/dev/null || return 2
    (cd "$src" && cp --parents tests/roots/install_one.sh tests/harness/lib.sh tests/play/play.sh tests/play/play_lib.sh \
        tests/play/readings.txt tests/harness/faketime.sh tests/harness/deadline.sh "$root/root/") || return 2
    # Linked statically: built here, it must run in a root of an older
    # release too, whose C library may lack what this one's headers ask for.
    "$src/tests/harness/descriptors.sh" "$root/root/tests/harness/descriptors" -static || return 2
    out=$(mktemp) || return 2
    fresh_root_run "$root" 'exec bash /root/tests/roots/install_one.sh "$@"' "$arch" "$runner" >"$out" 2>&1
    status=$?
    # A try that the mirror cut short (3) is not the part's: its checks are
    # shown led by "  | ", as a nested run's, which the part does not count;
    # the try in the next root makes them all.
    if [ "$status" -eq 3 ]; then sed 's/^/  | /' "$out"; else cat "$out"; fi
    rm -f "$out"
    echo "installed: $arch in Debian $1: exit $status"
    return $status
}

# Each release's codename and version, the newest first.
mapfile -t suites < <(awk '!/^#/ && NF { print $1, $2 }' "$src/release/suites")
[ -z "$suite" ] || suites=("$suite")
[ ${#suites[@]} -gt 0 ] || { echo "Bail out! installed: no Debian release in release/suites"; exit 99; }
start=$(date +%s)
tried=
for line in "${suites[@]}"; do
    read -r name number <<<"$line"
    [ -z "$tried" ] || echo "installed: $arch: so into a Debian $number root instead"
    try "$name"
    status=$?
    tried+=${tried:+ nor }$name
    [ "$status" -eq 3 ] || break
done
echo "installed: $arch: exit $status after $(($(date +%s) - start)) s"
# The mirror's fault, or the root's, is a hard error, not a failed check.
case $status in
0 | 1 | 77 | 99) exit "$status" ;;
3) echo "Bail out! installed: $arch: installed in no Debian root ($tried), for want of files on the mirror" ;;
*) echo "Bail out! installed: $arch: the root or its setup failed, with status $status" ;;
esac
exit 99
