#!/usr/bin/env bash
# The sources' own checks, which need no build: shellcheck -x on every shell
# script of the source, each script a check, failed by each warning it
# prints; and the presets held to release/platforms (platforms.cmake).
# Where a warning is meant, the line says why, in a shellcheck directive of
# its own; for a file whose every case of a kind is meant, the table below
# says why.
#
# usage: lint.sh
set -u
. "$(dirname "$0")/lib.sh"
cd "$(dirname "$0")/.." || exit 2

# FILE|CODES|WHY: the warnings that FILE means every time.
meant() {
    cat <<'EOF2'
tests/fresh_root.sh|SC2016,SC2317|the scripts it hands to bash -c in the root are single-quoted, to expand there; its cleanup runs from a trap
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

command -v shellcheck >/dev/null || { echo "lint.sh: no shellcheck (Debian package shellcheck)" >&2; exit 2; }
echo "# lint: $(shellcheck --version | sed -n 's/^version: /shellcheck /p')"
while read -r script; do
    codes=$(meant | awk -F'|' -v f="$script" '$1 == f { print $2 }')
    why=$(meant | awk -F'|' -v f="$script" '$1 == f { print $3 }')
    # gcc's format: FILE:LINE:COLUMN: LEVEL: MESSAGE [CODE], a warning a line.
    found=$(shellcheck -x -P SCRIPTDIR -f gcc ${codes:+-e "$codes"} "$script" 2>&1)
    status=$?
    if [ "$status" -eq 0 ] && [ -z "$found" ]; then
        pass "shellcheck $script${codes:+, less $codes: $why}"
    else
        while IFS= read -r line; do fail "shellcheck: $line"; done <<<"${found:-status $status and no warning}"
    fi
done < <(scripts)

# The presets against their list, which CMake alone can read.
if found=$(cmake -DTOP="$PWD" -P tests/platforms.cmake 2>&1); then
    pass "the presets are release/platforms' platforms, each built and tested as it says"
else
    fail "the presets against release/platforms: $found"
fi
counted lint
