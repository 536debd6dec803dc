#!/usr/bin/env bash
# Builds the tests' helper, descriptors.cpp, for the machine that runs the
# tests, with its own compiler (CXX where it is set, else c++), whatever the
# game is built for: the one way every caller builds it, CMake's builds, the
# release checks, the fresh roots and the autopkgtest alike.
#
# usage: tests/harness/descriptors.sh OUT [FLAG...]   (-static for a root of another release)
set -eu
out=${1:?usage: tests/harness/descriptors.sh OUT [FLAG...]}
shift
exec ${CXX:-c++} -std=c++20 -O2 -Wall -Wextra "$@" -o "$out" "$(dirname "$0")/descriptors.cpp"
