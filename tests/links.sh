#!/usr/bin/env bash
# Checks every relative link of the docs, README.md and doc/*.md, with
# linkchecker and its Markdown plugin: each must name a file of the source,
# and a file it links to is read for its own links in turn; each target is
# checked once, where it is first linked. Links out of the source are not
# followed. linkchecker, run as root, drops to nobody: it
# reads a copy of the source that anyone may read.
#
# usage: links.sh
set -u
src=$(cd "$(dirname "$0")/.." && pwd)
. "$src/tests/lib.sh"
# copy_source: the source, with modes that let anyone read it.
. "$src/release/release.sh"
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
    counted links
    exit
fi
while IFS=';' read -r -a row; do
    [ -n "${row[parent - 1]}" ] || continue  # a start, not a link
    link="${row[url - 1]} in ${row[parent - 1]#file://"$work"/}, line ${row[line - 1]}"
    if [ "${row[valid - 1]}" = True ]; then pass "$link resolves"; else fail "$link does not resolve"; fi
done < <(grep -v '^#' report.csv | tail -n +2)
# 1 is for a broken link or a warning (such as "not parseable" for each
# Markdown file, which its plugin reads all the same); more is its own fault.
[ "$status" -le 1 ] || { cat linkchecker.err; fail "linkchecker ended with status $status"; }
echo "links: checked ${#starts[@]} docs and what they link to"
counted links
