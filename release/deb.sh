#!/usr/bin/env bash
# Builds the Debian packages of one architecture with dpkg-buildpackage, which
# writes them beside the folder it builds in: so it builds in a copy of the
# source, OUT/guess-VERSION, and they land in OUT. The copy leaves out git's
# files and the build folders, as a release tarball would.
#
# The machine's own architecture gets the source package and its binary
# package, tested as the build goes. Any other ARCH is cross-built, as Debian
# builds for another architecture: --host-arch with the profiles cross and
# nocheck, the binary package alone (the one source package serves them all).
# Its tests run under qemu in make check-cross, not again here. Its
# dependencies come from the host architecture's libc6 and libgcc-s1, unpacked
# by release/unpack.sh under build/host-libs/ARCH. Each architecture has a copy
# of its own, so that they build side by side.
#
# usage: release/deb.sh OUT ARCH
#   DEB_BUILD_OPTIONS as dpkg-buildpackage takes it: nocheck, parallel=N
set -eu
. "$(dirname "$0")/release.sh"
usage="usage: release/deb.sh OUT ARCH"
out=${1:?$usage}
arch=${2:?$usage}

rm -rf "$out"
copy_source "$out/guess-$release_version"
cd "$out/guess-$release_version"
# The package's flags are dpkg-buildflags' own, made here, where their
# -ffile-prefix-map names this folder: flags exported elsewhere would leave
# its path in the game. A packager tunes them as Debian's tools take it, with
# DEB_CXXFLAGS_APPEND and the like.
unset CFLAGS CXXFLAGS CPPFLAGS LDFLAGS
if [ "$arch" = "$(dpkg-architecture -qDEB_BUILD_ARCH)" ]; then
    exec dpkg-buildpackage -us -uc
fi
libs=$(find "$release_dir/build/host-libs/$arch" -name '*.so.*' -printf '%h\n' 2>/dev/null | sort -u | tr '\n' ' ')
[ -n "$libs" ] || { echo "deb.sh: no host libraries for $arch under build/host-libs (make build/host-libs/unpacked)" >&2; exit 1; }
# dpkg-architecture checks the host's C compiler against the architecture.
CC=$(dpkg-architecture -a"$arch" -qDEB_HOST_GNU_TYPE 2>/dev/null)-gcc \
    GUESS_HOST_LIBRARY_DIRS=$libs DEB_BUILD_OPTIONS="${DEB_BUILD_OPTIONS:+$DEB_BUILD_OPTIONS }nocheck" \
    exec dpkg-buildpackage -us -uc -B --host-arch "$arch" -Pcross,nocheck
