#!/usr/bin/env bash
# Installs the Debian packages that a part of the build needs, where they are
# missing: as root it installs them, otherwise it names them and fails.
#
# usage: release/deps.sh GROUP...   (build, test, fuzz, windows, cross, package, reproducible, bench)
set -eu

packages_of() {
    case $1 in
    build) echo cmake make g++ ;;
    test) echo libgtest-dev libfaketime time ;;
    fuzz) echo clang libclang-rt-14-dev ;;
    windows) echo g++-mingw-w64-i686 googletest wine wine32:i386 ;;
    cross) echo qemu-user googletest g++-i686-linux-gnu g++-arm-linux-gnueabihf g++-aarch64-linux-gnu \
        g++-s390x-linux-gnu g++-powerpc-linux-gnu ;;
    # debian/control's Build-Depends (build-essential is implied), rpmbuild and
    # the eu-strip that its find-debuginfo runs, and what checks the packages.
    package) echo build-essential debhelper dpkg-dev strip-nondeterminism lintian devscripts rpm elfutils rpmlint rpm2cpio cpio ;;
    # Builds the packages again as another user, on another filesystem, in
    # another directory order (disorderfs needs FUSE), and names what differs.
    reproducible) echo disorderfs fuse3 diffoscope-minimal ;;
    bench) echo hyperfine time debhelper dpkg-dev ;;
    *) echo "deps.sh: no group '$1' (build, test, fuzz, windows, cross, package, reproducible, bench)" >&2; exit 2 ;;
    esac
}

# True when PKG is installed for the machine's own architecture (or for all),
# or PKG:ARCH for the one named: libfaketime for i386 is not libfaketime.
installed() {
    local name=${1%%:*} arch=${1#*:}
    [ "$arch" != "$1" ] || arch=$(dpkg --print-architecture)
    dpkg-query -W -f='${db:Status-Status} ${Architecture}\n' "$name" 2>/dev/null | grep -qE "^installed ($arch|all)\$"
}

missing=()
for group in "$@"; do
    for pkg in $(packages_of "$group"); do
        installed "$pkg" || [[ " ${missing[*]} " == *" $pkg "* ]] || missing+=("$pkg")
    done
done
[ ${#missing[@]} -eq 0 ] && exit 0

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
