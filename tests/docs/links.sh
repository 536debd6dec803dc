#!/usr/bin/env bash
# Checks every relative link of the docs, README.md and doc/*.md, twice over.
#
# linkchecker, with its Markdown plugin, reads them as a reader's tools do:
# each must name a file of the source, and a file it links to is read for
# its own links in turn. It checks each target once, where it is first
# linked, and a doc that is a start is not reported as a link again, so its
# report has a line for only a few of the links; and it never reads the
# heading after a "#". Links out of the source are not followed.
# linkchecker, run as root, drops to nobody: it reads a copy of the source
# that anyone may read.
#
# So each link is also a check of its own here, read from the docs
# themselves: the file it names is one the source holds, and the heading
# after its "#" is one of that file's, by GitHub's rule for a heading's id.
#
# usage: links.sh
set -u
src=$(cd "$(dirname "$0")/../.." && pwd)
. "$src/tests/harness/lib.sh"
# copy_source: the source, with modes that let anyone read it; source_files.
. "$src/release/release.sh"
# shellcheck source=tests/docs/markdown.sh
. "$src/tests/docs/markdown.sh"
# In /tmp, which nobody can reach, as it may not reach the source tree.
work=
work_folder work /tmp/guess-links.XXXXXX
{ chmod 755 "$work" && copy_source "$work"; } || bail "links: the source did not copy into $work"
printf '[MarkdownCheck]\nfilename_re=.*\\.md$\n' >"$work/linkcheckerrc"

cd "$work" || bail "links: no work folder $work"
starts=(README.md doc/*.md)
# Its home is the work folder too: Debian 12's linkchecker makes
# ~/.local/share/linkchecker there. A timeout of its own, not the helper's
# deadline: this part builds nothing, and so has no helper, and it reads
# local files alone, in seconds, which 300 s leaves ample room for.
HOME=$work timeout 300 linkchecker -f linkcheckerrc --no-status --verbose -o csv "${starts[@]}" >report.csv 2>linkchecker.err </dev/null
status=$?
# The report: a line for each link, semicolons between the fields, the
# names of which its header gives; lines that begin with # are comments.
fields=$(grep -v '^#' report.csv | head -n 1)
column() { tr ';' '\n' <<<"$fields" | grep -nx "$1" | cut -d: -f1; }
valid=$(column valid) url=$(column urlname) parent=$(column parentname) line=$(column line)
if [ -z "$valid" ] || [ -z "$url" ] || [ -z "$parent" ]; then
    cat linkchecker.err
    fail "linkchecker wrote no report"
else
    while IFS=';' read -r -a row; do
        [ -n "${row[parent - 1]}" ] || continue  # a start, not a link
        # The line is said after the name, which holds none, so that a line
        # written above the link does not rename its check.
        link="${row[url - 1]} in ${row[parent - 1]#file://"$work"/} resolves"
        if [ "${row[valid - 1]}" = True ]; then pass "$link"; else fail "$link: line ${row[line - 1]}, it does not"; fi
    done < <(grep -v '^#' report.csv | tail -n +2)
fi
# 1 is for a broken link or a warning (such as "not parseable" for each
# Markdown file, which its plugin reads all the same); more is its own fault.
if [ "$status" -gt 1 ]; then
    cat linkchecker.err
    fail "linkchecker ended with status $status"
fi

# headings FILE: the id of each of its headings, one a line, as GitHub
# makes them: lower case, every character but a letter, a digit, "_", "-"
# or a space left out, each space a "-", and "-1", "-2" on a repeat.
headings() {
    prose spans "$1" | awk -F '\t' '$3 ~ /^ ? ? ?##?#?#?#?#?([ \t]|$)/ {
        id = $3
        sub(/^ *#+[ \t]*/, "", id); sub(/[ \t]+#+[ \t]*$/, "", id); sub(/[ \t]+$/, "", id)
        id = tolower(id)
        gsub("[]!\"#$%&\047()*+,./:;<=>?@[\\\\^`{|}~]", "", id)
        gsub(/ /, "-", id)
        if (id in seen) { n = ++seen[id]; print id "-" n } else { seen[id] = 0; print id }
    }'
}

# The files a link may name: those the source holds, and their folders.
files=$(source_files | sed 's|^\./||')
folders=$(sed -n 's|/[^/]*$||p' <<<"$files" | sort -u)
found=0
while IFS=$'\t' read -r doc number target; do
    found=$((found + 1))
    # The name holds no line, so that a line added above a link renames
    # nothing; a link made twice in a doc is a check made twice.
    heading=
    [ "${target%%#*}" = "$target" ] || heading=${target#*#}
    name="$target in $doc: the file${heading:+ and its heading}"
    if ! file=$(linked_file "$doc" "$target"); then
        skip "$target in $doc" "line $number: a link out of the source, not followed"
        continue
    fi
    if ! grep -qxF -- "$file" <<<"$files" && ! grep -qxF -- "${file%/}" <<<"$folders"; then
        fail "$name: line $number, no file $file in the source"
    elif [ -z "$heading" ] || headings "$file" | grep -qxF -- "$heading"; then
        pass "$name"
    else
        fail "$name: line $number, $file has no heading #$heading"
    fi
done < <(links "${starts[@]}")
holds "links: some link found in ${starts[*]}" [ "$found" -gt 0 ]
echo "links: checked ${#starts[@]} docs, $found links in them, and what they link to"
counted links
