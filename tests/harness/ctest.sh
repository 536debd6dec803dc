#!/usr/bin/env bash
# Runs the tests of the build in DIR with ctest, given ARG..., then prints the
# whole output of each test, from ctest's log of the run, which names every
# check the test made (TAP): ctest's own lines name only the tests. Its
# status is ctest's.
#
# ctest's own copy of a failed test's output, which the test presets ask for
# (outputOnFailure) so that ctest by hand shows it, is shown here too, each
# line led by "  | ": the test's whole output follows, and a check's TAP line
# is counted once, from there (part.sh counts the lines that start with it).
#
# A selection (GUESS_ONLY) that leaves out every check of the run ends it 77,
# as a script's every check left out does (lib.sh): a part of make check
# that it leaves out is skipped, and a target of its own fails, as a name
# mistyped checks nothing.
#
# A test that bails out ends it 99, a hard error, as a script that bails
# does outside ctest.
#
# usage: ctest.sh DIR ARG...
set -u
dir=${1:?usage: ctest.sh DIR ARG...}
shift
rm -f "$dir/Testing/Temporary/LastTest.log"
ctest "$@" | awk '
    # A test that did not pass ("***Failed", "***Timeout", "***Exception:
    # ..."): what follows its line is its output, up to the next line that
    # ctest prints of a test, or its summary.
    /^ *[0-9]+\/[0-9]+ Test +#[0-9]+: / { copy = /\*\*\*/; print; fflush(); next }
    /^ *Start +[0-9]+: / || /^[0-9]+% tests passed/ { copy = 0 }
    { print (copy ? ($0 == "" ? "  |" : "  | " $0) : $0); fflush() }'
status=${PIPESTATUS[0]}
echo
echo "ctest.sh: each test's output, from $dir/Testing/Temporary/LastTest.log:"
cat "$dir/Testing/Temporary/LastTest.log"
# A test that bailed ("Bail out!", status 99), which ctest counts as one
# that failed, is the run's hard error, as a script's own is outside ctest.
if grep -q '^Bail out!' "$dir/Testing/Temporary/LastTest.log"; then
    echo "ctest.sh: a test bailed out: $(sed -n 's/^Bail out! *//p' "$dir/Testing/Temporary/LastTest.log" | head -n 1)"
    exit 99
fi
if [ "$status" -eq 0 ] && [ -n "${GUESS_ONLY:-}" ] &&
    ! grep -E '^(not )?ok [0-9]+( |$)' "$dir/Testing/Temporary/LastTest.log" | grep -qv '# SKIP not selected'; then
    echo "ctest.sh: no check of this run is one that GUESS_ONLY=$GUESS_ONLY selects"
    exit 77
fi
exit "$status"
