#!/usr/bin/env bash
# Unpacks the release packages and plays a game from each: the .deb's guess with
# the clock fixed by libfaketime, the .zip's guess.exe under Wine.
#
# usage: packages.sh DEB ZIP
set -u
. "$(dirname "$0")/faketime.sh"
deb=$(realpath "${1:?usage: packages.sh DEB ZIP}")
zip=$(realpath "${2:?usage: packages.sh DEB ZIP}")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
passed=0
failed=0
check() {  # check NAME WANT GOT
    if [ "$2" = "$3" ]; then passed=$((passed + 1)); else failed=$((failed + 1)); echo "FAIL: $1: got '$3', want '$2'"; fi
}
target_of() {
    local state=$(( ($1 % 4294967296 * 214013 + 2531011) % 4294967296 ))
    echo $(( ((state >> 16) & 0x7FFF) % 10 ))
}

dpkg-deb -x "$deb" "$work/deb"
check ".deb holds the game, its manual page, copyright and changelog" \
    "./usr/games/guess ./usr/share/doc/guess/changelog.gz ./usr/share/doc/guess/copyright ./usr/share/man/man6/guess.6.gz" \
    "$(cd "$work/deb" && find . -type f | sort | tr '\n' ' ' | sed 's/ $//')"
game=$work/deb/usr/games/guess
# Built with Debian's hardening flags: a position-independent game, its stack
# protected, its relocations read-only and bound at start. The one libc call
# that glibc could check, read, fills a buffer whose size the compiler cannot
# see at the call, and Debian 12's flags have no branch protection yet: those
# two are left out.
check ".deb's guess hardened as Debian builds" "" \
    "$(hardening-check --nofortify --nocfprotection --quiet "$game" 2>&1)"
faketime_lib=$(faketime_for "$game")
check ".deb's guess, the target" "Richtig" \
    "$(echo 7 | TZ=UTC FAKETIME="1970-01-01 00:00:12" LD_PRELOAD="$faketime_lib" "$game")"
check ".deb's guess, another digit" "Falsch" \
    "$(echo 7 | TZ=UTC FAKETIME="1970-01-01 00:00:20" LD_PRELOAD="$faketime_lib" "$game")"

mkdir "$work/zip"
(cd "$work/zip" && cmake -E tar xf "$zip")
exe=$(find "$work/zip" -name guess.exe)
check ".zip holds guess.exe, README.txt and LICENSE.txt" "LICENSE.txt README.txt guess.exe" \
    "$(find "$work/zip" -type f -printf '%f\n' | sort | tr '\n' ' ' | sed 's/ $//')"
for text in README.txt LICENSE.txt; do
    file=$(find "$work/zip" -name "$text")
    check ".zip's $text, every line ended in CR LF" "$(wc -l <"$file")" "$(grep -c $'\r$' "$file")"
done
check ".zip's guess.exe, no number" "$(printf 'Falsch\r\n' | od -An -c)" "$(echo abc | wine "$exe" | od -An -c)"
for ((tries = 0; tries < 10; tries++)); do
    s0=$(date +%s)
    out=$(target_of "$s0" | wine "$exe" | od -An -c)
    [ "$s0" = "$(date +%s)" ] && break
done
check ".zip's guess.exe, the target" "$(printf 'Richtig\r\n' | od -An -c)" "$out"

echo "packages: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
