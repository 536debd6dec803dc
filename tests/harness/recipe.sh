#!/usr/bin/env bash
# make's shell for the make of a part of make check (the Makefile's
# IN_CHECK): runs each recipe line in the shell it runs in otherwise
# (GUESS_SHELL, /bin/sh unless given) and, where it fails, keeps its status
# in the file that part.sh names (GUESS_PART_STATUS), the first one only.
# make ends 2 whatever failed in it; this status is what tells part.sh a
# failed check (1) from every check left out (77) and from a hard error of
# the part's setting (99, with its "Bail out!" line, or a hung run's 124).
# What a recipe runs in turn, a make of its own among it, does not see the
# file: its failures are the recipe's to report.
#
# usage: recipe.sh -c COMMAND   (as make runs its SHELL)
set -u
file=${GUESS_PART_STATUS:-}
shell=${GUESS_SHELL:-/bin/sh}
unset GUESS_PART_STATUS GUESS_SHELL
"$shell" "$@"
status=$?
if [ "$status" -ne 0 ] && [ -n "$file" ]; then
    (set -C && echo "$status" >"$file") 2>/dev/null
fi
exit "$status"
