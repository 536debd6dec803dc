# shellcheck shell=bash
# Sourced by the checks that read Markdown's links: those of the docs
# (links.sh) and those of the READMEs that the release files ship
# (tests/release/packages.sh), read the one way.
#   prose [spans] FILE...  the lines outside fenced code blocks
#   links FILE...          each link's target
#   linked_file DOC TARGET the file that a link names
# The Markdown outside fenced code blocks, which hold no link or heading:
# "FILE LINE TEXT", a tab between. A code span holds no link either, so it
# is blanked, but for a heading, whose id keeps its words: "prose spans".
prose() {
    local spans=
    [ "$1" != spans ] || { spans=1; shift; }
    awk -v OFS='\t' -v spans="$spans" '/^ *(```|~~~)/ { fenced = !fenced; next }
        !fenced { if (!spans) gsub(/`[^`]*`/, ""); print FILENAME, FNR, $0 }' "$@"
}

# links DOC...: each link's target, "DOC LINE TARGET", inline ones and
# reference definitions alike.
links() {
    prose "$@" | awk -F '\t' -v OFS='\t' '{
        text = $3
        while (match(text, /\]\([^)]*\)/)) {
            target = substr(text, RSTART + 2, RLENGTH - 3)
            sub(/[ \t]+"[^"]*"$/, "", target)
            print $1, $2, target
            text = substr(text, RSTART + RLENGTH)
        }
        if (match($3, /^ ? ? ?\[[^]]+\]:[ \t]+[^ \t]+/)) {
            target = substr($3, RSTART, RLENGTH)
            sub(/^[^]]*\]:[ \t]+/, "", target)
            print $1, $2, target
        }
    }'
}

# linked_file DOC TARGET: the file that a link from DOC to TARGET names,
# relative to the folder DOC's path starts from, "." and ".." worked out,
# DOC itself for a link to one of its own headings; false, and nothing
# printed, for a link out of the source (a URL's scheme, or "//").
linked_file() {
    local file=${2%%#*}
    case $2 in *:* | //*) return 1 ;; esac
    if [ -z "$file" ]; then
        echo "$1"
    else
        realpath -m --relative-to=. "$(dirname "$1")/$file"
    fi
}
