#!/usr/bin/env bash
# Checks the calls that a 32-bit Linux guess makes of the C library: the
# clock must be read, and the input stepped back on, through glibc's 64-bit
# calls (__time64, lseek64). The 32-bit time() wraps in 2038 and lseek()
# fails past 2 GiB. This holds for every date, also where the end-to-end
# tests cannot set the clock that far.
#
# usage: linux_exe.sh READELF GUESS
set -u
usage="usage: linux_exe.sh READELF GUESS"
readelf=${1:?$usage}
exe=${2:?$usage}
# shellcheck source=tests/harness/lib.sh
. "$(dirname "$0")/../harness/lib.sh"

# The undefined dynamic symbols, one a line, without their versions.
calls=$("$readelf" --dyn-syms -W "$exe" | awk '$7 == "UND" && NF >= 8 { sub(/@.*/, "", $8); print $8 }')
calls() { grep -qx "$1" <<<"$calls"; }
lacks() { ! calls "$1"; }
# An empty list would let every "lacks" below pass.
holds "calls read from the game (read, write)" eval 'calls read && calls write'
holds "the clock is read with __time64" calls __time64
for call in time clock_gettime gettimeofday ftime; do
    holds "no call of $call, a 32-bit clock" lacks "$call"
done
holds "the step back is a 64-bit seek, lseek64" calls lseek64
holds "no call of lseek, a 32-bit seek" lacks lseek

counted linux_exe
