#!/usr/bin/env bash
# Checks what guess.exe carries besides its code:
# - its imports: the clock must be read through a 64-bit call, since the C
#   runtime's 32-bit ones (time, _time32, _ftime, _ftime32) fail from 2038 on,
#   and the input stepped back on with a 64-bit seek;
# - the flags that tell Windows how to load it;
# - its version resource, which Windows shows as the file's properties.
#
# usage: windows_exe.sh OBJDUMP WINDRES GUESS_EXE VERSION
set -u
usage="usage: windows_exe.sh OBJDUMP WINDRES GUESS_EXE VERSION"
objdump=${1:?$usage}
windres=${2:?$usage}
exe=${3:?$usage}
version=${4:?$usage}
# shellcheck source=tests/harness/lib.sh
. "$(dirname "$0")/../harness/lib.sh"

# One imported name a line: the rows under each "DLL Name:" heading, up to the
# blank line that ends it, that end in a hint and a name. objdump has written
# the row as "vma hint name" and, since 2.42 or so, as "vma <none> hint name"
# with the hint in hex: only the last two fields are read.
imports=$("$objdump" -p "$exe" | awk '
    /DLL Name:/ { in_dll = 1; next }
    /^[[:space:]]*$/ { in_dll = 0 }
    in_dll && NF >= 3 && $(NF - 1) ~ /^[0-9a-fA-F]+$/ && $NF ~ /^[A-Za-z_][A-Za-z0-9_@]*$/ { print $NF }')
imports() { grep -qx "$1" <<<"$imports"; }
lacks() { ! imports "$1"; }
# An empty list would let every "lacks" below pass: the calls that the game
# makes of each library must be found first.
holds "imports read from guess.exe (KERNEL32: GetFileType)" imports GetFileType
holds "imports read from guess.exe (msvcrt: _read)" imports _read
holds "the clock is read with GetSystemTimeAsFileTime" imports GetSystemTimeAsFileTime
for call in time _time32 _ftime _ftime32; do
    holds "no import of $call, a 32-bit clock" lacks "$call"
done
# The step back over what was read past the number seeks in 64 bits: msvcrt's
# _lseek takes a 32-bit offset and fails once the position passes 4 GiB.
holds "the step back is a 64-bit seek, _lseeki64" imports _lseeki64
holds "no import of _lseek, a 32-bit seek" lacks _lseek

# How Windows is to load it: anywhere in memory (ASLR), with no code run from
# data pages, and as a console program that needs none of the shims Windows
# keeps for programs that predate Terminal Server.
characteristics=$("$objdump" -p "$exe" | awk '/^DllCharacteristics/ { on = 1; next } on && /^\t\t/ { print $1; next } { on = 0 }')
for flag in DYNAMIC_BASE NX_COMPAT TERMINAL_SERVICE_AWARE; do
    holds "loaded with $flag" grep -qx "$flag" <<<"$characteristics"
done

# The version resource, read back as a resource script, must be this one as a
# whole: the numeric versions X,Y,Z,0 for the changelog's X.Y.Z, no flags (windres
# leaves out FILEFLAGS when it is 0; a debug build would show 0x1), every
# string, and a Translation that names the string table's own language and code
# page (040904B0: 0x409, 1200), without which Explorer shows no details.
IFS=. read -r major minor patch <<<"$version"
work=
work_folder work
want=$work/want
cat >"$want" <<EOF
LANGUAGE 9, 1

1 VERSIONINFO
 FILEVERSION $major, $minor, $patch, 0
 PRODUCTVERSION $major, $minor, $patch, 0
 FILEFLAGSMASK 0x3f
 FILEOS 0x40004
 FILETYPE 0x1
BEGIN
  BLOCK "StringFileInfo"
  BEGIN
    BLOCK "040904B0"
    BEGIN
      VALUE "CompanyName", "The guess developers"
      VALUE "FileDescription", "guess, a one-shot number-guessing game"
      VALUE "FileVersion", "$version"
      VALUE "InternalName", "guess"
      VALUE "LegalCopyright", "Copyright (c) 2026 The guess developers. MIT licence."
      VALUE "OriginalFilename", "guess.exe"
      VALUE "ProductName", "guess"
      VALUE "ProductVersion", "$version"
    END
  END
  BLOCK "VarFileInfo"
  BEGIN
    VALUE "Translation", 0x409, 1200
  END
END
EOF
# windres opens the script with a comment on the resource's type and name.
resource() { "$windres" -i "$exe" -O rc | sed '/^\/\*/,/\*\//d' | sed '/./,$!d'; }
differs=$(diff <(resource) "$want")
holds "version resource as it must be${differs:+: $differs}" [ -z "$differs" ]

counted windows_exe
