#!/usr/bin/env bash
# Installs each .deb of DIST as its user would, in a fresh minimal root of
# Debian 13 where nothing else of the project is installed and every foreign
# architecture among them has been added to dpkg, and then runs the package's
# own autopkgtest there on the machine's own .deb. For each ARCH:
#   apt-get install ./guess_VERSION_ARCH.deb   brings ARCH's libc6 from the
#                                  mirror (the report lists all it brought)
#   /usr/games/guess               plays tests/play.sh: natively, or under qemu
#                                  on the oldest processor model that the
#                                  preset linux-ARCH tests on, with ARCH's own
#                                  libfaketime where the mirror has one
#   man guess                      finds its page
#   apt-get purge guess            leaves no file of it behind
# Then autopkgtest, with its null backend in the same root, tests the
# installed .deb with debian/tests of the source package in DIST.
#
# Everything lives under build/installed, and is removed when the run ends,
# also on a failure or Ctrl-C; the root's mounts go with its mount namespace.
# Nothing is installed on this machine, and nothing of its /etc is touched.
#
# usage: installed.sh DIST ARCH...   (as root)
set -u
dist=$(realpath "${1:?usage: installed.sh DIST ARCH...}")
shift
[ $# -gt 0 ] || { echo "usage: installed.sh DIST ARCH..." >&2; exit 2; }
src=$(cd "$(dirname "$0")/.." && pwd)
top=$src/build/installed
root=$top/root

. "$src/tests/fresh_root.sh"
fresh_root_top installed "$top"
. "$src/tests/preset.sh"
. "$src/release/release.sh"
version=$release_version

cleanup
mkdir -p "$top"
# Debian 13's own archive alone: its updates and security archive carry a new
# libc6 for some architectures before others, and every architecture's libc6
# must be the same version as the root's own.
fresh_root_make trixie "$root" alone || exit 2

# What the root gets of the project: the packages, the source package unpacked
# for autopkgtest, and play.sh with its helper; and the plan, a line
# "ARCH|RUNNER" for each .deb.
mkdir -p "$root/root/dist" "$root/root/tests"
for arch in "$@"; do
    cp "$dist/guess_${version}_$arch.deb" "$root/root/dist/" || exit 2
    runner=
    if [ "$arch" != "$(dpkg --print-architecture)" ]; then
        preset_runners "linux-${arch/#amd64/x86_64}" || { echo "installed: no preset for $arch" >&2; exit 2; }
        runner=${runners[0]}
    fi
    echo "$arch|$runner"
done >"$root/root/plan"
dpkg-source --no-check -x "$dist/guess_$version.dsc" "$root/root/source" >/dev/null || exit 2
cp "$src/tests/play.sh" "$src/tests/faketime.sh" "$src/tests/deadline.sh" "$root/root/tests/"
c++ -std=c++20 -O2 -o "$root/root/tests/descriptors" "$src/tests/descriptors.cpp" || exit 2

# shellcheck disable=SC2016  # expanded in the root
inside='
cd /root || exit 2
export DEBIAN_FRONTEND=noninteractive
native=$(dpkg --print-architecture)
passed=0 failed=0
check() {  # check NAME WANT GOT
    if [ "$2" = "$3" ]; then passed=$((passed + 1)); else failed=$((failed + 1)); echo "FAIL: $1: got '\''$3'\'', want '\''$2'\''"; fi
}
packages() { dpkg-query -W -f="\${binary:Package} \${Version}\n" | sort; }
# existing: those of the paths in the .deb (the list paths) that are there.
existing() {
    local path
    while read -r path; do
        [ -e "$path" ] || [ -L "$path" ] && echo "$path"
    done <paths | sort
}

# unfetched DEB: the files that installing DEB needs and the mirror does not
# serve, though its index names them, one a line. A mirror part-way through a
# point release can list a foreign libc6 whose file it lacks yet, and the libc6
# of every architecture must be the version of the root: that is a fault of
# the mirror, not of the package, and says what could not be tried.
unfetched() {
    local uri
    rm -rf probe && mkdir probe
    apt-get install -qq --print-uris --no-install-recommends "$1" 2>/dev/null | cut -d" " -f1 | tr -d \\047 |
        while read -r uri; do
            /usr/lib/apt/apt-helper download-file "$uri" probe/file >/dev/null 2>&1 || echo "${uri##*/}"
            rm -f probe/file
        done
    rm -rf probe
}
untried= foreign_tried=0

for arch in $(cut -d"|" -f1 plan); do
    [ "$arch" = "$native" ] || dpkg --add-architecture "$arch"
done
# What the tests need, none of it foreign: qemu, man, and for play.sh the
# frozen clock, its measures and readelf, which tells how the clock reaches a
# game.
apt-get update -q >/dev/null && apt-get install -y -q --no-install-recommends qemu-user man-db libfaketime time binutils >/dev/null ||
    exit 2

while IFS="|" read -r arch runner; do
    dpkg-deb --fsys-tarfile dist/guess_*_"$arch".deb | tar -t | sed "s|^\.||; s|/\$||; /^\$/d" >paths
    [ -s paths ] || check "$arch: the .deb names its files" some none
    before=$(packages)
    had=$(existing)
    if ! apt-get install -y -q --no-install-recommends ./dist/guess_*_"$arch".deb >install.log 2>&1; then
        lacking=$(unfetched ./dist/guess_*_"$arch".deb)
        if [ -n "$lacking" ]; then
            echo "installed: $arch: NOT TRIED: the mirror lacks files that its index names: $lacking"
            untried+=" $arch"
            continue
        fi
        cat install.log
        check "$arch: apt-get install" installed failed
        continue
    fi
    [ "$arch" = "$native" ] || foreign_tried=$((foreign_tried + 1))
    brought=$(packages | comm -13 <(echo "$before") - | grep -v "^guess[: ]")
    list=
    while read -r name installed; do
        [ -z "$name" ] || list+="${list:+, }$name $installed"
    done <<<"$brought"
    echo "installed: $arch: apt-get install brought in: ${list:-nothing}"
    check "$arch: guess installed" "installed $arch" "$(dpkg-query -W -f="\${db:Status-Status} \${Architecture}" guess)"
    [ "$arch" = "$native" ] ||
        check "$arch: apt-get install brought libc6:$arch" yes "$(grep -q "^libc6:$arch " <<<"$brought" && echo yes || echo no)"
    check "$arch: man guess finds its page" /usr/share/man/man6/guess.6.gz "$(man -w guess 2>&1)"
    [ "$arch" = "$native" ] || apt-get install -y -q --no-install-recommends "libfaketime:$arch" >/dev/null 2>&1 ||
        echo "installed: $arch: no libfaketime on the mirror, its games play on the running clock"
    if GUESS_RUNNER="$runner" GUESS_CLOCK=best GUESS_DESCRIPTORS=/root/tests/descriptors \
        bash tests/play.sh /usr/games/guess >play.log 2>&1; then
        passed=$((passed + 1))
        sed -n "s/^play: \(clock\|dates\|runs\)/installed: $arch: \1/p" play.log
    else
        failed=$((failed + 1))
        grep -E "FAIL|play:" play.log
        echo "FAIL: $arch: play.sh on /usr/games/guess${runner:+ under $runner}"
    fi
    apt-get purge -y -q guess >/dev/null 2>&1
    check "$arch: purged" "" "$(dpkg-query -W -f="\${db:Status-Status}" guess 2>/dev/null | grep -v "^not-installed$")"
    check "$arch: nothing of it left after the purge" "" "$(existing | comm -13 <(echo "$had") - | tr "\n" " ")"
done <plan

# Where the mirror lacked what a foreign package needs, another must have been
# tried: a run that tried none of them tested nothing of the kind.
if [ -n "$untried" ]; then
    echo "installed: not tried, for want of files on the mirror:$untried"
    check "foreign .debs installed and played" some "$([ "$foreign_tried" -gt 0 ] && echo some || echo none)"
fi

# Debian'\''s CI on the machine'\''s own .deb: autopkgtest installs the test
# dependencies that debian/tests/control declares and runs the tests against
# the installed package.
apt-get install -y -q --no-install-recommends autopkgtest >/dev/null || exit 2
if autopkgtest /root/source/ dist/guess_*_"$native".deb -- null >autopkgtest.log 2>&1; then
    passed=$((passed + 1))
else
    failed=$((failed + 1))
    cat autopkgtest.log
    echo "FAIL: autopkgtest on the $native .deb"
fi
sed -n "/@@@@@@@@ summary/,\$p" autopkgtest.log
echo "installed: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
'

start=$(date +%s)
fresh_root_run "$root" "$inside"
status=$?
echo "installed: exit $status after $(($(date +%s) - start)) s"
exit $status
