# Sourced by the end-to-end scripts: finds the libfaketime that fits a program.
# The library is loaded into the first program that a command starts (the game
# itself, or the emulator that runs it), so it must be built for that program's
# processor and word size; where amd64's and i386's are both installed, the
# first one a glob finds may be the other.

# The ELF class and machine of a file, as hex bytes.
elf_kind() {
    od -An -tx1 -j4 -N1 "$1" | tr -d ' \n'
    od -An -tx1 -j18 -N2 "$1" | tr -d ' \n'
}

# faketime_for PROGRAM: prints the path of the libfaketime.so.1 that PROGRAM
# (a path or a command on PATH) can load, where Debian (/usr/lib/TRIPLET) or
# Fedora (/usr/lib64) puts it; fails when none is installed.
faketime_for() {
    local program lib want
    program=$(command -v "$1") && program=$(readlink -f "$program") || return 1
    want=$(elf_kind "$program")
    for lib in /usr/lib/*/faketime/libfaketime.so.1 /usr/lib64/faketime/libfaketime.so.1; do
        if [ -f "$lib" ] && [ "$(elf_kind "$lib")" = "$want" ]; then
            echo "$lib"
            return 0
        fi
    done
    return 1
}
