#!/usr/bin/env bash
# Checks that the manual page reads from the source as README.md says, before
# anything is installed: its man -l line, read out of README.md's fenced
# blocks and run as written in the source's top folder, shows the page. The
# installed page is found by man where each package puts it
# (tests/roots/install_one.sh for the .debs, tests/release/packages.sh for the
# npm package).
#
# usage: manual.sh
set -u
src=$(cd "$(dirname "$0")/../.." && pwd)
. "$src/tests/harness/lib.sh"
work=
work_folder work
"$src/tests/harness/descriptors.sh" "$work/descriptors" || bail "manual: the tests' helper did not build"
deadline_init "$work/descriptors"
cd "$src" || bail "manual: no source folder $src"

line=$(awk '/^ *(```|~~~)/ { fenced = !fenced; next } fenced && /^(\$ )?man -l / { sub(/^\$ /, ""); print; exit }' README.md)
name="the manual from the source, by README.md's man -l line"
if [ -z "$line" ]; then
    not_run "README.md has no man -l line in a fenced block" "$name: what it shows" "$name: standard error" "$name: exit status"
else
    echo "# README.md's line: $line"
    # Plain ASCII at a fixed width, as groff writes a minus sign otherwise;
    # man sends the page through no pager, as its output is no terminal. A
    # second for groff, beside the run's own deadline.
    LC_ALL=C MANWIDTH=80 within 1 bash -c "$line" >"$work/out" 2>"$work/err" </dev/null
    status=$?
    check "$name: what it shows" "GUESS(6)|NAME|guess - guess a digit in one try" \
        "$(awk 'NR == 1 { print $1 } /^NAME$/ { print; getline; sub(/^ +/, ""); print }' "$work/out" | paste -sd '|')"
    check "$name: standard error" "" "$(head -c 300 "$work/err")"
    check "$name: exit status" 0 "$status"
fi
counted manual
