#!/usr/bin/env bash
# Builds the Debian source and binary packages with dpkg-buildpackage, which
# writes them beside the folder it builds in: so it builds in a copy of the
# source, OUT/guess-VERSION, and they land in OUT. The copy leaves out git's
# files and the build folders, as a release tarball would.
#
# Each ARCH named is then cross-built in the same copy, as Debian builds for
# another architecture: --host-arch with the profiles cross and nocheck, the
# binary package alone (one source package serves them all). Its tests run
# under qemu in make check-cross, not again here. Its dependencies come from
# the host architecture's libc6 and libgcc-s1, unpacked by release/deps.sh
# under build/host-libs/ARCH.
#
# usage: release/deb.sh OUT [ARCH...]
#   DEB_BUILD_OPTIONS as dpkg-buildpackage takes it: nocheck, parallel=N
set -eu
. "$(dirname "$0")/release.sh"
out=${1:?usage: release/deb.sh OUT [ARCH...]}
shift

rm -rf "$out"
copy_source "$out/guess-$release_version"
cd "$out/guess-$release_version"
# The package's flags are dpkg-buildflags' own, made here, where their
# -ffile-prefix-map names this folder: flags exported elsewhere would leave
# its path in the game. A packager tunes them as Debian's tools take it, with
# DEB_CXXFLAGS_APPEND and the like.
unset CFLAGS CXXFLAGS CPPFLAGS LDFLAGS
dpkg-buildpackage -us -uc
native=$(dpkg-architecture -qDEB_BUILD_ARCH)
for arch in "$@"; do
    [ "$arch" = "$native" ] && continue
    libs=$(find "$release_dir/build/host-libs/$arch" -name '*.so.*' -printf '%h\n' 2>/dev/null | sort -u | tr '\n' ' ')
    [ -n "$libs" ] || { echo "deb.sh: no host libraries for $arch under build/host-libs (release/deps.sh debcross)" >&2; exit 1; }
    # dpkg-architecture checks the host's C compiler against the architecture.
    CC=$(dpkg-architecture -a"$arch" -qDEB_HOST_GNU_TYPE 2>/dev/null)-gcc \
        GUESS_HOST_LIBRARY_DIRS=$libs DEB_BUILD_OPTIONS="${DEB_BUILD_OPTIONS:+$DEB_BUILD_OPTIONS }nocheck" \
            dpkg-buildpackage -us -uc -B --host-arch "$arch" -Pcross,nocheck
done
