#!/usr/bin/env bash
# Checks every release file in DIST as a user gets it: the checksums, then each
# package unpacked (not installed) and its game played.
#   guess_*_ARCH.deb            one for each DEB_ARCH: dpkg-deb -x; its
#                               architecture and files; the machine's own, two
#                               games (the others are played installed, by
#                               tests/roots/installed.sh)
#   guess-*.x86_64.rpm          rpm2cpio; its files and build ID, two games
#   the games of both           stripped, and hardened with every feature that
#                               dpkg-buildflags gives for their architecture and
#                               the binary can show
#   guess-VERSION.tar.gz        the source, unpacked alone: make check-release;
#                               it and the Debian source package, the sums
#                               kept for a released version (release/cut.sh)
#   guess-*-linux-ARCH.tar.gz   static: no interpreter, no library; play.sh under
#                               qemu on each processor model that the preset
#                               linux-ARCH tests on, the oldest first (the x86-64
#                               one on the baseline), and the x86-64 one alone in
#                               a chroot
#   guess-*-win32.zip           its files and CR LF text, games under Wine, and
#                               its launcher play.cmd by wine cmd /c; in a
#                               64-bit prefix too, with play.sh in full
#   guess-VERSION.wasm          a module that asks WASI for nothing more than it
#                               needs; play.sh under Node's WASI
#   guess-VERSION.tgz           the npm package: its files and package.json;
#                               installed by npm into a prefix of its own, its
#                               command guess played by play.sh, and on a
#                               Node without node:wasi, its one line; the
#                               module given no environment variable and no
#                               directory (tests/wasi/wasi_given.js); its
#                               README in node_modules, and its manual page
#                               found and shown by man
# Each README, .md and .txt of the RPM, the Debian source package, the source,
# static and npm tarballs and the zip links to no file that the release file
# lacks.
# Games on a frozen clock have libfaketime; on the running clock (Wine, the
# chroot, a static game under a static qemu) a game counts only when the second
# held. Every run of a game or its launcher has a deadline (deadline.sh): one
# that hangs fails, named, and the checks go on.
# Each of these is a part that make check runs beside the others: --only
# names one, and without it all of them run; GUESS_ONLY (lib.sh) picks checks
# within them by name, and a game played by play.sh is played only where its
# check is picked.
#   binaries   the checksums, the .debs, the RPM and their games
#   source     the source tarball
#   static-ARCH  the static tarball of ARCH
#   zip        the Windows zip (under Wine)
#   zip-wow64  its guess.exe and launcher in a 64-bit prefix, and play.sh
#              there (under Wine, GUESS_WINEARCH=win64)
#   wasm       the WebAssembly module and the npm package (the page is
#              played in browsers by tests/web/check.mjs)
#
# usage: packages.sh [--only PART] DIST [DEB_ARCH...]   (the .debs' architectures; amd64 by default)
set -u
# shellcheck source=tests/harness/preset.sh
. "$(dirname "$0")/../harness/preset.sh"
# shellcheck source=tests/harness/lib.sh
. "$(dirname "$0")/../harness/lib.sh"
# shellcheck source=tests/docs/markdown.sh
. "$(dirname "$0")/../docs/markdown.sh"
tests=$(cd "$(dirname "$0")/.." && pwd)
only=
if [ "${1:-}" = --only ]; then
    only=${2:?usage: packages.sh [--only PART] DIST [DEB_ARCH...]}
    shift 2
fi
dist=$(realpath "${1:?usage: packages.sh [--only PART] DIST [DEB_ARCH...]}")
shift
deb_arches=("${@:-amd64}")
# shellcheck source=release/release.sh
. "$tests/../release/release.sh"
version=$release_version
work=
work_folder work
at_exit faketime_tidy
# The helper that keeps the deadlines. Each part names the runner of its own
# runs (deadline_init), as a part that runs after another must not inherit
# that one's.
"$tests/harness/descriptors.sh" "$work/descriptors" || bail "packages.sh: the tests' helper did not build"
# shown NAME WANT STATUS: the last run, in $work/out and $work/err, wrote WANT
# (a printf format) to the byte and nothing to standard error, and its
# status, STATUS, is 0, as play.sh checks every run. A run that hung fails
# all three: the helper's words of how long it ran are its standard error.
shown() {
    # shellcheck disable=SC2059  # the table's inputs are printf formats, on purpose
    check "$1, what it shows" "$(printf "$2" | od -An -c)" "$(od -An -c "$work/out")"
    check "$1, standard error" "" "$(head -c 300 "$work/err")"
    check "$1, exit status" 0 "$3"
}
# game_shows NAME WANT COMMAND...: runs COMMAND, a game, under the deadline of
# a run that waits nothing of its own, standard input as given, and checks
# that it shows WANT and ends with 0 (shown).
game_shows() {
    local name=$1 want=$2 status
    shift 2
    within 0 "$@" >"$work/out" 2>"$work/err"
    status=$?
    shown "$name" "$want" "$status"
}
files_in() { (cd "$1" && find . \( -type f -o -type l \) | sort | tr '\n' ' ' | sed 's/ $//'); }
# docs_held LABEL DIR: each README, .md and .txt that a release file, unpacked
# in DIR, holds, a check each (CMake's lists, no doc, left out), links to
# nothing that it lacks: its readers have that file alone, not the source's
# docs. A failure names each link that leads out of what it holds, by its
# line. A file that holds none of them is a failure too, as these files
# ship some.
docs_held() {
    local label=$1 dir=$2 doc lacked found=0
    while IFS= read -r doc; do
        found=$((found + 1))
        lacked=$(cd "$dir" && while IFS=$'\t' read -r _ number target; do
            file=$(linked_file "$doc" "$target") || continue
            [[ $file != ../* && -e $file ]] || printf '%s, ' "line $number: $target"
        done < <(links "$doc"))
        check "$label: $doc links only to files it holds" "" "${lacked%, }"
    done < <(cd "$dir" && find . \( -name 'README*' -o -name '*.md' -o -name '*.txt' ! -name CMakeLists.txt \) -type f -printf '%P\n' | LC_ALL=C sort)
    if [ "$found" -eq 0 ]; then fail "$label: no README, .md or .txt to read"; fi
}
build_id() { readelf -nW "$1" 2>/dev/null | sed -n 's/.*Build ID: //p'; }
# unstripped GAME: the symbol table and debug sections left in GAME, if any.
unstripped() {
    local sections
    sections=$(readelf -SW "$1" 2>&1) || { echo "$sections"; return; }
    grep -oE '\.(symtab|debug_[a-z_]+)' <<<"$sections" | sort -u | tr '\n' ' '
}

# hardening_options GAME ARCH: hardening-check's options for GAME, built for
# the Debian architecture ARCH, that leave out what this machine's
# dpkg-buildflags does not give for ARCH with hardening=+all, as debian/rules
# asks for it, so that the game is checked for every feature that it does
# give; fails when it names none. Besides:
# - Fortify Source is left out: the game's only libc calls that glibc checks
#   are read, into a buffer whose size the compiler cannot see at the call, and
#   poll, whose count it checks at compile time, so no checked call shows.
# - dpkg's branch protection is -fcf-protection on x86-64, whose mark (IBT,
#   SHSTK) hardening-check's control-flow check reads, and
#   -mbranch-protection on arm64, whose mark (BTI, PAC) its branch check reads:
#   each is asked of a game of its own processor, and only where the C
#   library's start files that ARCH's compiler links bear the mark, since the
#   linker marks a program only when every object in it is marked. Debian 12 gives no -fcf-protection;
#   Debian 13 does, but its start files are unmarked.
hardening_options() {
    local features machine option compiler
    features=$(DEB_HOST_ARCH=$2 DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --query-features hardening |
        awk '$1 == "Feature:" { name = $2 } $1 == "Enabled:" && $2 == "yes" { print name }')
    [ -n "$features" ] || return 1
    compiler=$(dpkg-architecture -a"$2" -qDEB_HOST_GNU_TYPE 2>/dev/null)-g++
    machine=$(readelf -h "$1" | sed -n 's/^ *Machine: *//p')
    for option in $(hardening-check --help | grep -oE -- '--no[a-z]+' | sort -u); do
        case $option in
        --nofortify) echo "$option" ;;
        --nocfprotection) branch_marked "$features" "$compiler" "$machine" X86-64 'x86 feature: IBT, SHSTK' || echo "$option" ;;
        --nobranchprotection) branch_marked "$features" "$compiler" "$machine" AArch64 'AArch64 feature: BTI, PAC' || echo "$option" ;;
        *) grep -qx -- "${option#--no}" <<<"$features" || echo "$option" ;;
        esac
    done
}
# branch_marked FEATURES COMPILER MACHINE PROCESSOR MARK: true when dpkg gives
# branch protection (among FEATURES, one a line), the game is built for
# PROCESSOR and the start files that COMPILER links bear MARK.
branch_marked() {
    local features=$1 compiler=$2 file
    shift 2
    grep -qx branch <<<"$features" && [[ $1 == *"$2" ]] || return 1
    for file in Scrt1.o crti.o crtn.o; do
        readelf -n "$("$compiler" -print-file-name="$file")" 2>/dev/null | grep -qF "Properties: $3" || return 1
    done
}

# frozen_games NAME GAME [RUNNER...]: 7 at a clock whose target is 7, then at one whose target is 3.
frozen_games() {
    local name=$1 game=$2 at want faked=()
    shift 2
    faketime_plan "$game" "$@"
    for at in "1970-01-01 00:00:12|Richtig" "1970-01-01 00:00:20|Falsch"; do
        want=${at#*|}
        if faketime_command faked "${at%|*}" "$game" "$@"; then
            game_shows "$name at ${at%|*}" "$want\n" "${faked[@]}" <<<7
        else
            not_run "no libfaketime reaches it" "$name at ${at%|*}, what it shows" \
                "$name at ${at%|*}, standard error" "$name at ${at%|*}, exit status"
        fi
    done
}
# verdict_second: the second in which a line Richtig or Falsch came on
# standard input, which it reads to the end.
verdict_second() {
    local line
    while IFS= read -r line; do
        case ${line%$'\r'} in Richtig | Falsch) date +%s && break ;; esac
    done
    cat >/dev/null
}
# wall_game NAME WANT COMMAND...: the target of the running clock, guessed;
# WANT, a printf format, is all that COMMAND must write, Richtig among it, and
# it must end with 0, each try under the deadline of a run that waits nothing
# of its own. A try that hangs fails, and is not made again.
# The game reads its clock between its start and its verdict: a try counts
# where the verdict came in the second the run started in, however long
# COMMAND takes to end after it (cmd and Wine, on a busy machine, can take more
# than a second). The game's time() reads the kernel's coarse clock, which may
# lag date's by a tick: a run starts 20 ms into a second at the earliest.
wall_game() {
    local name=$1 want=$2 tries now s0 status
    shift 2
    for ((tries = 0; tries < 20; tries++)); do
        until now=$(date +%s%N) && ((10#${now: -9} >= 20000000)); do sleep 0.01; done
        s0=${now%?????????}
        target_of "$s0" | within 0 "$@" 2>"$work/wall.err" | tee "$work/wall" | verdict_second >"$work/wall.at"
        status=${PIPESTATUS[1]}
        if [ "$status" -eq "$hung_status" ] || [ "$s0" = "$(cat "$work/wall.at")" ]; then break; fi
    done
    cp "$work/wall" "$work/out" && cp "$work/wall.err" "$work/err"
    shown "$name, the target" "$want" "$status"
}

# check_binaries: the checksums, the .debs, the RPM, and their games.
check_binaries() {
    deadline_init "$work/descriptors"
    # The checksums cover every file, and only those.
    check "SHA256SUMS names every release file" "$(find "$dist" -maxdepth 1 -type f ! -name SHA256SUMS -printf '%f\n' | LC_ALL=C sort | tr '\n' ' ')" \
        "$(awk '{ print $2 }' "$dist/SHA256SUMS" | tr '\n' ' ')"
    check "sha256sum -c SHA256SUMS" "" "$(cd "$dist" && sha256sum --quiet -c SHA256SUMS 2>&1)"

    # The Debian source package holds the source's docs, as the source
    # tarball does.
    mkdir "$work/dsc"
    tar -C "$work/dsc" -xJf "$dist/guess_$version.tar.xz"
    docs_held "the Debian source package" "$work/dsc/guess-$version"

    # A .deb for every architecture asked for, and no other.
    check "the .debs' architectures" "$(printf '%s\n' "${deb_arches[@]}" | sort | tr '\n' ' ')" \
        "$(for deb in "$dist"/guess_*.deb; do [ -f "$deb" ] && dpkg-deb -f "$deb" Architecture; done | sort | tr '\n' ' ')"
    native=$(dpkg --print-architecture)
    games=()
    for arch in "${deb_arches[@]}"; do
        deb=$dist/guess_${version}_$arch.deb
        if [ ! -f "$deb" ]; then
            not_run "no $deb" "$arch .deb holds the game, its manual page, copyright and changelog"
            continue
        fi
        dpkg-deb -x "$deb" "$work/deb-$arch"
        check "$arch .deb holds the game, its manual page, copyright and changelog" \
            "./usr/games/guess ./usr/share/doc/guess/changelog.gz ./usr/share/doc/guess/copyright ./usr/share/man/man6/guess.6.gz" \
            "$(files_in "$work/deb-$arch")"
        games+=("$work/deb-$arch/usr/games/guess|$arch")
        if [ "$arch" = "$native" ]; then frozen_games "$arch .deb's guess" "$work/deb-$arch/usr/games/guess"; fi
    done

    rpm=$dist/$release_rpm
    mkdir "$work/rpm"
    (cd "$work/rpm" && rpm2cpio "$rpm" | cpio -idm --quiet)
    id=$(build_id "$work/rpm/usr/bin/guess")
    check ".rpm's guess has a build ID" yes "$([[ $id =~ ^[0-9a-f]{40}$ ]] && echo yes || echo "'$id'")"
    check ".rpm holds the game, its build ID's link, manual page, licence and README" \
        "./usr/bin/guess ./usr/lib/.build-id/${id:0:2}/${id:2} ./usr/share/doc/guess/README.md ./usr/share/licenses/guess/LICENSE ./usr/share/man/man6/guess.6.gz" \
        "$(files_in "$work/rpm")"
    check ".rpm's build ID link names the game" ../../../../usr/bin/guess "$(readlink "$work/rpm/usr/lib/.build-id/${id:0:2}/${id:2}")"
    docs_held .rpm "$work/rpm"
    frozen_games ".rpm's guess" "$work/rpm/usr/bin/guess"
    # The RPM is for systems from glibc 2.34 on, RHEL 9's: its game asks for
    # the C library alone, and for none of its symbols of a later version.
    check ".rpm's guess needs libc.so.6 alone" "libc.so.6" \
        "$(readelf -dW "$work/rpm/usr/bin/guess" 2>&1 | sed -n 's/.*(NEEDED).*\[\(.*\)\]$/\1/p' | tr '\n' ' ' | sed 's/ $//')"
    check ".rpm's guess needs no glibc after 2.34" 2.34 \
        "$( (echo 2.34; objdump -T "$work/rpm/usr/bin/guess" | grep -oE 'GLIBC_[0-9]+(\.[0-9]+)+' | sed 's/^GLIBC_//') | sort -V | tail -n 1)"

    # Both games: stripped, their debug information in the -dbgsym and -debuginfo
    # packages, and hardened with every feature that Debian's flags give here.
    for entry in "${games[@]}" "$work/rpm/usr/bin/guess|$native"; do
        game=${entry%|*}
        name=${game#"$work/"}
        name=".${name%%/*}'s guess"
        check "$name stripped" "" "$(unstripped "$game")"
        if options=$(hardening_options "$game" "${entry##*|}"); then
            read -r -d '' -a hardening <<<"$options"
            # Its findings are on standard output; the objdump that it runs for
            # x86's stack clash probes alone cannot read other processors' code
            # and says so on standard error.
            check "$name hardened as Debian builds for ${entry##*|}" "" \
                "$(hardening-check --quiet "${hardening[@]}" "$game" 2>/dev/null || echo failed)"
        else
            check "dpkg-buildflags names its hardening features" some none
        fi
    done
}

# played NAME GAME [SETTING...]: GAME played in full by play.sh, which keeps its
# own deadlines, with each SETTING (VAR=VALUE) in its environment; the clock
# it played on is told, and on a failure what play.sh said.
played() {
    local name=$1 game=$2
    shift 2
    if ! picked "$name: play.sh"; then return; fi
    # GUESS_ONLY picks this check, not play.sh's own.
    if env -u GUESS_ONLY "$@" GUESS_DESCRIPTORS="$work/descriptors" bash "$tests/play/play.sh" "$game" >"$work/play.log" 2>&1; then
        sed 's/^/    /' "$work/play.log"
        pass "$name: play.sh"
    else
        sed 's/^/    /' "$work/play.log"
        fail "$name: play.sh"
    fi
}

check_source() {
    local status name="the source tarball passes make check-release" file label kept=$release_dir/$release_kept/$version
    deadline_init "$work/descriptors"
    # The source's release files, made again, are those released, where the
    # version's sums are kept (release/cut.sh): the binaries, built from them
    # by each system's toolchain, may differ where the toolchain does.
    for file in "guess-$version.tar.gz" "guess_$version.dsc" "guess_$version.tar.xz"; do
        # Named by its kind, as a check's name holds no version.
        label="the ${file#guess?"$version"} as released"
        if [ ! -f "$kept" ]; then
            skip "$label" "$file: no sums kept for $version in $release_kept: not released yet"
        else
            check "$label" "$(awk -v f="$file" '$2 == f { print $1 }' "$kept")" \
                "$(sha256sum <"$dist/$file" | cut -d ' ' -f 1)"
        fi
    done
    mkdir "$work/source"
    tar -C "$work/source" -xzf "$dist/guess-$version.tar.gz"
    docs_held "the source tarball" "$work/source/guess-$version"
    if ! picked "$name"; then return; fi
    # The source, unpacked into an empty folder, builds and passes its tests with no git.
    # A make check-release is a few minutes at most, on a busy machine too:
    # 900 s of its own, under the helper's deadline, which counts the time a
    # busy machine gives it.
    within 900 make -C "$work/source/guess-$version" check-release >"$work/source.log" 2>&1
    status=$?
    if [ "$status" -eq 0 ]; then
        pass "$name"
    elif [ "$status" -eq "$hung_status" ]; then
        fail "the source tarball's make check-release: $(ran_over "$work/source.log")"
    else
        tail -n 40 "$work/source.log"
        fail "the source tarball does not pass make check-release"
    fi
}

# check_static [ARCH]: the static tarballs, or that of ARCH alone.
check_static() {
    # The static games: nothing from the system they run on, played in full.
    local pattern="guess-*-linux-${1:-*}.tar.gz"
    deadline_init "$work/descriptors"
    check "static Linux tarballs in the release ($pattern)" some "$(compgen -G "$dist/$pattern" >/dev/null && echo some || echo none)"
    for tarball in "$dist"/$pattern; do
        # None: the check above has failed, named.
        [ -f "$tarball" ] || continue
        name=$(basename "$tarball" .tar.gz)
        arch=${name##*-linux-}
        # The checks' names hold no version, so that a new one is no news.
        label="the linux-$arch tarball"
        if ! preset_runners "linux-$arch" >/dev/null || [ ${#runners[@]} -eq 0 ]; then
            check "$label: a preset linux-$arch that names its emulator and processors" found none
            continue
        fi
        tar -C "$work" -xzf "$tarball"
        game=$work/$name/guess
        check "$label holds the game, its manual page, README and LICENSE" "./LICENSE ./README.md ./guess ./guess.6" \
            "$(files_in "$work/$name")"
        docs_held "static $arch tarball" "$work/$name"
        check "$label: no interpreter, no shared library" "" \
            "$(readelf -lW "$game" | grep -i 'interpreter'; readelf -dW "$game" | grep NEEDED)"
        for runner in "${runners[@]}"; do
            played "$label, ${runner##* }" "$game" GUESS_RUNNER="$runner" GUESS_CLOCK=best
        done
        if [ "$arch" = x86_64 ]; then
            mkdir "$work/root"
            cp "$game" "$work/root/guess"
            as_root=()
            [ "$(id -u)" -eq 0 ] || as_root=(unshare --map-root-user)
            # An ordinary user's PATH may lack /usr/sbin, where chroot is.
            wall_game "$label, alone in a chroot" 'Richtig\n' "${as_root[@]}" "$(PATH=$PATH:/usr/sbin command -v chroot)" "$work/root" /guess
        fi
    done
}

# started NAME STATUS: the start-ups of NAME that measure_factor timed, for
# the deadlines, ended with STATUS 0; else what they said on standard error
# ($work/err).
started() {
    if [ "$2" -eq 0 ]; then
        pass "$1's start-up, timed for the deadlines"
    else
        fail "$1's start-up, timed for the deadlines: status $2: $(head -c 300 "$work/err")"
    fi
}

# unzipped: the Windows zip, unpacked into $work/zip, and its guess.exe, in $exe.
unzipped() {
    mkdir "$work/zip"
    (cd "$work/zip" && cmake -E tar xf "$dist/guess-$version-win32.zip")
    exe=$(find "$work/zip" -name guess.exe)
}

# check_zip: the Windows zip, its games and its launcher, under Wine.
check_zip() {
    unzipped
    check ".zip holds guess.exe, play.cmd, README.txt and LICENSE.txt" "LICENSE.txt README.txt guess.exe play.cmd" \
        "$(find "$work/zip" -type f -printf '%f\n' | sort | tr '\n' ' ' | sed 's/ $//')"
    docs_held .zip "$(dirname "$exe")"
    for text in README.txt LICENSE.txt play.cmd; do
        file=$(find "$work/zip" -name "$text")
        check ".zip's $text, every line ended in CR LF" "$(wc -l <"$file")" "$(grep -c $'\r$' "$file")"
    done
    zip_played
}

# adopted LABEL COMMAND...: runs COMMAND, the script LABEL, which reports in
# TAP (lib.sh), and makes each of its checks here, under its own name, so
# that they are this part's and named as where that script runs alone; its
# other lines are shown, led by four spaces. A status that its checks do not
# account for (a bail, a run that hung) fails too.
adopted() {
    local label=$1 line kind rest name why status failures=0 hash='#'
    shift
    "$@" >"$work/adopted" 2>&1
    status=$?
    while IFS= read -r line; do
        if [[ ! $line =~ ^(not ok|ok)\ [0-9]+\ -\ (.*)$ ]]; then
            printf '    %s\n' "$line"
            continue
        fi
        kind=${BASH_REMATCH[1]} rest=${BASH_REMATCH[2]}
        if [ "$kind" = "not ok" ]; then
            failures=$((failures + 1))
            fail "${rest//\\$hash/$hash}"
        elif [[ $rest == *" # SKIP "* ]]; then
            name=${rest%% # SKIP *} why=${rest#* # SKIP }
            skip "${name//\\$hash/$hash}" "${why//\\$hash/$hash}"
        else
            pass "${rest//\\$hash/$hash}"
        fi
    done <"$work/adopted"
    if [ "$status" -ne 0 ] && [ "$status" -ne 77 ] && [ "$failures" -eq 0 ]; then
        fail "$label's status: $status, with no check failed"
    fi
}

# check_zip_wow64: the zip's guess.exe and its launcher as 64-bit Windows runs
# them, in a 64-bit prefix (under_wine.sh with GUESS_WINEARCH=win64), through
# WoW64: play.sh in full, whose checks are named as in check-windows, which
# plays the 32-bit prefix, and the games and launcher of check_zip. What the
# zip holds is the zip's, whatever runs it: check_zip reads it.
check_zip_wow64() {
    local arch syswow64=no
    unzipped
    arch=$(sed -n 's/^#arch=//p' "${WINEPREFIX:-}/system.reg" 2>/dev/null)
    [ ! -d "${WINEPREFIX:-}/drive_c/windows/syswow64" ] || syswow64=yes
    check "the Wine prefix is 64-bit Windows, by its system.reg and a syswow64 folder" "win64 yes" "${arch:-none} $syswow64"
    adopted play.sh env GUESS_RUNNER="$(command -v wine)" GUESS_CLOCK=wall GUESS_EOL=crlf GUESS_DESCRIPTORS="$work/descriptors" \
        bash "$tests/play/play.sh" "$exe"
    zip_played
}

# zip_played: the zip's guess.exe, in $exe, played under Wine, and its
# launcher.
zip_played() {
    deadline_init "$work/descriptors" wine
    measure_factor "$exe" </dev/null 2>"$work/err"
    started ".zip's guess.exe" $?
    game_shows ".zip's guess.exe, no number" 'Falsch\r\n' wine "$exe" <<<abc
    wall_game ".zip's guess.exe" 'Richtig\r\n' wine "$exe"

    # The launcher, play.cmd, as a double-click starts it in cmd, from another
    # folder, and from a folder with a space in its name that holds it too: the
    # prompt, the game's verdict and the wait for a key, and the key ends it. A
    # console hands the game one line and keeps the key for the wait; a pipe hands
    # the game all that has come, so the key is sent only once the wait shows, and
    # the pipe stays open after it, so that the key alone can end the wait.
    prompt='Guess a digit from 0 to 9, then press Enter:'
    press='Press any key to end.'
    launcher_in() { winepath -w "$(find "$1" -name play.cmd)"; }
    # keyed NAME LAUNCHER: 7 and Enter, and a key a second after the wait shows.
    keyed() {
        local name=$1 pid waits verdict status
        rm -f "$work/keys" && mkfifo "$work/keys"
        exec 3<>"$work/keys"
        within 1 wine cmd /c "$2" <"$work/keys" >"$work/out" 2>"$work/err" 3>&- &
        pid=$!
        printf '7\r\n' >&3
        until grep -qF "$press" "$work/out" || ! kill -0 "$pid" 2>/dev/null; do sleep 0.05; done
        sleep 1
        kill -0 "$pid" 2>/dev/null && waits=yes || waits=no
        printf x >&3
        wait "$pid"
        status=$?
        exec 3>&-
        check "$name, still waiting for a key a second after it asks" yes "$waits"
        verdict=$(sed -n '2s/\r$//p' "$work/out")
        [ "$verdict" = Richtig ] || verdict=Falsch
        shown "$name, 7 and a key" "$prompt\r\n$verdict\r\n$press\r\n" "$status"
    }
    deadline_init "$work/descriptors" wine cmd /c
    measure_factor "$(launcher_in "$work/zip")" </dev/null 2>"$work/err"
    started "launcher" $?
    cp -r "$work/zip" "$work/with space"
    mkdir "$work/other"
    here=$PWD
    while IFS='|' read -r place from folder; do
        cd "$from" || bail "packages.sh: no folder $from"
        launcher=$(launcher_in "$folder")
        keyed "launcher $place" "$launcher"
        within 0 wine cmd /c "$launcher" </dev/null >"$work/out" 2>"$work/err"
        status=$?
        shown "launcher $place, no input" "$prompt\r\nFalsch\r\n$press\r\n" "$status"
    done <<EOF
from another folder|$work/other|$work/zip
from a folder with a space in its name|$work/with space|$work/with space
EOF
    wall_game "launcher" "$prompt\r\nRichtig\r\n$press\r\n" wine cmd /c "$launcher"
    cd "$here" || bail "packages.sh: no folder $here"
}

# installed_man [OPTION...]: man guess, as the user of the npm package in
# $prefix runs it, in plain ASCII at a fixed width, under a deadline with a
# second for groff.
installed_man() {
    (unset MANPATH && PATH=$prefix/bin:$PATH LC_ALL=C MANWIDTH=80 within 1 man "$@" guess </dev/null)
}

# check_wasm: the WebAssembly module, and the npm package that runs it.
check_wasm() {
    local module=$dist/guess-$version.wasm tgz=$dist/guess-$version.tgz prefix=$work/npm manifest status given
    deadline_init "$work/descriptors"
    # The docs name the Node that the package is tested on: the log says which.
    echo "# node $(node --version), npm $(HOME=$work npm --version --no-update-notifier 2>/dev/null)"
    # Standard input and output, the clock and the exit: WASI's calls for those
    # alone, and no file system.
    check "the .wasm: its imports" \
        "clock_time_get fd_read fd_seek fd_write poll_oneoff proc_exit" \
        "$(node -e 'const m = new WebAssembly.Module(require("fs").readFileSync(process.argv[1]));
            console.log(WebAssembly.Module.imports(m).map(i => (i.module === "wasi_snapshot_preview1" ? "" : i.module + ".") + i.name).sort().join(" "))' "$module" 2>&1)"
    played "the .wasm, under Node" "$module" GUESS_WASI=1 GUESS_RUNNER="node $tests/wasi/wasi.js"

    check "the .tgz holds" "package/LICENSE package/README.md package/guess.6 package/guess.js package/guess.wasm package/package.json" \
        "$(tar -tzf "$tgz" | LC_ALL=C sort | tr '\n' ' ' | sed 's/ $//')"
    mkdir "$work/tgz"
    tar -C "$work/tgz" -xzf "$tgz"
    docs_held .tgz "$work/tgz/package"
    holds "the .tgz: its module is the .wasm" cmp -s "$module" <(tar -xOzf "$tgz" package/guess.wasm)
    manifest=$(tar -xOzf "$tgz" package/package.json | node -e 'let t = ""; process.stdin.on("data", d => t += d).on("end", () => {
        const p = JSON.parse(t);
        console.log([p.name, p.version, JSON.stringify(p.bin), JSON.stringify(p.engines), Object.keys(p.dependencies ?? {}).length].join(" "));
    })' 2>&1)
    check "the .tgz: name, version, command, Node, dependencies" \
        "guess $version {\"guess\":\"guess.js\"} {\"node\":\">=18\"} 0" "$manifest"
    check ".tgz's package.json names its manual page" '["./guess.6"]' \
        "$(node -e 'console.log(JSON.stringify(JSON.parse(require("fs").readFileSync(process.argv[1], "utf8")).man))' "$work/tgz/package/package.json" 2>&1)"
    # As a user installs it, but into a prefix of its own, and with nothing to
    # ask the registry.
    if HOME=$work npm install -g --prefix "$prefix" --offline --no-audit --no-fund --no-update-notifier --loglevel=error "$tgz" \
        >"$work/npm.log" 2>&1; then
        pass "the .tgz: npm install -g"
        played "the .tgz's guess" "$prefix/bin/guess" GUESS_WASI=1
        # What a user finds installed: the README in node_modules, and the
        # manual page where man looks, as it looks under /usr/local, by the
        # PATH that holds the command, with no MANPATH of the user's.
        docs_held ".tgz installed" "$prefix/lib/node_modules/guess"
        installed_man -w >"$work/out" 2>"$work/err"
        status=$?
        check ".tgz installed: man -w guess finds its page, status" \
            "$(realpath "$prefix/share/man/man6/guess.6") 0" "$(realpath -m "$(cat "$work/out")") $status"
        installed_man >"$work/out" 2>"$work/err"
        status=$?
        check ".tgz installed: man guess shows its page, status" "GUESS(6)|NAME|guess - guess a digit in one try 0" \
            "$(awk 'NR == 1 { print $1 } /^NAME$/ { print; getline; sub(/^ +/, ""); print }' "$work/out" | paste -sd '|') $status"
        # A Node without node:wasi plays no game, and says so in one line; a
        # run that hung says so too, in the helper's words on standard error.
        NODE_OPTIONS="--require $tests/wasi/no_wasi.js" within 0 "$prefix/bin/guess" <<<7 >"$work/out" 2>"$work/err"
        status=$?
        check "the .tgz's guess, no node:wasi: status, output, standard error" \
            "2 0 guess: needs Node 18 or later, with node:wasi; this is Node $(node --version)" \
            "$status $(wc -c <"$work/out") $(cat "$work/err")"
        # What the host hands the module (tests/wasi/wasi_given.js, preloaded):
        # the game needs no variable of the user's environment and no
        # directory, and a host that handed over either would give more.
        WASI_GIVEN=$work/given NODE_OPTIONS="--require $tests/wasi/wasi_given.js" within 0 "$prefix/bin/guess" <<<7 \
            >"$work/out" 2>"$work/err"
        status=$?
        given=$(node -e 'const given = JSON.parse(require("fs").readFileSync(process.argv[1], "utf8"));
            for (const key of ["env", "preopens", "args"]) console.log(JSON.stringify(given[key]));' "$work/given" 2>&1)
        check "the .tgz's guess, its WASI watched: exit status" 0 "$status"
        check "the .tgz's guess gives the module no environment variable" '[]' "$(sed -n 1p <<<"$given")"
        check "the .tgz's guess gives the module no directory" '{}' "$(sed -n 2p <<<"$given")"
        check "the .tgz's guess gives the module its name alone as arguments" '["guess"]' "$(sed -n 3p <<<"$given")"
    else
        cat "$work/npm.log"
        fail "the .tgz: npm install -g"
        not_run "not installed" "the .tgz's guess: play.sh" \
            "the .tgz's guess, no node:wasi: status, output, standard error" \
            "the .tgz's guess, its WASI watched: exit status" \
            "the .tgz's guess gives the module no environment variable" \
            "the .tgz's guess gives the module no directory" \
            "the .tgz's guess gives the module its name alone as arguments" \
            ".tgz installed: README.md links only to files it holds" \
            ".tgz installed: man -w guess finds its page, status" ".tgz installed: man guess shows its page, status"
    fi
}

case $only in
'') check_binaries; check_source; check_static; check_zip; check_wasm ;;
binaries | source | zip | wasm) "check_$only" ;;
zip-wow64) check_zip_wow64 ;;
static-*) check_static "${only#static-}" ;;
*) bail "packages.sh: no part '$only' (binaries, source, static-ARCH, zip, zip-wow64, wasm)" ;;
esac
counted "packages${only:+ $only}"
