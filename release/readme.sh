#!/usr/bin/env bash
# The README that a release file ships, made from README.md as the file is
# packed: the source's docs are not in it, so a link to a file it lacks
# would lead nowhere. Each link to a file among HELD stays, pointed at where
# the release file holds it; each other relative link becomes its words,
# with the name of the file it led to where the words do not name it, so
# that a reader still learns which doc says more. Links out of the source,
# and within the README itself, stay as they are. The same bytes come out
# wherever it runs, as the release must be reproducible.
#
# usage: release/readme.sh OUT [HELD...]
#   each HELD is a file of the source, as README.md links to it, that the
#   release file holds beside the README: SOURCE where it keeps that path,
#   SOURCE=PATH where it holds it at PATH instead (doc/guess.6=guess.6)
set -eu
out=${1:?usage: release/readme.sh OUT [HELD...]}
shift
readme=$(cd "$(dirname "$0")/.." && pwd)/README.md
printf '%s\n' "$@" | LC_ALL=C awk '
    NR == FNR { if (NF) { split($0, pair, "="); held[pair[1]] = (2 in pair) ? pair[2] : pair[1] }; next }
    # A fenced block holds commands, not links.
    /^ *(```|~~~)/ { fenced = !fenced; print; next }
    fenced { print; next }
    {
        # A code span is taken whole, so that what looks like a link in it
        # is left alone.
        line = $0; done_part = ""
        while (match(line, /`[^`]*`|\[[^]]*\]\([^)]*\)/)) {
            piece = substr(line, RSTART, RLENGTH)
            done_part = done_part substr(line, 1, RSTART - 1) (piece ~ /^`/ ? piece : relinked(piece))
            line = substr(line, RSTART + RLENGTH)
        }
        print done_part line
    }
    function relinked(link,    words, target, file, rest) {
        words = link; sub(/\]\(.*$/, "", words); sub(/^\[/, "", words)
        target = link; sub(/^\[[^]]*\]\(/, "", target); sub(/\)$/, "", target)
        file = target; sub(/#.*$/, "", file)
        rest = substr(target, length(file) + 1)
        if (file == "" || target ~ /^[a-zA-Z][a-zA-Z0-9+.-]*:/ || target ~ /^\/\//)
            return link
        if (file in held)
            return "[" (words == file ? held[file] : words) "](" held[file] rest ")"
        return words == file || words == "`" file "`" ? words : words ", in " file
    }' - "$readme" >"$out"
