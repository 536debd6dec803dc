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
# A plan named with ARCH, as tests/plans/check-linux-ARCH, serves each part
# named so with an architecture of release/platforms where ARCH stands, and
# ARCH in its names stands for that architecture; a part's own plan, where it
# makes more (armel's tests run on two processors), comes first. A plan whose
# first line is a "#" says why the part has none: its checks are held to
# plans elsewhere.
#
#   plans.sh compare LOG PART   the part's checks in LOG against its plan: a
#                               "not ok" line for each check missing from the
#                               log or missing from the plan, and status 1
#                               where there is any; under a selection
#                               (GUESS_ONLY), only the names it selects can
#                               be missing
#   plans.sh update DIR...      the plans written anew from the logs of make
#                               check runs that have ended, each DIR a run's
#                               (build/check, build/debian-SUITE.check):
#                               every part that ran in one of them. A run with
#                               a part that did not pass is refused, and so is
#                               a part that made other checks in one run than
#                               in another, each named
set -u
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
plans=$top/tests/plans
usage="usage: plans.sh compare LOG PART | plans.sh update DIR..."

# names_in LOG: the name of each check that LOG's TAP lines report, at a
# line's start (a nested run's are not), one a line: its "#" directive, a
# skip's reason, left off; a "#" in a name is written "\#". A check that a
# selection left out is neither made nor missed. The lines that the plan's
# comparison added, after its "# plan:" line, are not the part's own.
names_in() {
    sed -n '/^# plan: /q; p' "$1" | grep -E '^(not )?ok [0-9]+( |$)' | grep -v ' # SKIP not selected' |
        sed -E 's/^(not )?ok [0-9]+( - )?//; s/ # .*//'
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

# planned FILE ARCH: the names of the plan, ARCH in each for the part's.
planned() {
    if [ -n "$2" ]; then swap ARCH "$2" <"$1"; else cat "$1"; fi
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
    local log=$1 part=$2 found file arch work faults
    found=$(plan_of "$part")
    file=${found%%$'\t'*} arch=${found#*$'\t'}
    if [ -n "$file" ] && head -n 1 "$file" | grep -q '^#'; then return 0; fi
    work=$(mktemp -d) || return 2
    if [ -n "$file" ]; then planned "$file" "$arch" >"$work/plan"; else : >"$work/plan"; fi
    names_in "$log" >"$work/made"
    # Under a selection, a check of the plan that it does not select is not
    # missed; one made is held to the whole plan, as check.mjs selects its
    # steps by more than lib.sh's rule.
    matched "$work/plan" "$work/made" >"$work/matched"
    faults=$( (awk -F '\t' '$2 == "" { print $1 }' "$work/matched" | selected_only |
        sed "s|\$|: in the plan (${file#"$top"/}), not made|"
        awk -F '\t' -v plan="${file#"$top"/}" -v part="$part" '
            $1 == "" { print $2 ": made, not in the plan (" (plan == "" ? "no plan for " part : plan) ")" }' "$work/matched") |
        LC_ALL=C sort)
    rm -rf "$work"
    [ -n "$faults" ] || return 0
    local n
    n=$(grep -cE '^(not )?ok [0-9]+( |$)' "$log")
    echo "# plan: $part: $(wc -l <<<"$faults") of its checks not as its plan says${file:+ (${file#"$top"/})}"
    while IFS= read -r fault; do
        n=$((n + 1))
        echo "not ok $n - $fault"
    done <<<"$faults"
    return 1
}

# update DIR...: the plans anew, from the runs in DIR...
update() {
    local dir file part result run status=0 work
    work=$(mktemp -d) || exit 2
    for dir in "$@"; do
        if [ ! -f "$dir/ended" ]; then
            echo "plans: no make check has ended in $dir" >&2
            status=1
            continue
        fi
        run=$(basename "$dir")
        for file in "$dir"/*.result; do
            part=$(field "$file" part)
            result=$(field "$file" result)
            # A part that failed by its plan alone, its run's status a pass
            # or a skip, is what an intended change to its checks leaves.
            [ "$result" != FAILED ] || [ "$(field "$file" plan)" = 0 ] ||
                case $(field "$file" status) in 0 | 77) result=passed ;; esac
            case $result in
            passed | skipped) ;;
            left-out) continue ;;
            # As one that it waits on failed, which is refused, or failed by
            # its plan alone.
            not-run)
                echo "plans: $dir: $part not run: its plan stays as it is" >&2
                continue
                ;;
            *)
                echo "plans: $dir: $part $result: a run whose parts did not all pass makes no plan" >&2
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
            mkdir -p "$work/$part"
            # Each name as the plan knows it where it knows it: a pass that
            # says what it measured keeps its name alone.
            local found plan_file arch
            found=$(plan_of "$part")
            plan_file=${found%%$'\t'*} arch=${found#*$'\t'}
            if [ -n "$plan_file" ] && ! head -n 1 "$plan_file" | grep -q '^#'; then
                planned "$plan_file" "$arch" >"$work/known"
            else
                : >"$work/known"
            fi
            names_in "$dir/$part.log" >"$work/made"
            matched "$work/known" "$work/made" | awk -F '\t' '$2 != "" { print ($1 == "" ? $2 : $1) }' |
                LC_ALL=C sort >"$work/$part/$run"
        done
    done
    [ "$status" -eq 0 ] || { rm -rf "$work"; exit "$status"; }

    # One list for each part, the same in every run that ran it.
    for part_dir in "$work"/*/; do
        part=$(basename "$part_dir")
        local runs
        mapfile -t runs < <(find "$part_dir" -type f | LC_ALL=C sort)
        first=${runs[0]}
        for other in "${runs[@]:1}"; do
            if ! cmp -s "$first" "$other"; then
                echo "plans: $part makes other checks in $(basename "$other") than in $(basename "$first"):" >&2
                LC_ALL=C comm -23 "$first" "$other" | sed "s|^|  only in $(basename "$first"): |" >&2
                LC_ALL=C comm -13 "$first" "$other" | sed "s|^|  only in $(basename "$other"): |" >&2
                status=1
            fi
        done
        cp "$first" "$work/$part.list"
    done
    [ "$status" -eq 0 ] || { rm -rf "$work"; exit "$status"; }

    # The parts named with an architecture, ARCH for it in their names: the
    # list most of them make is their plan, and a part that makes another
    # has its own.
    mkdir -p "$plans"
    declare -A template=()
    for list in "$work"/*.list; do
        part=$(basename "$list" .list)
        local value=${part##*-} shared
        shared=${part%-*}-ARCH
        if [ "$value" != "$part" ] && architectures | grep -qxF -- "$value"; then
            swap "$value" ARCH <"$list" | LC_ALL=C sort >"$work/$part.shared"
            template[$shared]+=" $part"
        fi
    done
    for shared in "${!template[@]}"; do
        read -r -a members <<<"${template[$shared]}"
        # The list that most of them make, where two make it at least: where
        # each makes a list of its own (the static games name the processor
        # each plays on), each keeps a plan of its own, and there is none
        # for ARCH.
        local count most
        read -r count most < <(for part in "${members[@]}"; do
            printf '%s %s\n' "$(md5sum <"$work/$part.shared" | cut -d ' ' -f 1)" "$part"
        done | sort -k1,1 -s | uniq -c -w 32 | sort -k1,1nr -s | awk 'NR == 1 { print $1, $3 }')
        if [ "${count:-0}" -lt 2 ]; then
            rm -f "$plans/$shared"
            continue
        fi
        cp "$work/$most.shared" "$work/shared"
        # Where most make none, as the release's builds, there is no plan.
        if [ -s "$work/shared" ]; then cp "$work/shared" "$plans/$shared"; else rm -f "$plans/$shared"; fi
        for part in "${members[@]}"; do
            if cmp -s "$work/$part.shared" "$work/shared"; then
                rm -f "$work/$part.list" "$plans/$part"
            fi
        done
    done
    for list in "$work"/*.list; do
        [ -f "$list" ] || continue
        part=$(basename "$list" .list)
        if [ -f "$plans/$part" ] && head -n 1 "$plans/$part" | grep -q '^#'; then continue; fi
        if [ -s "$list" ]; then cp "$list" "$plans/$part"; else rm -f "$plans/$part"; fi
    done
    rm -rf "$work"
    echo "plans: $(find "$plans" -type f | wc -l) plans in ${plans#"$top"/}, from $*"
}

case ${1:-} in
compare) [ $# -eq 3 ] || { echo "$usage" >&2; exit 2; }; compare "$2" "$3" ;;
update) [ $# -ge 2 ] || { echo "$usage" >&2; exit 2; }; shift; update "$@" ;;
*) echo "$usage" >&2; exit 2 ;;
esac
