# shellcheck shell=bash
# Sourced by the scripts that run something in a fresh minimal root of a Debian
# release, made by mmdebstrap from the mirror this machine's apt already uses.
#   fresh_root_top NAME TOP      the run's folder TOP, which cleanup removes,
#                                as the run does when it ends, also on a
#                                failure or Ctrl-C; the run stops unless root
#   fresh_root_make SUITE ROOT [alone] [OPTION...]   makes the root, with
#                                SUITE's updates and security archive where
#                                it has them, unless alone: SUITE's own
#                                archive only; each OPTION is mmdebstrap's
#   fresh_root_run ROOT SCRIPT [ARG...]   runs SCRIPT with bash in ROOT, as
#                                root, with no standard input and a clean
#                                environment; each ARG is one of its $1...
#   fresh_root_debs_in ROOT, fresh_root_debs_out ROOT   the download cache's
#                                packages put in ROOT's apt cache, and those
#                                it downloaded kept, for the next root
#   fresh_root_versions SUITE PKG...   "PKG VERSION" for each, the version
#                                that a fresh root of SUITE installs
#   fresh_root_machine WHO [NAME]   waits, saying so (WHO leads the line),
#                                while another run that needs the machine
#                                alone holds it, and then holds it, as NAME
#                                (WHO unless given), until this run ends
# The mounts are made in a mount namespace of the run's own, and unmounted as
# the run ends, whatever way it ends; the caller removes ROOT with
# rm --one-file-system.
#
# Each root is fresh, but what makes it costs less, as pbuilder's base.tgz
# and aptcache do. The downloads and the minimal roots are kept, outside any
# checkout, in GUESS_ROOT_CACHE (/var/cache/guess-roots unless set; empty:
# none), which the roots made from inside a root share too:
#   base/SUITE-KEY.tar   a minimal root, made by mmdebstrap once for each KEY:
#                        its options, its sources and their Release files, so
#                        a new one is made as soon as the mirror changes; each
#                        root is unpacked from it
#   debs/                the .debs the roots' apt downloaded, hard links where
#                        it can, each dropped a month after it came
#   ccache/              the test presets' compiles, ccache's (CCACHE_DIR in
#                        each root), which keeps it within its own limit
# Each is written under flock, as roots are made side by side. In every root
# dpkg leaves out what no test reads, the docs (but the copyrights) and the
# translations (but the manual pages in English, which man guess shows), and
# apt installs no recommends.
#
# A root lives for one run and is then removed, so nothing in it need reach
# the disk: its dpkg, as sbuild's and pbuilder's can, runs under eatmydata,
# which makes every sync a no-op, the syncs of its own database after each
# package too (force-unsafe-io spares only those of the files it unpacks).
# On a disk whose sync takes milliseconds, they were most of an install of
# some thousand packages.
. "$(dirname "${BASH_SOURCE[0]}")/../../release/private_apt.sh"
fresh_root_cache=${GUESS_ROOT_CACHE-/var/cache/guess-roots}
fresh_root_options=(--quiet --variant=minbase --mode=root
    --dpkgopt='path-exclude=/usr/share/doc/*' --dpkgopt='path-include=/usr/share/doc/*/copyright'
    --dpkgopt='path-exclude=/usr/share/locale/*' --dpkgopt='path-exclude=/usr/share/man/*/*'
    --dpkgopt='path-include=/usr/share/man/man*/*' --dpkgopt='path-exclude=/usr/share/info/*'
    --dpkgopt=force-unsafe-io --aptopt='APT::Install-Recommends "false"'
    --include=eatmydata
    --customize-hook='chroot "$1" dpkg-divert --quiet --local --no-rename --add /usr/bin/dpkg &&
        mv "$1/usr/bin/dpkg" "$1/usr/bin/dpkg.distrib" &&
        printf "%s\n" "#!/bin/sh" "exec eatmydata /usr/bin/dpkg.distrib \"\$@\"" >"$1/usr/bin/dpkg" &&
        chmod 755 "$1/usr/bin/dpkg"')

fresh_root_top() {
    fresh_root_dir=$2
    # --one-file-system: were a mount ever left behind, its files are not the root's.
    cleanup() { rm -rf --one-file-system "$fresh_root_dir"; }
    # A test script's own EXIT trap (lib.sh's) stays: the cleanup joins it.
    if declare -F at_exit >/dev/null; then at_exit cleanup; else trap cleanup EXIT; fi
    trap 'exit 130' INT TERM HUP
    if [ "$(id -u)" -ne 0 ]; then
        echo "$1: needs root, to make the root and to chroot into it" >&2
        exit 2
    fi
}

# The address of the archive that apt reaches as LABEL (Debian, Debian-Security).
mirror_of() {
    apt-get indextargets --format '$(LABEL) $(REPO_URI)' 'Identifier: Packages' | awk -v l="$1" '$1 == l { print $2; exit }'
}

# fresh_root_sources SUITE [alone]: the apt sources of a root of SUITE, in
# $sources; false, and says why, where apt knows no mirror.
fresh_root_sources() {
    local mirror security
    mirror=$(mirror_of Debian)
    security=$(mirror_of Debian-Security)
    if [ -z "$mirror" ]; then
        echo "fresh root: apt has no Debian mirror (run apt-get update first)" >&2
        return 2
    fi
    # A stable release has its updates and its security archive; the moving
    # suites have neither.
    sources=("deb $mirror $1 main")
    case ${2:-}$1 in
    alone* | unstable | sid | testing | experimental) ;;
    *)
        sources+=("deb $mirror $1-updates main")
        [ -z "$security" ] || sources+=("deb $security $1-security main")
        ;;
    esac
}

fresh_root_make() {
    local suite=$1 root=$2 alone='' source url dist valid_until key base began=$SECONDS
    shift 2
    if [ "${1:-}" = alone ]; then
        alone=alone
        shift
    fi
    fresh_root_sources "$suite" $alone || return 2
    # Each source's Release file, which names every index as it is now. apt
    # refuses a suite whose Release file is past its Valid-Until date, and
    # mmdebstrap then says only that apt-get update failed: say why, and stop.
    # (A mirror that stopped syncing serves such a file for the moving suites.)
    mkdir -p "$root.release" || return 2
    for source in "${sources[@]}"; do
        read -r _ url dist _ <<<"$source"
        /usr/lib/apt/apt-helper download-file "${url%/}/dists/$dist/Release" "$root.release/$dist" >/dev/null 2>&1 || continue
        valid_until=$(sed -n 's/^Valid-Until: //p' "$root.release/$dist")
        if [ -n "$valid_until" ] && [ "$(date -u -d "$valid_until" +%s)" -lt "$(date -u +%s)" ]; then
            echo "fresh root: the mirror's $dist Release file expired on $valid_until (Valid-Until), so apt refuses it" >&2
            rm -rf "$root.release"
            return 2
        fi
    done
    key=$({ printf '%s\n' "${fresh_root_options[@]}" "$@" "$suite" "${sources[@]}"; cat "$root.release"/*; } 2>/dev/null |
        sha256sum | cut -c1-16)
    rm -rf "$root.release"
    # In a namespace of its own: mmdebstrap (1.5.1 on) makes / private, and
    # would otherwise make the caller's so.
    if [ -z "$fresh_root_cache" ]; then
        echo "fresh root: a minimal $suite from ${sources[0]}"
        fresh_root_mmdebstrap "${fresh_root_options[@]}" "$@" "$suite" "$root" "${sources[@]}" || return 2
        return 0
    fi
    base=$fresh_root_cache/base/$suite-$key.tar
    mkdir -p "$fresh_root_cache/base" || return 2
    (
        flock 9 || exit 2
        if [ ! -f "$base" ]; then
            echo "fresh root: a minimal $suite from ${sources[0]}, made once into $base"
            fresh_root_mmdebstrap "${fresh_root_options[@]}" "$@" "$suite" "$base.new.tar" "${sources[@]}" &&
                mv "$base.new.tar" "$base" || { rm -f "$base.new.tar"; exit 2; }
            echo "fresh root: $base made in $((SECONDS - began)) s"
        fi
        touch "$base"
        # The roots of mirrors past: a week unused.
        find "$fresh_root_cache/base" -name '*.tar' -mtime +7 -delete
    ) 9>"$base.lock" || return 2
    began=$SECONDS
    mkdir -p "$root" && tar -C "$root" --numeric-owner --xattrs --xattrs-include='*' -xf "$base" || return 2
    echo "fresh root: $suite unpacked from $base in $((SECONDS - began)) s"
}

fresh_root_debs_in() {
    local debs=$fresh_root_cache/debs
    [ -n "$fresh_root_cache" ] && [ -d "$debs" ] || return 0
    mkdir -p "$1/var/cache/apt/archives" || return 2
    (
        flock -s 9 || exit 2
        find "$debs" -maxdepth 1 -name '*.deb' -exec cp -l -t "$1/var/cache/apt/archives" {} + 2>/dev/null ||
            find "$debs" -maxdepth 1 -name '*.deb' -exec cp -t "$1/var/cache/apt/archives" {} +
    ) 9>"$debs.lock"
    echo "fresh root: $(find "$1/var/cache/apt/archives" -maxdepth 1 -name '*.deb' | wc -l) packages from the download cache $debs"
}

fresh_root_debs_out() {
    local debs=$fresh_root_cache/debs deb
    [ -n "$fresh_root_cache" ] && [ -d "$1/var/cache/apt/archives" ] || return 0
    mkdir -p "$debs" || return 2
    (
        flock 9 || exit 2
        for deb in "$1"/var/cache/apt/archives/*.deb; do
            if [ ! -f "$deb" ] || [ -e "$debs/${deb##*/}" ]; then
                continue
            fi
            # A link where the cache is on the same filesystem, else a copy
            # that appears whole under its name.
            if ! ln "$deb" "$debs/" 2>/dev/null; then
                cp "$deb" "$debs/.new" && mv "$debs/.new" "$debs/${deb##*/}"
            fi
        done
        find "$debs" -maxdepth 1 -name '*.deb' -mtime +30 -delete
    ) 9>"$debs.lock"
}

# With an apt of its own (release/private_apt.sh), whose lists are SUITE's.
fresh_root_versions() {
    local suite=$1 dir status=0 apt_options
    shift
    fresh_root_sources "$suite" || return 2
    dir=$(mktemp -d) || return 2
    private_apt_make "$dir" "" "${sources[@]}" || status=2
    [ "$status" -ne 0 ] || apt-cache "${apt_options[@]}" policy "$@" | awk '/^[^ ]/ { name = $1; sub(/:$/, "", name) } $1 == "Candidate:" { print name, $2 }'
    rm -rf "$dir"
    return $status
}

# Runs its arguments in a mount namespace of their own, private where / is a
# mount point. In a plain chroot, as Debian's build chroots are, it is not, and
# the kernel will not change its propagation (so neither will unshare
# --propagation private): the namespace then keeps the caller's, in which a
# mount under a shared mount is seen outside too.
fresh_root_private=(unshare --mount --propagation unchanged -- sh -c 'mount --make-rprivate / 2>/dev/null; exec "$@"' sh)
fresh_root_unshare() { "${fresh_root_private[@]}" "$@"; }

# mmdebstrap so, and in a process group of its own: where it fails (a
# mirror that did not answer will do), it ends every process of its group
# by a hangup (kill HUP => -getpgrp()), which would be the caller's: the
# parts of a make beside it, and a run started from the same shell. A
# signal that ends the caller ends it too.
fresh_root_mmdebstrap() (
    setsid --wait "${fresh_root_private[@]}" mmdebstrap "$@" &
    pid=$!
    trap 'kill -TERM -- "-$pid" 2>/dev/null; exit 130' INT TERM HUP
    wait "$pid"
)

# What no two runs can share: the machine's apt, and the disk that two roots
# of make check take (doc/testing.md#two-runs-on-one-machine). A run holds the lock
# (GUESS_MACHINE_LOCK, else /run/lock/guess-debian-roots.lock), which names
# it, until it and all it started have ended, and what it starts goes on at
# once (GUESS_MACHINE_HELD); another waits for it, saying so, and never
# fails for it. The roots' own processes do not hold it.
fresh_root_machine() {
    local lock=${GUESS_MACHINE_LOCK:-/run/lock/guess-debian-roots.lock} holder
    [ -z "${GUESS_MACHINE_HELD:-}" ] || return 0
    exec 8>>"$lock" || return 2
    if ! flock -n 8; then
        read -r holder <"$lock" || holder=
        echo "$1: waiting for the other run of ${holder#* } (pid ${holder%% *}) to end"
        flock 8 || return 2
    fi
    echo "$$ ${2:-$1}" >"$lock"
    export GUESS_MACHINE_HELD=$$
}

# ROOT is bound onto itself first: in the root, / is then a mount point, whose
# propagation a fresh root made from inside it (check-installed under
# check-debian) can make private, as unshare does; elsewhere it cannot.
# Where the namespace could not be made private, that bind alone is seen
# outside, and would outlive the namespace: so it is made private, lest the
# mounts in it be seen too; the /sys and /dev bound into it slaves, lest the
# tmpfs on dev/shm cover the machine's own or an unmount there reach it; and
# all is unmounted as the run ends (but for a SIGKILL). The cache is bound in
# at its own path, for the roots made in the root.
fresh_root_run() {
    cache=$fresh_root_cache fresh_root_unshare bash -c '
        root=$1 script=$2
        shift 2
        unmount() { ! mountpoint -q "$root" || umount --recursive --lazy "$root"; }
        trap unmount EXIT
        trap "exit 130" INT TERM HUP
        mount --bind --make-private "$root" "$root" &&
        mount -t proc proc "$root/proc" &&
        mount --rbind --make-rslave /sys "$root/sys" &&
        mount --rbind --make-rslave /dev "$root/dev" &&
        mount -t tmpfs tmpfs "$root/dev/shm" &&
        mount -t tmpfs tmpfs "$root/run" || exit 2
        compiled=()
        if [ -n "$cache" ] && [ -d "$cache" ]; then
            mkdir -p "$root$cache" && mount --bind "$cache" "$root$cache" || exit 2
            compiled=(CCACHE_DIR="$cache/ccache")
        else
            cache=
        fi
        chroot "$root" /usr/bin/env -i PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
            HOME=/root CI="${CI:-}" GUESS_ROOT_CACHE="$cache" "${compiled[@]}" bash -c "$script" script "$@" 8>&-
    ' fresh_root "$@" </dev/null
}
