#!/usr/bin/env bash
# Checks what guess.exe carries besides its code:
# - its imports: the clock must be read through a 64-bit call, since the C
#   runtime's 32-bit ones (time, _time32, _ftime, _ftime32) fail from 2038 on;
# - its version resource, which Windows shows as the file's properties.
#
# usage: windows_exe.sh OBJDUMP GUESS_EXE VERSION
set -u
objdump=${1:?usage: windows_exe.sh OBJDUMP GUESS_EXE VERSION}
exe=${2:?usage: windows_exe.sh OBJDUMP GUESS_EXE VERSION}
version=${3:?usage: windows_exe.sh OBJDUMP GUESS_EXE VERSION}
passed=0
failed=0
check() {  # check NAME COMMAND...
    local name=$1
    shift
    if "$@"; then passed=$((passed + 1)); else failed=$((failed + 1)); echo "FAIL: $name"; fi
}

# One imported name a line: the rows under each "DLL Name:" heading that end in a hint and a name.
imports=$("$objdump" -p "$exe" | awk '/DLL Name:/ { in_dll = 1; next } in_dll && NF == 3 && $2 ~ /^[0-9]+$/ { print $3 }')
imports() { grep -qx "$1" <<<"$imports"; }
lacks() { ! imports "$1"; }
check "the clock is read with GetSystemTimeAsFileTime" imports GetSystemTimeAsFileTime
for call in time _time32 _ftime _ftime32; do
    check "no import of $call, a 32-bit clock" lacks "$call"
done

# The resource's strings are UTF-16: without their zero bytes, each name runs into its value.
strings=$(tr -d '\0' <"$exe")
for value in "FileVersion$version" "ProductVersion$version" "OriginalFilenameguess.exe" \
    "FileDescriptionguess, a one-shot number-guessing game" "LegalCopyrightCopyright (c) 2026 The guess developers"; do
    check "version resource: $value" grep -aqF "$value" <<<"$strings"
done

echo "windows_exe: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
