#!/usr/bin/env bash
# Checks what guess.exe imports: its clock must be read through a 64-bit call,
# since the C runtime's 32-bit ones (time, _time32, _ftime, _ftime32) fail from
# 2038 on.
#
# usage: imports.sh OBJDUMP GUESS_EXE
set -u
objdump=${1:?usage: imports.sh OBJDUMP GUESS_EXE}
exe=${2:?usage: imports.sh OBJDUMP GUESS_EXE}

# One imported name a line: the rows under each "DLL Name:" heading that end in a hint and a name.
names=$("$objdump" -p "$exe" | awk '/DLL Name:/ { in_dll = 1; next } in_dll && NF == 3 && $2 ~ /^[0-9]+$/ { print $3 }')
failed=0
if ! grep -qx GetSystemTimeAsFileTime <<<"$names"; then
    echo "FAIL: no GetSystemTimeAsFileTime among the imports; the table was not read, or the clock is read elsewhere"
    failed=1
fi
for call in time _time32 _ftime _ftime32; do
    if grep -qx "$call" <<<"$names"; then
        echo "FAIL: imports $call, a 32-bit clock"
        failed=1
    fi
done
echo "imports: $((failed == 0)) passed, $failed failed"
[ "$failed" -eq 0 ]
