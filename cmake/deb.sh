#!/usr/bin/env bash
# Builds the Debian source and binary packages with dpkg-buildpackage, which
# writes them beside the folder it builds in: so it builds in a copy of the
# source, OUT/guess-VERSION, and they land in OUT. The copy leaves out git's
# files and the build folders, as a release tarball would.
#
# usage: cmake/deb.sh OUT [DPKG_BUILDPACKAGE_OPTION...]
#   DEB_BUILD_OPTIONS as dpkg-buildpackage takes it: nocheck, parallel=N
set -eu
src=$(cd "$(dirname "$0")/.." && pwd)
out=${1:?usage: cmake/deb.sh OUT [DPKG_BUILDPACKAGE_OPTION...]}
shift
version=$(dpkg-parsechangelog -l "$src/debian/changelog" -S Version)

rm -rf "$out"
mkdir -p "$out/guess-$version"
out=$(cd "$out" && pwd)
tar -C "$src" --exclude=./.git --exclude=./build --exclude='./build-*' --exclude='./crash-*' -cf - . |
    tar -C "$out/guess-$version" -xf -
cd "$out/guess-$version"
# The package's flags are dpkg-buildflags' own, made here, where their
# -ffile-prefix-map names this folder: flags exported elsewhere would leave
# its path in the game. A packager tunes them as Debian's tools take it, with
# DEB_CXXFLAGS_APPEND and the like.
unset CFLAGS CXXFLAGS CPPFLAGS LDFLAGS
dpkg-buildpackage -us -uc "$@"
