#!/usr/bin/env bash
# Runs in a fresh root made by installed.sh, as root: installs one .deb of
# dist/ as its user would, plays it, finds its manual page and purges it; on
# the root's own architecture, runs the package's autopkgtest after.
#   apt-get install ./guess_VERSION_ARCH.deb   brings ARCH's libc6 from the
#                                  mirror (the report lists all it brought)
#   /usr/games/guess               plays tests/play/play.sh: natively, or under
#                                  RUNNER, with ARCH's own libfaketime where
#                                  the mirror has one
#   man guess                      finds its page
#   apt-get purge guess            leaves no file of it behind
#   autopkgtest                    with its null backend, on the native .deb,
#                                  with debian/tests of the unpacked source
#
# Exit status: 0 when every check passed, 1 when one failed, and 3 when the
# mirror lacks a file that its index names and the .deb needs, which it names:
# a mirror part-way through a point release can list a foreign libc6 whose
# file it does not serve yet, and every architecture's libc6 must be the
# version of the root's own. That is a fault of the mirror, not the package.
#
# usage: install_one.sh ARCH [RUNNER]   (in /root, with dist/, source/, tests/)
set -u
arch=${1:?usage: install_one.sh ARCH [RUNNER]}
runner=${2:-}
cd /root || exit 2
export DEBIAN_FRONTEND=noninteractive
native=$(dpkg --print-architecture)
. tests/harness/lib.sh

packages() { dpkg-query -W -f='${binary:Package} ${Version}\n' | sort; }
# existing: those of the paths in the .deb (the list paths) that are there.
existing() {
    local path
    while read -r path; do
        if [ -e "$path" ] || [ -L "$path" ]; then echo "$path"; fi
    done <paths | sort
}

# unfetched DEB: the files that installing DEB needs and the mirror does not
# serve, though its index names them, one a line.
unfetched() {
    local uri file
    rm -rf probe && mkdir probe
    apt-get install -qq --print-uris --no-install-recommends "$1" 2>/dev/null | cut -d' ' -f1 | tr -d "'" |
        while read -r uri; do
            file=${uri##*/}  # %-escaped, as in libc6_2.41-12%2bdeb13u5_armel.deb
            /usr/lib/apt/apt-helper download-file "$uri" probe/file >/dev/null 2>&1 || printf '%b\n' "${file//%/\\x}"
            rm -f probe/file
        done
    rm -rf probe
}

# mmdebstrap leaves no package lists behind.
apt-get update -q >/dev/null || bail "installed: $arch: apt-get update failed"
deb=$(echo dist/guess_*_"$arch".deb)
dpkg-deb --fsys-tarfile "$deb" | tar -t | sed 's|^\.||; s|/$||; /^$/d' >paths
check "$arch: the .deb names its files" some "$([ -s paths ] && echo some || echo none)"
before=$(packages)
had=$(existing)
if ! apt-get install -y -q --no-install-recommends "./$deb" >install.log 2>&1; then
    lacking=$(unfetched "./$deb")
    if [ -n "$lacking" ]; then
        echo "installed: $arch: the mirror lacks files that its index names: $lacking"
        exit 3
    fi
    cat install.log
    check "$arch: apt-get install" installed failed
    not_run "not installed" "$arch: guess installed" "$arch: man guess finds its page" \
        "$arch: play.sh on /usr/games/guess" "$arch: purged" "$arch: nothing of it left after the purge"
    counted installed
    exit
fi
brought=$(packages | comm -13 <(echo "$before") - | grep -v '^guess[: ]')
list=
while read -r name version; do
    [ -z "$name" ] || list+="${list:+, }$name $version"
done <<<"$brought"
echo "installed: $arch: apt-get install brought in: ${list:-nothing}"
check "$arch: guess installed" "installed $arch" "$(dpkg-query -W -f='${db:Status-Status} ${Architecture}' guess)"
if [ "$arch" = "$native" ]; then
    skip "$arch: apt-get install brought libc6:$arch" "the root's own architecture, whose libc6 it has"
else
    check "$arch: apt-get install brought libc6:$arch" yes "$(grep -q "^libc6:$arch " <<<"$brought" && echo yes || echo no)"
fi
check "$arch: man guess finds its page" /usr/share/man/man6/guess.6.gz "$(man -w guess 2>&1)"
[ "$arch" = "$native" ] || apt-get install -y -q --no-install-recommends "libfaketime:$arch" >/dev/null 2>&1 ||
    echo "installed: $arch: no libfaketime on the mirror, its games play on the running clock"
# The emulator, which differs for each architecture, is said on a line of
# its own, so that the check's name is the same for all.
[ -z "$runner" ] || echo "installed: $arch: play.sh under $runner"
if GUESS_RUNNER="$runner" GUESS_CLOCK=best GUESS_DESCRIPTORS=/root/tests/harness/descriptors \
    bash tests/play/play.sh /usr/games/guess >play.log 2>&1; then
    sed 's/^/    /' play.log
    pass "$arch: play.sh on /usr/games/guess"
else
    sed 's/^/    /' play.log
    fail "$arch: play.sh on /usr/games/guess"
fi
apt-get purge -y -q guess >/dev/null 2>&1
check "$arch: purged" "" "$(dpkg-query -W -f='${db:Status-Status}' guess 2>/dev/null | grep -v '^not-installed$')"
check "$arch: nothing of it left after the purge" "" "$(existing | comm -13 <(echo "$had") - | tr '\n' ' ')"

# Debian's CI on the machine's own .deb: autopkgtest installs the test
# dependencies that debian/tests/control declares and runs the tests against
# the installed package.
if [ "$arch" = "$native" ]; then
    apt-get install -y -q --no-install-recommends autopkgtest >/dev/null || bail "installed: apt-get install autopkgtest failed"
    if autopkgtest /root/source/ "$deb" -- null >autopkgtest.log 2>&1; then
        pass "autopkgtest on the $native .deb"
    else
        cat autopkgtest.log
        fail "autopkgtest on the $native .deb"
    fi
    sed -n '/@@@@@@@@ summary/,$p' autopkgtest.log
fi
counted installed
