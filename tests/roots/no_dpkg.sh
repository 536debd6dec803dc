#!/usr/bin/env bash
# Builds and tests the game from its source as it is offered to anyone
# building it: on a system without dpkg or apt (Fedora, openSUSE, Arch,
# Alpine), as an ordinary user (nobody, where this runs as root), with cmake,
# a C++ compiler, GoogleTest and libfaketime from that system's own packages.
# Such a system is this one seen through a PATH of its own, a folder of links
# to every command on PATH but dpkg's and apt's; nothing of the machine is
# changed. In a copy of the source, make and make check-release must pass and
# never speak of apt-get or dpkg; in another, make play must build the game
# and play it; in a third, with cmake off that PATH too, make must fail,
# naming cmake, and with no apt-get line. And release/deps.sh, asked for what
# the build and the tests need with cmake, make and every C++ compiler off
# that PATH, must name each of them.
#
# usage: no_dpkg.sh   (works in a new folder in /tmp, removed when it ends)
set -u
src=$(cd "$(dirname "$0")/../.." && pwd)
# source_files: the files of the source tarball.
. "$src/release/release.sh"
. "$src/tests/harness/lib.sh"
# In /tmp, which nobody can reach, as it may not reach the source tree: a
# checkout in /root, say.
work=
work_folder work /tmp/guess-plain.XXXXXX
trap 'exit 2' HUP INT TERM
# A make check-release is a few minutes at most, on a busy machine too: that
# of its own, under the helper's deadline, which counts the time that a busy
# machine gives it.
deadline=900
"$src/tests/harness/descriptors.sh" "$work/descriptors" || bail "no_dpkg: the tests' helper did not build"
deadline_init "$work/descriptors"

# path_without DIR NAME...: DIR becomes a folder of links to the commands on
# PATH, the first of each name as PATH finds it, less dpkg's and apt's and
# those NAMEs.
path_without() {
    local dir=$1 bin cmd name bins
    shift
    mkdir -p "$dir" || bail "no_dpkg: cannot make $dir"
    IFS=: read -r -a bins <<<"$PATH"
    for bin in "${bins[@]}"; do
        [[ $bin == /* ]] || continue
        for cmd in "$bin"/*; do
            name=${cmd##*/}
            [[ -f $cmd && -x $cmd && ! -e $dir/$name ]] || continue
            case $name in dpkg | dpkg-* | apt | apt-* | aptitude*) continue ;; esac
            [[ " $* " != *" $name "* ]] || continue
            ln -s "$cmd" "$dir/$name" || bail "no_dpkg: cannot link $cmd in $dir"
        done
    done
}

# copy DIR: the source tarball's files, copied into DIR, owned by the user
# that runs the builds.
copy() {
    mkdir -p "$1" || bail "no_dpkg: cannot make $1"
    source_files | tar -C "$src" --no-recursion --verbatim-files-from -T - -cf - | tar -C "$1" -xf - ||
        bail "no_dpkg: the source files did not copy into $1"
    [ -f "$1/Makefile" ] || bail "no_dpkg: no source files to copy from $src"
    [ ${#as_user[@]} -eq 0 ] || chown -R nobody:nogroup "$1" || bail "no_dpkg: cannot hand $1 to nobody"
}

# run BIN DIR LOG TARGET...: make TARGET... in DIR as the user, with only BIN
# on PATH and an environment of its own (no jobs or flags of a make around
# this), under the deadline; its status.
run() {
    local bin=$1 dir=$2 log=$3
    shift 3
    within "$deadline" "${as_user[@]}" env -i --chdir="$dir" PATH="$bin" HOME="$work/home" TMPDIR="$work/tmp" \
        make "$@" >"$log" 2>&1
}

# said LOG WHAT: what a run printed, checked for apt-get and dpkg, less this
# folder's own name.
said() {
    local out
    out=$(<"$1")
    out=${out//"$work"/}
    if grep -nE 'apt-get|dpkg' <<<"$out"; then
        fail "$2: the output names apt-get or dpkg"
    else
        pass "$2: no apt-get or dpkg in the output"
    fi
}

# ran STATUS LOG WHAT: the run passed, within the deadline.
ran() {
    if [ "$1" -eq 0 ]; then
        pass "$3: passed"
    elif [ "$1" -eq "$hung_status" ]; then
        tail -n 40 "$2"
        fail "$3: $(ran_over "$2")"
    else
        tail -n 40 "$2"
        fail "$3: status $1"
    fi
}

{ chmod 755 "$work" && mkdir -p "$work/home" "$work/tmp"; } || bail "no_dpkg: cannot make the folders in $work"
as_user=()
if [ "$(id -u)" -eq 0 ]; then
    chown nobody:nogroup "$work/home" "$work/tmp" || bail "no_dpkg: cannot hand $work to nobody"
    as_user=(setpriv --reuid=nobody --regid=nogroup --clear-groups)
    setpriv --reuid=nobody --regid=nogroup --clear-groups test -w "$work/home" ||
        bail "no_dpkg: nobody cannot reach $work: a folder above it is closed to others"
else
    echo "no_dpkg: not root, so the builds run as $(id -un)"
fi
path_without "$work/bin"
path_without "$work/bin-no-cmake" cmake
path_without "$work/bin-no-tools" cmake make gmake c++ g++ clang++

if [ ! -e "$work/bin/dpkg" ] && ! PATH=$work/bin command -v dpkg-query apt-get >/dev/null &&
    PATH=$work/bin command -v make cmake >/dev/null; then
    pass "PATH: no dpkg, dpkg-query or apt-get; make and cmake"
else
    fail "PATH: $work/bin still has dpkg or apt, or lacks make or cmake"
fi

copy "$work/all"
run "$work/bin" "$work/all" "$work/make.log"
ran $? "$work/make.log" make
said "$work/make.log" make
if [ -x "$work/all/build/release/guess" ]; then
    pass "make: built build/release/guess"
else
    fail "make: no build/release/guess"
fi

run "$work/bin" "$work/all" "$work/check-release.log" check-release
status=$?
ran "$status" "$work/check-release.log" "make check-release"
said "$work/check-release.log" "make check-release"
# ctest's closing line: the tests ran, not only the build.
if grep -qE '^100% tests passed, 0 tests failed out of [1-9]' "$work/check-release.log"; then
    pass "make check-release: $(grep -E '^100% tests passed' "$work/check-release.log")"
else
    fail "make check-release: no line of ctest's that every test passed"
fi

# make play, as the README offers it, in a copy of its own so that it builds:
# its one line for the build, make's prompt, then the game's verdict.
copy "$work/play"
printf '7\n' | run "$work/bin" "$work/play" "$work/play.log" play
ran $? "$work/play.log" "make play"
said "$work/play.log" "make play"
verdict=$(sed -n 3p "$work/play.log")
case $verdict in Richtig | Falsch) ;; *) verdict="a verdict" ;; esac
check "make play: the build's line, the prompt and the verdict" \
    "Building guess...|Guess a digit from 0 to 9, then press Enter:|$verdict" "$(paste -sd '|' "$work/play.log")"

copy "$work/no-cmake"
run "$work/bin-no-cmake" "$work/no-cmake" "$work/no-cmake.log"
status=$?
echo "no_dpkg: make without cmake printed:"
sed 's/^/  /' "$work/no-cmake.log"
# deps.sh's own word, before make reaches for cmake and the shell says it is not found.
if [ "$status" -ne 0 ] && [ "$status" -ne "$hung_status" ] && grep -qE '^Missing: (.*, )?cmake(,|$)' "$work/no-cmake.log"; then
    pass "make without cmake: failed, naming cmake as missing"
else
    fail "make without cmake: status $status, and no line of what is missing names cmake"
fi
said "$work/no-cmake.log" "make without cmake"

# What deps.sh names, one run for all: GoogleTest, libfaketime and GNU time
# stay, as no PATH hides a library, a CMake package's file or /usr/bin/time.
within 0 "${as_user[@]}" env -i --chdir="$work/no-cmake" PATH="$work/bin-no-tools" HOME="$work/home" TMPDIR="$work/tmp" \
    bash release/deps.sh build test >"$work/no-tools.log" 2>&1
status=$?
check "deps.sh build test without cmake, make or a C++ compiler: status, what it names" \
    "99 Missing: cmake, make, a C++ compiler (g++ or clang++)" \
    "$status $(grep '^Missing: ' "$work/no-tools.log")"
said "$work/no-tools.log" "deps.sh build test without cmake, make or a C++ compiler"

counted no_dpkg
