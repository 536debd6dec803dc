#!/usr/bin/env bash
# Runs the tests of the build in DIR with ctest, given ARG..., then prints the
# whole output of each test, from ctest's log of the run, which names every
# check the test made (TAP): ctest's own lines name only the tests. Its
# status is ctest's.
#
# usage: ctest.sh DIR ARG...
set -u
dir=${1:?usage: ctest.sh DIR ARG...}
shift
rm -f "$dir/Testing/Temporary/LastTest.log"
ctest "$@"
status=$?
echo
echo "ctest.sh: each test's output, from $dir/Testing/Temporary/LastTest.log:"
cat "$dir/Testing/Temporary/LastTest.log"
exit "$status"
