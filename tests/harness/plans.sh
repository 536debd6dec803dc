#!/usr/bin/env bash
# The plans of make check's parts: for each part, the names of the checks it
# must make, kept in the tree (tests/plans/PART), one a line, sorted, a name
# made twice there twice. A check that is added or dropped then shows in the
# diff of the commit that does it; a plan worked out from the tables as they
# run could not show it, as an emptied table would empty its plan too.
#
# A check's line matches the longest name of the plan that is the line's
# name, or the start of it followed by ": ", what the check measured: a
# failure says what it found after its name, and so does a pass that says
# what it measured ("constant memory: 1984 KiB ..."). A skip is a check made,
# under its own name.
#
# A script that several parts run (tests/play/play.sh, tests/unit/unit.sh)
# has a plan of its own, named as the script without its .sh
# (tests/plans/play), and a part's plan takes it with a line "@play", once
# for each time the part runs the script (armel's tests run on two
# processors), and says only what differs there: "@unit - NAME # WHY" for a
# check of the script's that the part leaves out, and why, and "@unit +
# NAME" for one it adds. Its other lines are its own checks. A check's
# script is the one that ctest's command for its test runs.
#
# A plan named with ARCH, as tests/plans/check-installed-ARCH, serves each
# part named so with an architecture of release/platforms where ARCH
# stands, and ARCH in its names stands for that architecture; a part's own
# plan comes first. A plan whose first line is a "#" says why the part has
# none: its checks are held to plans elsewhere.
#
#   plans.sh compare LOG PART   the part's checks in LOG against its plan: a
#                               "not ok" line for each check missing from the
#                               log or missing from the plan, and status 1
#                               where there is any; under a selection
#                               (GUESS_ONLY), only the names it selects can
#                               be missing
#   plans.sh update DIR...      the plans written anew from the newest result
#                               of each part in the runs in DIR... (make
#                               check's build/check, CI's roots'
#                               build/debian-SUITE.check, which count
#                               together, the parts run by themselves in
#                               build/alone): each part's plan, and the plan
#                               of each script it runs, the same from every
#                               part that ran it. A part that did not pass
#                               (but for its plan alone) or ran a selection
#                               is refused, and so is a script that made
#                               other checks in one part than in another,
#                               each named
set -u
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
plans=$top/tests/plans
usage="usage: plans.sh compare LOG PART | plans.sh update DIR..."

# names_in LOG: the name of each check that LOG's TAP lines report, at a
# line's start (a nested run's are not), one a line, after the script that
# made it and a tab: within ctest's copy of a test's output (ctest.sh), the
# script its command runs, without its .sh (play, unit), else nothing, the
# part's own.
# Its "#" directive, a skip's reason, is left off; a "#" in a name is
# written "\#". A check that a selection left out is neither made nor
# missed. The lines that the plan's comparison added, after its "# plan:"
# line, are not the part's own.
names_in() {
    sed -n '/^# plan: /q; p' "$1" | awk '
        /^Command: "/ {
            split($0, q, "\"")
            script = q[2]
            if (script ~ /(^|\/)(ba)?sh$/) script = q[4]
            sub(/.*\//, "", script)
            sub(/\.sh$/, "", script)
            next
        }
        /^<end of output>$/ { script = ""; next }
        /^(not )?ok [0-9]+( |$)/ && !/ # SKIP not selected/ {
            name = $0
            sub(/^(not )?ok [0-9]+( - )?/, "", name)
            sub(/ # .*/, "", name)
            print script "\t" name
        }'
}

# selected_only: the names read that GUESS_ONLY selects, as lib.sh's selected
# reads it.
selected_only() {
    local name
    while IFS= read -r name; do
        # shellcheck disable=SC2053  # a glob, on purpose
        if [ -z "${GUESS_ONLY:-}" ] || [[ $name == $GUESS_ONLY || $name == $GUESS_ONLY:\ * ]]; then
            printf '%s\n' "$name"
        fi
    done
}

# field FILE KEY: the value of KEY in a part's result file (part.sh).
field() { sed -n "s/^$2=//p" "$1" | head -n 1; }

# architectures: every architecture that release/platforms names, its
# processors' and Debian's.
architectures() {
    awk '!/^#/ && NF { print $1; if ($2 != "-") print $2 }' "$top/release/platforms" | sort -u
}

# plan_of PART: the path of PART's plan, and after a tab the architecture
# that its ARCH stands for; nothing where the part has none.
plan_of() {
    local file pattern prefix suffix value
    if [ -f "$plans/$1" ]; then
        printf '%s\t\n' "$plans/$1"
        return
    fi
    for file in "$plans"/*ARCH*; do
        [ -f "$file" ] || continue
        pattern=${file##*/}
        prefix=${pattern%%ARCH*}
        suffix=${pattern#*ARCH}
        [[ $1 == "$prefix"*"$suffix" ]] || continue
        value=${1#"$prefix"}
        value=${value%"$suffix"}
        if architectures | grep -qxF -- "$value"; then
            printf '%s\t%s\n' "$file" "$value"
            return
        fi
    done
}

# swap FROM TO: the lines read, each FROM in them that stands as a word of
# its own (no letter or digit beside it) written TO.
swap() {
    awk -v from="$1" -v to="$2" '{
        out = ""
        while (match($0, "(^|[^A-Za-z0-9])" from "([^A-Za-z0-9]|$)")) {
            piece = substr($0, RSTART, RLENGTH)
            sub(from, to, piece)
            out = out substr($0, 1, RSTART - 1) piece
            $0 = substr($0, RSTART + RLENGTH)
        }
        print out $0
    }'
}

# planned FILE ARCH: the lines of the plan, ARCH in each for the part's.
planned() {
    if [ -n "$2" ]; then swap ARCH "$2" <"$1"; else cat "$1"; fi
}

# no_plan FILE: true where FILE is a plan whose first line, a "#", says
# that the part's checks are held to plans elsewhere.
no_plan() { head -n 1 "$1" | grep -q '^#'; }

# parsed FILE ARCH DIR: the plan's lines, in DIR: own, the part's own
# names; scripts, each SCRIPT of an "@SCRIPT" line, as often as it stands;
# leave, "SCRIPT\tNAME\tWHY" for each "@SCRIPT - NAME # WHY"; add,
# "SCRIPT\tNAME" for each "@SCRIPT + NAME". Status 2, and the fault on
# standard error, for a line that is none of these or names a script that
# has no plan.
parsed() {
    local file=$1 arch=$2 d=$3 line script rest
    local f
    for f in own scripts leave add; do : >"$d/$f"; done
    [ -f "$file" ] || return 0
    while IFS= read -r line; do
        if [[ $line != @* ]]; then
            printf '%s\n' "$line" >>"$d/own"
            continue
        fi
        script=${line%% *} script=${script#@} rest=${line#"@$script"}
        if [ ! -f "$plans/$script" ]; then
            echo "plans: ${file#"$top"/}: $line: no plan tests/plans/$script" >&2
            return 2
        fi
        case $rest in
        '') echo "$script" >>"$d/scripts" ;;
        ' - '*' # '?*)
            rest=${rest#' - '}
            printf '%s\t%s\t%s\n' "$script" "${rest%% # *}" "${rest#* # }" >>"$d/leave"
            ;;
        ' + '?*) printf '%s\t%s\n' "$script" "${rest#' + '}" >>"$d/add" ;;
        *)
            echo "plans: ${file#"$top"/}: $line: not @SCRIPT, @SCRIPT - NAME # WHY or @SCRIPT + NAME" >&2
            return 2
            ;;
        esac
    done < <(planned "$file" "$arch")
}

# expected D SCRIPT: what a part whose plan parsed leaves in D expects of
# one run of SCRIPT: the script's plan, less what the part leaves out, with
# what it adds.
expected() {
    awk -F '\t' -v s="$2" '
        FILENAME == ARGV[1] { if ($1 == s) left[$2]++; next }
        FILENAME == ARGV[2] { if ($1 == s) print $2; next }
        left[$0] > 0 { left[$0]--; next }
        { print }' "$1/leave" "$1/add" "$plans/$2"
}

# expanded FILE ARCH DIR: each check of the plan, a line "NAME\tSOURCE":
# the part's own names, SOURCE the plan itself, and for each "@SCRIPT"
# line what it expects of the script, SOURCE the script's plan.
expanded() {
    local d=$3 script
    parsed "$1" "$2" "$d" || return
    sed "s|\$|	${1#"$top"/}|" "$d/own"
    while IFS= read -r script; do
        expected "$d" "$script" | sed "s|\$|	tests/plans/$script|"
    done <"$d/scripts"
}

# matched PLAN MADE: for each name of MADE, a line "KEY\tNAME": KEY the
# longest name of PLAN that is the name or its start before a ": ", each of
# PLAN's names taken as often as the plan holds it, and "" where none is
# left; then a line "KEY\t" for each name of the plan that none took.
matched() {
    awk -F '\t' '
        FILENAME == ARGV[1] { count[$0]++; next }
        {
            key = ""
            if (count[$0] > 0) key = $0
            for (i = length($0) - 1; key == "" && i > 0; i--)
                if (substr($0, i, 2) == ": " && count[substr($0, 1, i - 1)] > 0) key = substr($0, 1, i - 1)
            if (key != "") count[key]--
            print key "\t" $0
        }
        END { for (key in count) for (i = 0; i < count[key]; i++) print key "\t" }' "$1" "$2"
}

# compare LOG PART: the "not ok" lines of the part's faults against its plan,
# numbered on from the log's own; status 1 where there is one.
compare() {
    local log=$1 part=$2 found file arch work faults rel
    found=$(plan_of "$part")
    file=${found%%$'\t'*} arch=${found#*$'\t'}
    if [ -n "$file" ] && no_plan "$file"; then return 0; fi
    work=$(mktemp -d) || return 2
    rel=${file#"$top"/}
    if [ -n "$file" ]; then
        expanded "$file" "$arch" "$work" >"$work/expanded" || { rm -rf "$work"; return 2; }
    else
        : >"$work/expanded"
    fi
    cut -f 1 "$work/expanded" >"$work/plan"
    names_in "$log" | cut -f 2- >"$work/made"
    # Under a selection, a check of the plan that it does not select is not
    # missed; one made is held to the whole plan.
    matched "$work/plan" "$work/made" >"$work/matched"
    faults=$( (awk -F '\t' '$2 == "" { print $1 }' "$work/matched" | selected_only |
        awk -F '\t' -v own="$rel" '
            FILENAME == ARGV[1] { source[$1] = $2; next }
            { s = source[$0]; print $0 ": in the plan (" (s == own ? own : s ", which " own " takes") "), not made" }' \
            "$work/expanded" -
        awk -F '\t' -v plan="$rel" -v part="$part" '
            $1 == "" { print $2 ": made, not in the plan (" (plan == "" ? "no plan for " part : plan) ")" }' "$work/matched") |
        LC_ALL=C sort)
    rm -rf "$work"
    [ -n "$faults" ] || return 0
    local n
    n=$(grep -cE '^(not )?ok [0-9]+( |$)' "$log")
    echo "# plan: $part: $(wc -l <<<"$faults") of its checks not as its plan says${file:+ ($rel)}"
    while IFS= read -r fault; do
        n=$((n + 1))
        echo "not ok $n - $fault"
    done <<<"$faults"
    return 1
}

# newest DIR...: the results that make plans reads, a path a line: for each
# part, its newest, by when it started, among the runs in DIR...; where
# that is one of CI's roots' (a DIR named debian-SUITE.check), each root's.
# A make check that has not ended is refused.
newest() {
    local dir file started
    for dir in "$@"; do
        if [ -f "$dir/parts" ] && [ ! -f "$dir/ended" ]; then
            echo "plans: no make check has ended in $dir" >&2
            return 1
        fi
        for file in "$dir"/*.result; do
            [ -f "$file" ] || continue
            started=$(field "$file" started)
            if ! [[ $started =~ ^[0-9.]+$ ]]; then started=0; fi
            printf '%s\t%s\t%s\n' "$(field "$file" part)" "$started" "$file"
        done
    done | awk -F '\t' '
        { n++; part[n] = $1; at[n] = $2; file[n] = $3
          ci[n] = file[n] ~ /(^|\/)debian-[^\/]*\.check\/[^\/]*$/
          if (!($1 in best) || $2 + 0 > at[best[$1]] + 0) best[$1] = n }
        END { for (i = 1; i <= n; i++) { b = best[part[i]]; if (i == b || (ci[b] && ci[i])) print file[i] } }' |
        LC_ALL=C sort
}

# update DIR...: the plans anew, from the newest result of each part in
# the runs in DIR...
update() {
    local file part result status=0 work found plan_file arch
    work=$(mktemp -d) || exit 2
    mkdir -p "$work/parts" "$work/scripts"
    newest "$@" >"$work/results" || { rm -rf "$work"; exit 1; }
    while IFS= read -r file; do
        local dir=${file%/*}
        part=$(field "$file" part)
        result=$(field "$file" result)
        # A part that failed by its plan alone, its run's status a pass or
        # a skip, is what an intended change to its checks leaves.
        local by_plan=0
        if [ "$result" = failed ] && [ "$(field "$file" plan)" != 0 ]; then
            case $(field "$file" status) in 0 | 77) result=passed by_plan=1 ;; esac
        fi
        case $result in
        passed | skipped) ;;
        left-out) continue ;;
        not-run)
            echo "plans: $dir: $part not run: its plan stays as it is" >&2
            continue
            ;;
        *)
            echo "plans: $dir: $part $result: a part that did not pass makes no plan" >&2
            status=1
            continue
            ;;
        esac
        [ -f "$dir/$part.log" ] || continue
        if sed -n '/^# plan: /q; p' "$dir/$part.log" | grep -q '^ok [0-9].* # SKIP not selected'; then
            echo "plans: $dir: $part ran a selection (GUESS_ONLY): it makes no plan" >&2
            status=1
            continue
        fi
        found=$(plan_of "$part")
        plan_file=${found%%$'\t'*} arch=${found#*$'\t'}
        [ -n "$plan_file" ] || plan_file=$plans/$part
        if [ -f "$plan_file" ] && no_plan "$plan_file"; then continue; fi
        update_part "$dir/$part.log" "$part" "$plan_file" "$arch" "$work" \
            "$(field "$file" started) $by_plan" || status=1
    done <"$work/results"
    [ "$status" -eq 0 ] || { rm -rf "$work"; exit "$status"; }

    # A script's plan, as each part that ran it makes it, the same in all
    # that count.
    local script first other
    for dir in "$work/scripts"/*/; do
        [ -d "$dir" ] || continue
        script=$(basename "$dir")
        first=
        for other in $(counted_since "$dir"); do
            if [ -z "$first" ]; then first=$other; continue; fi
            cmp -s "$first" "$other" && continue
            echo "plans: $script makes other checks in $(basename "$other") than in $(basename "$first")" \
                "(a part's own difference goes in its plan: @$script - NAME # WHY, @$script + NAME):" >&2
            LC_ALL=C comm -23 "$first" "$other" | sed "s|^|  only in $(basename "$first"): |" >&2
            LC_ALL=C comm -13 "$first" "$other" | sed "s|^|  only in $(basename "$other"): |" >&2
            status=1
        done
        [ -z "$first" ] || cp "$first" "$work/scripts/$script.plan"
    done
    # A plan that serves parts named with ARCH, the same from each of them
    # that count.
    for dir in "$work/parts"/*/; do
        [ -d "$dir" ] || continue
        first=
        for other in $(counted_since "$dir"); do
            if [ -z "$first" ]; then first=$other; continue; fi
            cmp -s "$first" "$other" && continue
            echo "plans: $(basename "$other") and $(basename "$first") make other checks, and share $(basename "$dir")" >&2
            status=1
        done
    done
    [ "$status" -eq 0 ] || { rm -rf "$work"; exit "$status"; }
    for file in "$work/scripts"/*.plan; do
        [ -f "$file" ] || continue
        cp "$file" "$plans/$(basename "$file" .plan)"
    done
    for dir in "$work/parts"/*/; do
        [ -d "$dir" ] || continue
        first=$(counted_since "$dir" | head -n 1)
        [ -n "$first" ] || continue
        if [ -s "$first" ]; then cp "$first" "$plans/$(basename "$dir")"; else rm -f "$plans/$(basename "$dir")"; fi
    done
    rm -rf "$work"
    echo "plans: $(find "$plans" -type f | wc -l) plans in ${plans#"$top"/}, from $*"
}

# counted_since DIR: of the lists in DIR, one for each part, each beside
# its META (when the part started, and 1 where it failed by its plan), those
# that count: a list that passed before the first part failed by its plan
# is older than the change, and where none failed by its plan, the plan is
# as they all had it, and none counts.
counted_since() {
    local first
    first=$(cat "$1"/*.meta 2>/dev/null | awk '$2 == 1 && (min == "" || $1 + 0 < min + 0) { min = $1 } END { print min }')
    [ -n "$first" ] || return 0
    for meta in "$1"/*.meta; do
        read -r started _ <"$meta"
        if awk -v a="$started" -v b="$first" 'BEGIN { exit !(a + 0 >= b + 0) }'; then echo "${meta%.meta}"; fi
    done
}

# update_part LOG PART PLAN ARCH WORK META: the part's plan anew from its log,
# in WORK/parts/PLAN/PART, and each script's that it runs as it implies it,
# in WORK/scripts/SCRIPT/PART.
update_part() {
    local log=$1 part=$2 plan_file=$3 arch=$4 work=$5 meta=$6 d script k
    d=$work/$part
    mkdir -p "$d"
    parsed "$plan_file" "$arch" "$d" || return 1
    local -A count=()
    while IFS= read -r script; do count[$script]=$((${count[$script]:-0} + 1)); done <"$d/scripts"
    names_in "$log" >"$d/made"
    # A run that made no check at all has tested nothing: it is no account
    # of the part's checks, even where it says it passed.
    if [ ! -s "$d/made" ] && { [ -s "$d/own" ] || [ -s "$d/scripts" ]; }; then
        echo "plans: $part made no check in $log: it makes no plan" >&2
        return 1
    fi
    # The part's own checks: those of no script that its plan takes.
    awk -F '\t' 'FILENAME == ARGV[1] { taken[$0] = 1; next } !($1 in taken) { print $2 }' \
        "$d/scripts" "$d/made" >"$d/own.made"
    matched "$d/own" "$d/own.made" | awk -F '\t' '$2 != "" { print ($1 == "" ? $2 : $1) }' |
        LC_ALL=C sort >"$d/own.new"
    : >"$d/head"
    for script in $(printf '%s\n' "${!count[@]}" | LC_ALL=C sort); do
        k=${count[$script]}
        # What the part expects of the script, once: the script's plan,
        # less what it leaves out, with what it adds; a name as it knows it.
        expected "$d" "$script" >"$d/expect.1"
        for ((i = 0; i < k; i++)); do cat "$d/expect.1"; done >"$d/expect"
        awk -F '\t' -v s="$script" '$1 == s { print $2 }' "$d/made" >"$d/script.made"
        matched "$d/expect" "$d/script.made" | awk -F '\t' '$2 != "" { print ($1 == "" ? $2 : $1) }' |
            LC_ALL=C sort | uniq -c >"$d/counts"
        # Each name as often in each of the part's runs of the script.
        if ! awk -v k="$k" '$1 % k { sub(/^ *[0-9]+ /, ""); print; bad = 1 } END { exit bad }' "$d/counts" >"$d/odd"; then
            sed "s|^|plans: $part runs $script $k times, and made this a number of times that is no multiple: |" "$d/odd" >&2
            return 1
        fi
        awk -v k="$k" '{ n = $1 / k; sub(/^ *[0-9]+ /, ""); for (i = 0; i < n; i++) print }' "$d/counts" >"$d/once"
        # Its differences that still hold: an addition still made, a name
        # left out still not made; the script's plan is what it made
        # without them.
        awk -F '\t' -v s="$script" 'FILENAME == ARGV[1] { made[$0]++; next }
            $1 == s && made[$2] > 0 { made[$2]--; print }' "$d/once" "$d/add" >"$d/add.$script"
        awk -F '\t' -v s="$script" 'FILENAME == ARGV[1] { made[$0]++; next }
            $1 == s && made[$2] > 0 { made[$2]--; next } $1 == s { print }' "$d/once" "$d/leave" >"$d/leave.$script"
        mkdir -p "$work/scripts/$script"
        awk -F '\t' 'FILENAME == ARGV[1] { added[$2]++; next } FILENAME == ARGV[2] { print $2; next }
            added[$0] > 0 { added[$0]--; next } { print }' "$d/add.$script" "$d/leave.$script" "$d/once" |
            LC_ALL=C sort >"$work/scripts/$script/$part"
        echo "$meta" >"$work/scripts/$script/$part.meta"
        {
            for ((i = 0; i < k; i++)); do echo "@$script"; done
            LC_ALL=C sort -t "$(printf '\t')" -k2 "$d/leave.$script" | awk -F '\t' '{ print "@" $1 " - " $2 " # " $3 }'
            LC_ALL=C sort -t "$(printf '\t')" -k2 "$d/add.$script" | awk -F '\t' '{ print "@" $1 " + " $2 }'
        } >>"$d/head"
    done
    mkdir -p "$work/parts/$(basename "$plan_file")"
    echo "$meta" >"$work/parts/$(basename "$plan_file")/$part.meta"
    if [ -n "$arch" ]; then
        cat "$d/head" "$d/own.new" | swap "$arch" ARCH >"$work/parts/$(basename "$plan_file")/$part"
    else
        cat "$d/head" "$d/own.new" >"$work/parts/$(basename "$plan_file")/$part"
    fi
}

case ${1:-} in
compare) [ $# -eq 3 ] || { echo "$usage" >&2; exit 2; }; compare "$2" "$3" ;;
update) [ $# -ge 2 ] || { echo "$usage" >&2; exit 2; }; shift; update "$@" ;;
*) echo "$usage" >&2; exit 2 ;;
esac
