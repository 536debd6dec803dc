#!/usr/bin/env bash
# Installs the Debian packages that a part of the build needs, where they are
# missing: as root it installs them, otherwise it names them and fails. On a
# system without dpkg it looks for what the build and its tests need itself,
# and names what is missing for that system's own package manager.
#
# Exit status: 99, a hard error, as make check's parts report one
# (tests/harness/lib.sh), where a package is missing, apt knows no such package or
# could not install it, or a group is unknown; the lines before say what to
# do, and the last, "Bail out! WHY", why, for make check's table. What the
# builds download besides the packages, release/unpack.sh unpacks.
#
# With --list, it names the groups' packages, one a line, and installs none.
#
# usage: release/deps.sh [--list] GROUP...   (version, build, test, fuzz, libcxx, windows, wasi, browsers, web, speech, cross, debcross, package, reproducible, bench, debian, docs, manual, lint)
set -eu

# bail WHY: a hard error: its reason on a line of its own, status 99.
bail() {
    echo "Bail out! deps.sh: $*" >&2
    exit 99
}

packages_of() {
    case $1 in
    # What reads the release's version, which every release file's target
    # reads first: CMake, whose cmake/changelog.cmake is the one reading.
    version) echo cmake ;;
    build) echo cmake make g++ ;;
    # ccache, which the test presets compile through where it is there.
    test) echo libgtest-dev libfaketime time ccache ;;
    # The sanitizers' and libFuzzer's runtime of the release's default clang.
    fuzz) echo clang libclang-rt-dev ;;
    # clang with LLVM's C++ library, and GoogleTest's sources to build for it.
    libcxx) echo clang libc++-dev libc++abi-dev googletest ;;
    # Wine for 32-bit Windows, and wine64 for 64-bit Windows, which runs the
    # 32-bit game through WoW64.
    windows) echo g++-mingw-w64-i686 googletest wine wine32:i386 wine64 ;;
    # clang for WebAssembly, with WASI's C library and LLVM's C++ library and
    # runtime for it, llvm-ar, whose archives carry the index that wasm-ld
    # reads (GNU ar's does not), GoogleTest's sources to build for it, and
    # Node, whose WASI runs the tests.
    wasi) echo clang lld llvm wasi-libc libc++-dev-wasm32 libclang-rt-dev-wasm32 googletest nodejs ;;
    # The browsers that the page is played in, Debian's own: Chromium,
    # Firefox ESR and WebKitGTK's MiniBrowser with its WebDriver.
    browsers) echo chromium firefox-esr webkit2gtk-driver ;;
    # The page in those browsers, driven from Node by puppeteer-core and
    # selenium-webdriver (npm): WebKit's under an X server of its own, its
    # clock stopped by libfaketime, its German from a locale that localedef
    # compiles.
    web) echo nodejs npm ca-certificates "$(packages_of browsers)" xvfb xauth libfaketime locales ;;
    # Debian's screen reader over the page in Firefox ESR and Chromium, on an
    # X server of its own, the keys pressed by xdotool: Orca reads the
    # accessibility bus (at-spi2-core) through its Python binding and speaks
    # through speech-dispatcher with espeak-ng, into ALSA's null device (the
    # audio plugins), which needs no sound card; dbus-run-session gives each
    # browser a session bus of its own.
    speech) echo orca python3-pyatspi at-spi2-core speech-dispatcher speech-dispatcher-espeak-ng espeak-ng \
        speech-dispatcher-audio-plugins dbus-daemon xdotool xvfb chromium firefox-esr ;;
    # Debian's cross compilers for the platforms of release/platforms but the
    # first, this machine's own.
    cross) echo qemu-user googletest "$(awk '!/^#/ && NF && ++n > 1 { printf "%sg++-%s", sep, $3; sep = " " }' "$(dirname "$0")/platforms")" ;;
    # debian/control's Build-Depends (build-essential is implied), rpmbuild and
    # the eu-strip that its find-debuginfo runs, and what checks the packages.
    package) echo build-essential debhelper dpkg-dev strip-nondeterminism lintian devscripts rpm elfutils rpmlint rpm2cpio cpio ;;
    # Debian's cross toolchains for the cross-built .debs, one for each Debian
    # architecture of release/platforms but the first, this machine's own;
    # riscv64's, which Debian 12 has no crossbuild-essential for, is its
    # compiler, as in cross, and dpkg-cross.
    debcross) echo "$(awk '!/^#/ && NF && ++n > 1 && $2 != "-" {
            printf "%s%s", sep, ($2 == "riscv64" ? "g++-" $3 : "crossbuild-essential-" $2); sep = " " }' "$(dirname "$0")/platforms")" \
        dpkg-cross ;;
    # Builds the packages again as another user, on another filesystem, in
    # another directory order (disorderfs needs FUSE), and names what differs.
    reproducible) echo disorderfs fuse3 diffoscope-minimal ;;
    bench) echo hyperfine time debhelper dpkg-dev ;;
    # A fresh root of another Debian release.
    debian) echo mmdebstrap ;;
    # The docs' links, checked.
    docs) echo linkchecker ;;
    # man, which reads the manual page as its readers do.
    manual) echo man-db ;;
    # The scripts, checked: shellcheck, and the syntax trees that shfmt
    # parses them into, read by Node.
    lint) echo shellcheck shfmt nodejs ;;
    *) bail "no group '$1' (version, build, test, fuzz, libcxx, windows, wasi, browsers, web, speech, cross, debcross, package, reproducible, bench, debian, docs, manual, lint)" ;;
    esac
}

# look_up PKG...: what dpkg's database says of the packages, for installed:
# each installed one's name and architecture, in $present, and the machine's
# own architecture, in $native. One query for all, since each reads the whole
# database: some 20 ms, and a part asks for tens of packages.
look_up() {
    native=$(dpkg --print-architecture)
    present=$(dpkg-query -W -f='${db:Status-Status} ${Package}:${Architecture}\n' "${@%%:*}" 2>/dev/null |
        awk '$1 == "installed" { print $2 }')
}

# True when PKG is installed for the machine's own architecture (or for all),
# or PKG:ARCH for the one named: libfaketime for i386 is not libfaketime. Or
# when an installed package provides PKG, as NodeSource's nodejs provides npm.
# Names are compared whole, as strings: libc++-dev is not libc-dev. Reads
# what look_up found.
installed() {
    local name=${1%%:*} arch=${1#*:}
    [ "$arch" != "$1" ] || arch=$native
    grep -qxF -e "$name:$arch" -e "$name:all" <<<"$present" ||
        dpkg-query -W -f='${db:Status-Status}\t${Provides}\n' 2>/dev/null | awk -F '\t' -v name="$name" '
            $1 == "installed" { n = split($2, provided, / *, */)
                for (i = 1; i <= n; i++) { sub(/ .*/, "", provided[i]); if (provided[i] == name) found = 1 } }
            END { exit !found }'
}

have() { command -v "$1" >/dev/null 2>&1; }

# cmake_version: the version of the cmake on PATH, X.Y.
cmake_version() { cmake --version 2>/dev/null | sed -n '1s/^cmake version \([0-9]*\.[0-9]*\).*/\1/p'; }

# A C++ compiler as CMake picks one: CXX where it is set, else c++, g++ or
# clang++ on PATH.
have_cxx() {
    if [ -n "${CXX:-}" ]; then
        have "${CXX%% *}"
    else
        have c++ || have g++ || have clang++
    fi
}

# GoogleTest as tests/CMakeLists.txt's find_package(GTest) finds it: its CMake
# package under the usual prefixes is quickly looked for; where none has it,
# CMake itself is asked, as it also looks where CMAKE_PREFIX_PATH, GTest_DIR
# or GTEST_ROOT say.
have_gtest() {
    local config probe status
    for config in {/usr,/usr/local,/opt/homebrew,/opt/local}/{lib,lib64,lib/*}/cmake/GTest/GTestConfig.cmake; do
        [ ! -f "$config" ] || return 0
    done
    have cmake && have_cxx || return 1
    probe=$(mktemp -d) || return 1
    printf '%s\n' 'cmake_minimum_required(VERSION 3.25)' 'project(probe LANGUAGES CXX)' 'find_package(GTest REQUIRED)' \
        >"$probe/CMakeLists.txt"
    status=0
    cmake -S "$probe" -B "$probe/build" >/dev/null 2>&1 || status=1
    rm -rf "$probe"
    return "$status"
}

# libfaketime where the tests look for it, by their own lookup
# (tests/harness/faketime.sh), built for this machine's programs, as this shell is.
# Sourced in a shell of its own, which sets nothing here and takes no -e.
have_faketime() {
    (
        set +eu
        . "$(dirname "$0")/../tests/harness/faketime.sh"
        faketime_lib_for "$(readlink -f "$BASH")" >/dev/null
    )
}

# clang++, with the sanitizers and libFuzzer that the fuzz preset links in.
have_fuzzer() {
    local probe status
    probe=$(mktemp -d) || return 1
    echo 'extern "C" int LLVMFuzzerTestOneInput(const unsigned char *, unsigned long) { return 0; }' >"$probe/fuzz.cpp"
    status=0
    clang++ -fsanitize=fuzzer,address,undefined -o "$probe/fuzz" "$probe/fuzz.cpp" >/dev/null 2>&1 || status=1
    rm -rf "$probe"
    return "$status"
}

# Without dpkg (Fedora, openSUSE, Arch, Alpine...) the groups that any
# system can serve are checked by what they need, named by what it is, since
# each system names its packages its own way; the groups that are made with
# Debian's own packages and tools, by their Debian names, are named as such.
without_dpkg() {
    local group version list='' cmake_looked='' needed=() debian_only=()
    for group in $(printf '%s\n' "$@" | awk '!seen[$0]++'); do
        case $group in
        version | build)
            # Both need cmake: it is looked at once.
            if [ -z "$cmake_looked" ]; then
                cmake_looked=yes
                version=$(cmake_version)
                if [ -z "$version" ]; then
                    needed+=("cmake")
                elif [ "${version%.*}" -lt 3 ] || { [ "${version%.*}" -eq 3 ] && [ "${version#*.}" -lt 25 ]; }; then
                    needed+=("cmake 3.25 or later (this one is $version)")
                fi
            fi
            [ "$group" = build ] || continue
            have gmake || have make || needed+=("make")
            have_cxx || needed+=("a C++ compiler (g++ or clang++)")
            ;;
        test)
            have_gtest || needed+=("GoogleTest's CMake package")
            have_faketime || needed+=("libfaketime")
            # play.sh measures the game's memory with GNU time's -f and -o.
            /usr/bin/time -f %M -o /dev/null true >/dev/null 2>&1 || needed+=("GNU time (as /usr/bin/time)")
            ;;
        fuzz)
            if ! have clang++; then
                needed+=("clang++")
            elif ! have_fuzzer; then
                needed+=("clang's libFuzzer and sanitizer runtimes")
            fi
            ;;
        windows) debian_only+=("the Windows build, with Debian's mingw-w64, GoogleTest sources and Wine") ;;
        cross) debian_only+=("the builds for other processors, with Debian's cross compilers, qemu and the guests' libfaketime") ;;
        debcross) debian_only+=("the cross-built .debs, with Debian's cross toolchains and the host libraries from its mirror") ;;
        package) debian_only+=("the release files, made with dpkg-buildpackage, lintian, rpmbuild and Debian's other packaging tools") ;;
        reproducible) debian_only+=("the release made again, with Debian's packaging tools, disorderfs and diffoscope") ;;
        bench) debian_only+=("the benchmark, which builds the game as the .deb does, by dpkg-buildpackage") ;;
        debian) debian_only+=("a fresh Debian root, made by mmdebstrap from a Debian mirror") ;;
        # A group of Debian packages alone; an unknown group stops here.
        *)
            packages_of "$group" >/dev/null || exit
            debian_only+=("the $group group, with the Debian packages $(packages_of "$group")")
            ;;
        esac
    done
    [ ${#debian_only[@]} -ne 0 ] || [ ${#needed[@]} -ne 0 ] || return 0
    for group in "${debian_only[@]}"; do
        echo "Needs Debian's dpkg and apt: $group" >&2
    done
    if [ ${#debian_only[@]} -ne 0 ]; then
        echo "This system has no dpkg: make, make play and make install build the game here; make check-release," \
            "check-asan and check-fuzz test it on Linux (the tests need a Linux libfaketime and GNU time)." >&2
    fi
    if [ ${#needed[@]} -ne 0 ]; then
        for group in "${needed[@]}"; do list+=${list:+, }$group; done
        echo "Missing: $list" >&2
        echo "Install them with this system's own package manager (dnf, zypper, pacman, apk...)." >&2
    fi
    return 1
}
# --list: the packages named, on any system, and nothing looked up.
if [ "${1:-}" = --list ]; then
    shift
    for group in "$@"; do
        list=$(packages_of "$group")
        tr ' ' '\n' <<<"$list"
    done
    exit 0
fi
if ! have dpkg-query; then
    without_dpkg "$@" || bail "what the build needs is missing, as named above"
    exit 0
fi

wanted=()
for group in "$@"; do
    group_packages=$(packages_of "$group") || exit
    for pkg in $group_packages; do
        [[ " ${wanted[*]} " == *" $pkg "* ]] || wanted+=("$pkg")
    done
done
missing=()
[ ${#wanted[@]} -eq 0 ] || look_up "${wanted[@]}"
for pkg in "${wanted[@]}"; do
    installed "$pkg" || missing+=("$pkg")
done
if [ ${#missing[@]} -ne 0 ]; then
    if [ "$(id -u)" -ne 0 ]; then
        add_i386=
        case " ${missing[*]} " in *:i386*) add_i386="dpkg --add-architecture i386 && " ;; esac
        echo "Missing Debian packages: ${missing[*]}" >&2
        echo "Install them as root with:" >&2
        echo "  ${add_i386}apt-get update && apt-get install --no-install-recommends ${missing[*]}" >&2
        bail "missing Debian packages: ${missing[*]}"
    fi

    echo "Installing Debian packages: ${missing[*]}"
    case " ${missing[*]} " in
    *:i386*) dpkg --print-foreign-architectures | grep -qx i386 || dpkg --add-architecture i386 ;;
    esac
    export DEBIAN_FRONTEND=noninteractive
    # What the mirror does not serve is its fault, not the build's.
    apt-get update -q || bail "apt-get update failed: the mirror did not serve its lists"
    # Those that apt has a version of, from its package cache, in one call:
    # apt-cache show would read the lists again for each, a second apiece.
    offered=$(apt-cache policy "${missing[@]}" 2>/dev/null |
        awk '/^[^ ]/ { name = $1; sub(/:$/, "", name) } $1 == "Candidate:" && $2 != "(none)" { print name }')
    for pkg in "${missing[@]}"; do
        grep -qxF -e "$pkg" -e "${pkg%:"$native"}" <<<"$offered" ||
            bail "apt knows no package $pkg"
    done
    apt-get install -y -q --no-install-recommends "${missing[@]}" ||
        bail "apt-get install failed for ${missing[*]}"
fi
