#!/usr/bin/env bash
# Builds the Debian source and binary packages with dpkg-buildpackage, which
# writes them beside the folder it builds in: so it builds in a copy of the
# source, OUT/guess-VERSION, and they land in OUT. The copy leaves out git's
# files and the build folders, as a release tarball would.
#
# usage: release/deb.sh OUT [DPKG_BUILDPACKAGE_OPTION...]
#   DEB_BUILD_OPTIONS as dpkg-buildpackage takes it: nocheck, parallel=N
set -eu
. "$(dirname "$0")/release.sh"
out=${1:?usage: release/deb.sh OUT [DPKG_BUILDPACKAGE_OPTION...]}
shift

rm -rf "$out"
copy_source "$out/guess-$release_version"
cd "$out/guess-$release_version"
# The package's flags are dpkg-buildflags' own, made here, where their
# -ffile-prefix-map names this folder: flags exported elsewhere would leave
# its path in the game. A packager tunes them as Debian's tools take it, with
# DEB_CXXFLAGS_APPEND and the like.
unset CFLAGS CXXFLAGS CPPFLAGS LDFLAGS
dpkg-buildpackage -us -uc "$@"
