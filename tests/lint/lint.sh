#!/usr/bin/env bash
# The sources' own checks, which need no build: shellcheck -x on every shell
# script of the source, each script a check, failed by each warning it
# prints; no check behind "&&" or "||" in the test scripts, read from the
# syntax tree that shfmt parses each into (chains.mjs); and the presets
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

command -v shellcheck >/dev/null || bail "lint.sh: no shellcheck (Debian package shellcheck)"
command -v shfmt >/dev/null || bail "lint.sh: no shfmt (Debian package shfmt)"
command -v node >/dev/null || bail "lint.sh: no node (Debian package nodejs)"
echo "# lint: $(shellcheck --version | sed -n 's/^version: /shellcheck /p'), shfmt $(shfmt --version), node $(node --version)"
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

# No check that can vanish: in each test script, no call of a function
# that makes a check behind "&&" or "||", where the command before it
# fails, or succeeds, and the check is never made and says nothing, and the
# script passes without it, as git's chain-lint finds a broken && chain.
# bash's own grammar finds it in whatever form it is written: a block, a
# subshell, a $(...), a line's continuation. The functions that make a
# check are lib.sh's and those that call one, however deep, read from the
# same trees, since a list kept by hand misses the function added since.
mapfile -t test_scripts < <(scripts | grep '^tests/.*\.sh$')
report=$(node tests/lint/chains.mjs "${test_scripts[@]}" 2>&1)
status=$?
# field KIND N: the Nth field of each line of the report of KIND.
field() { awk -F '\t' -v kind="$1" -v n="$2" '$1 == kind { print $n }' <<<"$report"; }
chain_checks=$(field maker 2)
for known in check holds not_run; do
    if ! grep -qx "$known" <<<"$chain_checks"; then fail "the functions that make a check: lib.sh's $known not among them"; fi
done
echo "# lint: the functions that make a check: $(tr '\n' ' ' <<<"$chain_checks")"
tested=0
for script in "${test_scripts[@]}"; do
    tested=$((tested + 1))
    name="no check behind && or || in $script"
    unparsed=$(awk -F '\t' -v f="$script" '$1 == "unparsed" && $2 == f { print $3 }' <<<"$report")
    found=$(awk -F '\t' -v f="$script" '$1 == "chained" && $2 == f { print f ":" $3 ": " $4 }' <<<"$report")
    if [ "$status" -ne 0 ]; then
        fail "$name: chains.mjs ended with status $status: $(tail -n 3 <<<"$report" | tr '\n' ' ')"
    elif [ -n "$unparsed" ]; then
        fail "$name: shfmt cannot parse it: $unparsed"
    elif ! field parsed 2 | grep -qxF "$script"; then
        fail "$name: chains.mjs did not read it"
    elif [ -z "$found" ]; then
        pass "$name"
    else
        while IFS= read -r line; do
            fail "$name: one made only as the command before it ends, $line"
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
