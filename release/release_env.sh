#!/usr/bin/env bash
# make's shell for the targets that make the release files (the Makefile's
# package and its parts), by hand and in make check alike, so that a release
# is the same however it is started: UTC and C.UTF-8, umask 022, the
# changelog's date as SOURCE_DATE_EPOCH and no build flags from the
# environment. check-reproducible builds its experiment without it
# (RELEASE_SHELL=/bin/sh), in an environment other in all of these.
#
# usage: release_env.sh -c COMMAND   (as make runs its SHELL)
set -u
SOURCE_DATE_EPOCH=$(. "$(dirname "$0")/release.sh" && echo "$release_epoch") || exit 2
unset CFLAGS CXXFLAGS CPPFLAGS LDFLAGS
export TZ=UTC0 LC_ALL=C.UTF-8 SOURCE_DATE_EPOCH
umask 022
exec /bin/sh "$@"
