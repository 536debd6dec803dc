# shellcheck shell=bash
# Sourced by the end-to-end scripts: finds how a frozen clock reaches a game.
#
# libfaketime is loaded into the first program that a command starts, so it
# must be built for that program's processor and word size; where amd64's and
# i386's are both installed, the first one a glob finds may be the other.
# Under qemu there are two ways in:
#   through qemu: a qemu linked dynamically (Debian 12) loads the host's
#     libfaketime, which fakes the clock that qemu reads on the guest's behalf:
#     every date, on every guest;
#   in the guest: a qemu linked statically (Debian 13) loads no library, so
#     the guest's own libfaketime, unpacked under build/faketime by unpack.sh,
#     is handed to the guest's loader. Built for a 32-bit guest it reads -1
#     for every second outside 32 bits, whatever the guest's time_t, so there
#     it shows 1901-12-13 20:45:52 to 2038-01-19 03:14:07 only. A static game
#     loads no library at all.

faketime_guest_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)/build/faketime

# The ELF class and machine of a file, as hex bytes; for 32-bit ARM also the
# float ABI (EF_ARM_ABI_FLOAT_HARD or _SOFT in e_flags), since armhf and
# armel share class and machine, and each loader takes only its own.
elf_kind() {
    local machine
    machine=$(od -An -tx1 -j18 -N2 "$1" | tr -d ' \n')
    od -An -tx1 -j4 -N1 "$1" | tr -d ' \n'
    echo -n "$machine"
    [ "$machine" != 2800 ] || od -An -tx1 -j37 -N1 "$1" | tr -d ' \n'
}

# True when the ELF file asks for a loader: it is linked dynamically.
elf_dynamic() { readelf -lW "$1" 2>/dev/null | grep -q '^ *INTERP '; }

# faketime_lib_for FILE: prints the libfaketime.so.1 that FILE's loader can
# take: the system's (Debian's folders, then Fedora's and openSUSE's, Arch's
# and Alpine's, and under /usr/local FreeBSD's and libfaketime's own make
# install's), or a guest's. release/deps.sh asks this too.
faketime_lib_for() {
    local want lib
    want=$(elf_kind "$1")
    for lib in /usr/lib/*/faketime/libfaketime.so.1 /usr/lib64/faketime/libfaketime.so.1 \
        /usr/lib/faketime/libfaketime.so.1 /usr/local/lib/faketime/libfaketime.so.1 \
        "$faketime_guest_dir"/*/usr/lib/*/faketime/libfaketime.so.1; do
        if [ -f "$lib" ] && [ "$(elf_kind "$lib")" = "$want" ]; then
            echo "$lib"
            return 0
        fi
    done
    return 1
}

# script_interpreter FILE: prints the program that FILE's "#!" line starts,
# such as env for "#!/usr/bin/env node"; fails where FILE is no script.
script_interpreter() {
    [ "$(head -c 2 "$1" 2>/dev/null)" = "#!" ] && sed -n '1s/^#! *\([^ ]*\).*/\1/p' "$1"
}

# faketime_plan GAME [RUNNER...]: how a frozen clock reaches GAME when it is
# started as RUNNER... GAME. Sets
#   faketime_how   host (the library goes into the first program, the game
#                  itself or a dynamic qemu), guest (qemu hands it to the
#                  guest), or none (no libfaketime reaches the game)
#   faketime_lib   the library
#   faketime_from, faketime_to   the seconds since 1970 it can show
#   faketime_said  which clock that is, in words
faketime_plan() {
    local game=$1 first interpreter
    shift
    faketime_how=none faketime_lib='' faketime_from=-9223372036854775808 faketime_to=9223372036854775807
    faketime_said="the running clock: no libfaketime reaches the game"
    first=$(command -v "${1:-$game}") && first=$(readlink -f "$first") || return 0
    # A script's first program is its interpreter.
    if interpreter=$(script_interpreter "$first"); then
        first=$interpreter
    fi
    if elf_dynamic "$first"; then
        faketime_lib=$(faketime_lib_for "$first") || return 0
        faketime_how=host
        faketime_said="frozen by libfaketime${1:+, loaded into ${1##*/}}"
    elif elf_dynamic "$game" && faketime_lib=$(faketime_lib_for "$game"); then
        faketime_how=guest
        faketime_said="frozen by the guest's own libfaketime"
        if [ "$(od -An -tx1 -j4 -N1 "$game" | tr -d ' ')" = 01 ]; then
            faketime_from=-2147483648 faketime_to=2147483647
            faketime_said+=", 32-bit: 1901-12-13 20:45:52 to 2038-01-19 03:14:07 only"
        fi
    fi
}

# faketime_command VAR CLOCK GAME [RUNNER...]: sets the caller's array VAR to
# the command that runs GAME at CLOCK, by faketime_plan's way, which must not
# be none. CLOCK is a libfaketime time, or a file that holds one, read again
# at every call.
faketime_command() {
    local -n _faked=$1
    local at=$2 game=$3 frozen_at
    shift 3
    faketime_tidy
    frozen_at=(FAKETIME="$at")
    [ ! -f "$at" ] || frozen_at=(FAKETIME_TIMESTAMP_FILE="$at" FAKETIME_NO_CACHE=1)
    case $faketime_how in
    host) _faked=(env TZ=UTC "${frozen_at[@]}" LD_PRELOAD="$faketime_lib" "$@" "$game") ;;
    # qemu passes its environment on, but for LD_PRELOAD, which the runner unsets.
    guest) _faked=(env TZ=UTC "${frozen_at[@]}" "$@" -E LD_PRELOAD="$faketime_lib" "$game") ;;
    *) echo "faketime: no libfaketime reaches $game" >&2; return 1 ;;
    esac
}

# faketime_shows SECONDS: true when the planned clock can show that second.
faketime_shows() { [ "$1" -ge "$faketime_from" ] && [ "$1" -le "$faketime_to" ]; }

# libfaketime shares its clock with the processes that a game starts through
# /dev/shm/faketime_shm_PID and /dev/shm/sem.faketime_sem_PID, which it removes
# when the process exits. One that leaves without running its exit handlers,
# as qemu does, and the guest in it, leaves them behind. A new process that
# gets the PID of one of them cannot make its own ("In ft_shm_create(),
# shm_open failed: File exists") and writes nothing; with many runs side by
# side, of this script and of others, and PIDs counted to 32768 only, one
# soon does. faketime_tidy removes those whose process is gone, whoever left
# them, as the PIDs are the machine's (the fresh roots share them), and
# faketime_command tidies before each run. A living process with that PID
# made them unless it started after they were made: in a make check that
# starts tens of thousands of processes, a gone game's PID is soon another's.
# (Whether it maps them says nothing: a process makes its files first and
# maps them a moment later, and under load that moment is long.)
faketime_shared() {
    local file
    for file in /dev/shm/sem.faketime_sem_* /dev/shm/faketime_shm_*; do
        [[ ! ${file#/dev/shm/} =~ ^(sem\.faketime_sem|faketime_shm)_[0-9]+$ ]] || echo "${file#/dev/shm/}"
    done
}
faketime_tidy() {
    local name pid made
    for name in $(faketime_shared); do
        pid=${name##*_}
        made=$(stat -c %Y "/dev/shm/$name" 2>/dev/null) || continue
        if ! kill -0 "$pid" 2>/dev/null || [ $((made + 1)) -lt "$(faketime_started "$pid")" ]; then
            rm -f "/dev/shm/$name"
        fi
    done
}

# faketime_started PID: when the process PID started, in seconds since 1970;
# 0 where that cannot be read.
faketime_started() {
    local stat ticks boot
    stat=$(cat "/proc/$1/stat" 2>/dev/null) || { echo 0; return; }
    # The fields after the command's name, which may hold spaces, in brackets:
    # the start is the 22nd field of the whole line, in clock ticks since boot.
    read -r -a ticks <<<"${stat##*) }"
    boot=$(awk '$1 == "btime" { print $2 }' /proc/stat)
    echo $((boot + ticks[19] / $(getconf CLK_TCK)))
}
