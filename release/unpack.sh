#!/usr/bin/env bash
# Downloads from the Debian mirror what some builds need besides the
# packages that deps.sh installs, and unpacks it under build/, never
# installing it; build/WHAT/unpacked, the Makefile's target for it, says that
# it is there:
#   faketime   the guests' own libfaketime, where qemu is linked statically
#   host-libs  the host libraries of the cross-built packages
# The folders, and the apt of its own that downloads them, are shared by
# every part that needs them: one unpack.sh at a time makes them, in check or
# under make -j outside it, and the others wait and then find them made.
#
# Exit status: 99, a hard error, as make check's parts report one
# (tests/harness/lib.sh), for a usage fault or where the mirror did not serve a
# download, with its reason on a last line "Bail out! WHY".
#
# usage: release/unpack.sh faketime|host-libs
set -eu

# bail WHY: a hard error: its reason on a line of its own, status 99.
bail() {
    echo "Bail out! unpack.sh: $*" >&2
    exit 99
}

top=$(cd "$(dirname "$0")/.." && pwd)
. "$top/release/private_apt.sh"

# private_apt SUITE ARCH...: an apt of its own under build/apt, for packages
# to download and unpack, never to install (release/private_apt.sh). Its
# lists are those of SUITE (the release this machine's apt uses unless named)
# on the mirror that apt uses, for the architectures ARCH...; sets $apt and
# $apt_options.
private_apt() {
    local suite=$1 mirror release
    shift
    apt=$top/build/apt
    # shellcheck disable=SC2016  # apt's own $(FIELD)s, not the shell's
    read -r mirror release < <(apt-get indextargets --format '$(LABEL) $(REPO_URI) $(RELEASE)' 'Identifier: Packages' |
        awk '$1 == "Debian" && $3 !~ /-/ { print $2, $3; exit }')
    [ -n "$mirror" ] || { echo "unpack.sh: apt has no Debian mirror to download from" >&2; return 1; }
    private_apt_make "$apt" "$(IFS=,; echo "$*")" "deb [arch=$(IFS=,; echo "$*")] $mirror ${suite:-$release} main" &&
        mkdir -p "$apt/debs"
}

# download PKG:ARCH...: the packages' .debs, into $apt/debs; fails where
# their release lacks one. Each apt-get works out its tree of dependencies
# first, for every architecture, which costs as much as a list's reading:
# so a release's downloads are made by one.
download() { (cd "$apt/debs" && apt-get "${apt_options[@]}" download "$@" >/dev/null 2>&1); }

# offered PKG:ARCH...: whether the lists name each package, as the package
# cache has it (apt-cache show would read the lists again).
offered() {
    [ "$(apt-cache "${apt_options[@]}" policy "$@" 2>/dev/null | awk '$1 == "Candidate:" && $2 != "(none)"' | wc -l)" -eq $# ]
}

# Under a qemu linked statically, as Debian 13's is, no library of the host's
# reaches the guest, so a frozen clock reaches it only through the guest's own
# libfaketime (tests/harness/faketime.sh). It is unpacked under build/faketime/ARCH,
# from the release this machine's apt uses, for each guest whose release has
# one; under a qemu linked dynamically the host's reaches every guest, and
# the folder stays empty.
guest_faketime() {
    local qemu arch found=() all=()
    rm -rf "$top/build/faketime" && mkdir -p "$top/build/faketime" || return 1
    qemu=$(command -v qemu-arm) || { echo "unpack.sh: no qemu-arm (Debian package qemu-user)" >&2; return 1; }
    if ! readelf -lW "$qemu" | grep -q '^ *INTERP '; then
        echo "Unpacking libfaketime for the guests under build/faketime: $*"
        private_apt "" "$@" || return 1
        for arch in "$@"; do
            if offered "libfaketime:$arch"; then
                found+=("$arch") all+=("libfaketime:$arch")
            else
                echo "  none for $arch: its games play on the running clock"
            fi
        done
        [ ${#all[@]} -eq 0 ] || download "${all[@]}" ||
            { echo "unpack.sh: the mirror did not serve ${all[*]}" >&2; return 1; }
        for arch in "${found[@]}"; do
            dpkg-deb -x "$apt"/debs/libfaketime_*_"$arch".deb "$top/build/faketime/$arch" || return 1
        done
        rm -rf "$apt"
    fi
    touch "$top/build/faketime/unpacked"
}

# A cross-built package's dependencies come from the symbols of the host
# architecture's libraries (dpkg-shlibdeps), which Debian's cross toolchain
# does not carry: the game's libraries' own packages, libc6 and libgcc-s1, are
# unpacked whole, control files and all, under build/host-libs/ARCH/PACKAGE
# (release/deb.sh). From the release this machine's apt uses; else from
# those of release/suites, the newest first: riscv64, which Debian 12 does not
# have, from Debian 13; and where a mirror lacks the file that its index names,
# from another release, whose symbols are as old.
# Each release's lists are read once, for all the architectures still
# wanting their libraries.
host_libraries() {
    local arch pkg suite wanting=("$@") found left all
    echo "Unpacking the host libraries for the cross-built packages under build/host-libs: $*"
    rm -rf "$top/build/host-libs" && mkdir -p "$top/build/host-libs" || return 1
    for suite in "" "${suites[@]}"; do
        [ ${#wanting[@]} -gt 0 ] || break
        private_apt "$suite" "${wanting[@]}" || continue
        found=() left=() all=()
        for arch in "${wanting[@]}"; do
            if offered "libc6:$arch" "libgcc-s1:$arch"; then
                found+=("$arch") all+=("libc6:$arch" "libgcc-s1:$arch")
            else
                left+=("$arch")
            fi
        done
        # Where the mirror lacks a file that its index names, the others
        # are still taken from this release, one architecture at a time.
        if [ ${#found[@]} -gt 0 ] && ! download "${all[@]}"; then
            all=("${found[@]}") found=()
            for arch in "${all[@]}"; do
                if download "libc6:$arch" "libgcc-s1:$arch"; then found+=("$arch"); else left+=("$arch"); fi
            done
        fi
        for arch in "${found[@]}"; do
            mkdir -p "$top/build/host-libs/$arch" || return 1
            for pkg in libc6 libgcc-s1; do
                dpkg-deb -R "$apt"/debs/"$pkg"_*_"$arch".deb "$top/build/host-libs/$arch/$pkg" || return 1
            done
        done
        wanting=("${left[@]}")
    done
    [ ${#wanting[@]} -eq 0 ] || { echo "unpack.sh: no libc6 or libgcc-s1 on the mirror for ${wanting[*]}" >&2; return 1; }
    rm -rf "$apt"
    touch "$top/build/host-libs/unpacked"
}

what=${1:-}
case $what in
faketime | host-libs) ;;
*) echo "usage: release/unpack.sh faketime|host-libs" >&2; bail "no such download: '$what'" ;;
esac
# The platforms of release/platforms but the first, this machine's own: the
# guests, by their names, which are their Debian names too; and the foreign
# architectures of the cross-built Debian packages. And the Debian releases
# that the release serves, the newest first.
mapfile -t guests < <(awk '!/^#/ && NF && ++n > 1 { print $1 }' "$top/release/platforms")
mapfile -t foreign_debs < <(awk '!/^#/ && NF && ++n > 1 && $2 != "-" { print $2 }' "$top/release/platforms")
mapfile -t suites < <(awk '!/^#/ && NF { print $1 }' "$top/release/suites")
mkdir -p "$top/build" && exec 9>"$top/build/unpack.lock" && flock 9
# Another unpack.sh made it while this one waited, since release/platforms
# last changed.
stamp=$top/build/$what/unpacked
[ ! -e "$stamp" ] || [ "$top/release/platforms" -nt "$stamp" ] || exit 0
case $what in
faketime) guest_faketime "${guests[@]}" || bail "the guests' libfaketime not downloaded and unpacked, as said above" ;;
host-libs) host_libraries "${foreign_debs[@]}" || bail "the host libraries not downloaded and unpacked, as said above" ;;
esac
