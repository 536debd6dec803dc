#!/usr/bin/env bash
# The sources' own checks, which need no build: shellcheck -x on every shell
# script of the source, each script a check, failed by each warning it
# prints; no check behind "&&" or "||" in the test scripts; and the presets
# held to release/platforms (platforms.cmake).
# Where a warning is meant, the line says why, in a shellcheck directive of
# its own; for a file whose every case of a kind is meant, the table below
# says why.
#
# usage: lint.sh
set -u
# shellcheck source=tests/harness/lib.sh
. "$(dirname "$0")/../harness/lib.sh"
cd "$(dirname "$0")/../.." || exit 2

# FILE|CODES|WHY: the warnings that FILE means every time.
meant() {
    cat <<'EOF2'
tests/roots/fresh_root.sh|SC2016,SC2317|the scripts it hands to bash -c in the root are single-quoted, to expand there; its cleanup runs from a trap
EOF2
}

# The scripts: every file named *.sh, and every other whose first line starts
# bash or sh, outside the build folders and git's.
scripts() {
    local file
    find . \( -path ./build -o -path ./.git -o -name node_modules \) -prune -o -type f -print | LC_ALL=C sort |
        while read -r file; do
            file=${file#./}
            case $file in
            *.sh) echo "$file" ;;
            *) head -n 1 "$file" 2>/dev/null | grep -qE '^#! */(usr/)?bin/(env +)?(ba)?sh( |$)' && echo "$file" ;;
            esac
        done
}

# makers FILE...: the functions that make a check, one a line: lib.sh's
# pass, fail, skip, check, holds and not_run, and every function of FILE...
# that calls one of them, or calls one that does, however deep. A list kept
# by hand misses the function added since; this one is read from the code.
# counted, which ends the report, and bail, which ends the script, end
# their caller rather than make a check of it, and a caller of theirs alone
# makes none.
makers() {
    awk -v seeds="pass fail skip check holds not_run" -v ends="counted bail" '
        # commands FN TEXT: notes each command that TEXT runs, the first
        # word of each of its pieces, as called by FN; a case pattern, the
        # name in an expansion and a single-quoted text run nothing.
        function commands(fn, text,    n, piece, i, word) {
            sub(/^[[:space:]]*[-a-zA-Z0-9_*|" .]+\)/, "", text)
            gsub(/\$\{[^}]*\}/, "", text)
            gsub(/\047[^\047]*\047/, "", text)
            gsub(/&&|\|\||\$\(|[;|&(){}`]/, "\n", text)
            n = split(text, piece, /\n/)
            for (i = 1; i <= n; i++) {
                word = piece[i]
                sub(/^[[:space:]]*/, "", word)
                while (word ~ /^(!|if|then|else|elif|do|while|until|time|[A-Za-z_][A-Za-z0-9_]*=[^[:space:]]*)([[:space:]]|$)/)
                    sub(/^[^[:space:]]*[[:space:]]*/, "", word)
                sub(/[^a-z0-9_].*/, "", word)
                if (word != "" && word != fn) calls[fn, word] = 1
            }
        }
        {
            line = $0
            if (line ~ /^[[:space:]]*#/) next
            sub(/[[:space:]]#[[:space:]].*$/, "", line)
            # A function ends at the "}" as far in as its name; the commands
            # of one defined within another are its own.
            if (depth > 0 && line ~ ("^" indent[depth] "}")) { depth--; next }
            if (match(line, /^[[:space:]]*[a-z_][a-z0-9_]*[[:space:]]*\(\)[[:space:]]*\{/)) {
                head = substr(line, 1, RLENGTH)
                name = head
                sub(/^[[:space:]]*/, "", name)
                sub(/[[:space:]]*\(.*/, "", name)
                rest = substr(line, RLENGTH + 1)
                commands(name, rest)
                if (rest !~ /}[[:space:]]*;?[[:space:]]*$/) {
                    fn[++depth] = name
                    indent[depth] = head
                    sub(/[^[:space:]].*/, "", indent[depth])
                }
                next
            }
            if (depth > 0) commands(fn[depth], line)
        }
        END {
            n = split(seeds, s, / /)
            for (i = 1; i <= n; i++) maker[s[i]] = 1
            n = split(ends, s, / /)
            for (i = 1; i <= n; i++) end[s[i]] = 1
            do {
                grew = 0
                for (key in calls) {
                    split(key, k, SUBSEP)
                    if (!(k[1] in maker) && !(k[1] in end) && (k[2] in maker)) { maker[k[1]] = 1; grew = 1 }
                }
            } while (grew)
            for (m in maker) print m
        }' "$@" | LC_ALL=C sort
}

# chained FILE: FILE:LINE: TEXT for each check that follows "&&" or "||", on
# the line or on the next after one that ends in either, as git's chain-lint
# finds a broken && chain: where the command before fails, or succeeds, the
# check is never made and says nothing, and the script passes without it.
chained() {
    awk -v checks="$chain_checks" -v file="$1" '
        BEGIN { n = split(checks, c, /[ \n]+/); for (i = 1; i <= n; i++) if (c[i] != "") is[c[i]] = 1 }
        function checked(text,    word) {
            word = text
            sub(/^[[:space:]]*(!?[[:space:]]*)/, "", word)
            sub(/[^a-z_].*/, "", word)
            return word in is
        }
        {
            text = $0
            if (text ~ /^[[:space:]]*#/) next
            sub(/[[:space:]]#[[:space:]].*$/, "", text)
            if (open && text !~ /^[[:space:]]*$/) {
                if (checked(text)) print file ":" from ": " held " " text
                open = 0
            }
            rest = text
            while (match(rest, /(&&|\|\|)/)) {
                rest = substr(rest, RSTART + RLENGTH)
                if (checked(rest)) { print file ":" FNR ": " text; break }
            }
            if (text ~ /(&&|\|\|)[[:space:]]*$/) { open = 1; from = FNR; held = text }
        }' "$1"
}

command -v shellcheck >/dev/null || bail "lint.sh: no shellcheck (Debian package shellcheck)"
echo "# lint: $(shellcheck --version | sed -n 's/^version: /shellcheck /p')"
linted=0
while read -r script; do
    linted=$((linted + 1))
    codes=$(meant | awk -F'|' -v f="$script" '$1 == f { print $2 }')
    why=$(meant | awk -F'|' -v f="$script" '$1 == f { print $3 }')
    # gcc's format: FILE:LINE:COLUMN: LEVEL: MESSAGE [CODE], a warning a line.
    found=$(shellcheck -x -P SCRIPTDIR -f gcc ${codes:+-e "$codes"} "$script" 2>&1)
    status=$?
    name="shellcheck $script${codes:+, less $codes: $why}"
    if [ "$status" -eq 0 ] && [ -z "$found" ]; then
        pass "$name"
    else
        while IFS= read -r line; do fail "$name: $line"; done <<<"${found:-status $status and no warning}"
    fi
done < <(scripts)
if [ "$linted" -eq 0 ]; then fail "shellcheck: no shell script found in the source"; fi

# No check that can vanish: each test script's checks after "&&" or "||",
# of every function that makes one, as the scripts define them.
mapfile -t test_scripts < <(scripts | grep '^tests/.*\.sh$')
chain_checks=$(makers "${test_scripts[@]}")
for known in check holds not_run; do
    if ! grep -qx "$known" <<<"$chain_checks"; then fail "the functions that make a check: lib.sh's $known not among them"; fi
done
echo "# lint: the functions that make a check: $(tr '\n' ' ' <<<"$chain_checks")"
tested=0
for script in "${test_scripts[@]}"; do
    tested=$((tested + 1))
    found=$(chained "$script")
    if [ -z "$found" ]; then
        pass "no check behind && or || in $script"
    else
        while IFS= read -r line; do
            fail "no check behind && or || in $script: one made only as the command before it ends, $line"
        done <<<"$found"
    fi
done
if [ "$tested" -eq 0 ]; then fail "no test script under tests/ to read for checks behind && or ||"; fi

# The presets against their list, which CMake alone can read.
if found=$(cmake -DTOP="$PWD" -P tests/lint/platforms.cmake 2>&1); then
    pass "the presets are release/platforms' platforms, each built and tested as it says"
else
    fail "the presets against release/platforms: $found"
fi
counted lint
