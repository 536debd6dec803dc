#!/usr/bin/env bash
# Installs the Debian packages that a part of the build needs, where they are
# missing: as root it installs them, otherwise it names them and fails.
#
# usage: release/deps.sh GROUP...   (build, test, fuzz, windows, cross, package, reproducible, bench, debian)
set -eu

packages_of() {
    case $1 in
    build) echo cmake make g++ ;;
    test) echo libgtest-dev libfaketime time ;;
    # The sanitizers' and libFuzzer's runtime of the release's default clang.
    fuzz) echo clang libclang-rt-dev ;;
    windows) echo g++-mingw-w64-i686 googletest wine wine32:i386 ;;
    cross) echo qemu-user googletest g++-i686-linux-gnu g++-arm-linux-gnueabihf g++-arm-linux-gnueabi \
        g++-aarch64-linux-gnu g++-s390x-linux-gnu g++-powerpc-linux-gnu g++-powerpc64le-linux-gnu g++-riscv64-linux-gnu ;;
    # debian/control's Build-Depends (build-essential is implied), rpmbuild and
    # the eu-strip that its find-debuginfo runs, and what checks the packages.
    package) echo build-essential debhelper dpkg-dev strip-nondeterminism lintian devscripts rpm elfutils rpmlint rpm2cpio cpio ;;
    # Builds the packages again as another user, on another filesystem, in
    # another directory order (disorderfs needs FUSE), and names what differs.
    reproducible) echo disorderfs fuse3 diffoscope-minimal ;;
    bench) echo hyperfine time debhelper dpkg-dev ;;
    # A fresh root of another Debian release.
    debian) echo mmdebstrap ;;
    *) echo "deps.sh: no group '$1' (build, test, fuzz, windows, cross, package, reproducible, bench, debian)" >&2; exit 2 ;;
    esac
}

# True when PKG is installed for the machine's own architecture (or for all),
# or PKG:ARCH for the one named: libfaketime for i386 is not libfaketime.
installed() {
    local name=${1%%:*} arch=${1#*:}
    [ "$arch" != "$1" ] || arch=$(dpkg --print-architecture)
    dpkg-query -W -f='${db:Status-Status} ${Architecture}\n' "$name" 2>/dev/null | grep -qE "^installed ($arch|all)\$"
}

# Under a qemu linked statically, as Debian 13's is, no library of the host's
# reaches the guest, so a frozen clock reaches it only through the guest's own
# libfaketime (tests/faketime.sh). It is unpacked, not installed, under
# build/faketime/ARCH: a foreign libc6 can lag the machine's and hold up apt.
# It comes from the mirror and the release this machine's apt uses, for each
# guest whose release has one.
guest_faketime() {
    local top=$1 apt=$1/build/apt qemu mirror suite arch
    shift
    qemu=$(command -v qemu-arm) || return 0
    ! readelf -lW "$qemu" | grep -q '^ *INTERP ' || return 0
    [ ! -e "$top/build/faketime/unpacked" ] || return 0
    read -r mirror suite < <(apt-get indextargets --format '$(LABEL) $(REPO_URI) $(RELEASE)' 'Identifier: Packages' |
        awk '$1 == "Debian" && $3 !~ /-/ { print $2, $3; exit }')
    [ -n "$mirror" ] || { echo "deps.sh: apt has no Debian mirror for the guests' libfaketime" >&2; return 1; }
    echo "Unpacking libfaketime for the guests under build/faketime: $*"
    rm -rf "$apt" "$top/build/faketime" && mkdir -p "$apt/lists/partial" "$apt/cache/archives/partial" "$apt/debs" \
        "$top/build/faketime" &&
        : >"$apt/status" || return 1
    echo "deb [arch=$(IFS=,; echo "$*")] $mirror $suite main" >"$apt/sources.list"
    local options=(-q -o Dir::Etc::SourceList="$apt/sources.list" -o Dir::Etc::SourceParts=/nonexistent
        -o Dir::State::Lists="$apt/lists" -o Dir::Cache="$apt/cache" -o Dir::State::status="$apt/status"
        -o Acquire::Languages=none -o APT::Sandbox::User="$(id -un)")
    for arch in "$@"; do options+=(-o APT::Architectures::="$arch"); done
    apt-get "${options[@]}" update >/dev/null || return 1
    for arch in "$@"; do
        if (cd "$apt/debs" && apt-get "${options[@]}" download "libfaketime:$arch" >/dev/null 2>&1); then
            dpkg-deb -x "$apt"/debs/libfaketime_*_"$arch".deb "$top/build/faketime/$arch" || return 1
        else
            echo "  none for $arch in $suite: its games play on the running clock"
        fi
    done
    rm -rf "$apt"
    touch "$top/build/faketime/unpacked"
}

missing=()
for group in "$@"; do
    for pkg in $(packages_of "$group"); do
        installed "$pkg" || [[ " ${missing[*]} " == *" $pkg "* ]] || missing+=("$pkg")
    done
done
if [ ${#missing[@]} -ne 0 ]; then
    if [ "$(id -u)" -ne 0 ]; then
        add_i386=
        case " ${missing[*]} " in *:i386*) add_i386="dpkg --add-architecture i386 && " ;; esac
        echo "Missing Debian packages: ${missing[*]}" >&2
        echo "Install them as root with:" >&2
        echo "  ${add_i386}apt-get update && apt-get install --no-install-recommends ${missing[*]}" >&2
        exit 1
    fi

    echo "Installing Debian packages: ${missing[*]}"
    case " ${missing[*]} " in
    *:i386*) dpkg --print-foreign-architectures | grep -qx i386 || dpkg --add-architecture i386 ;;
    esac
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -q
    apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

# The guests of the cross group, by their Debian names.
case " $* " in
*" cross "*) guest_faketime "$(cd "$(dirname "$0")/.." && pwd)" i386 armhf armel arm64 s390x powerpc ppc64el riscv64 ;;
esac
