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
# The mounts are made in a mount namespace of the run's own, and unmounted as
# the run ends, whatever way it ends; the caller removes ROOT with
# rm --one-file-system.

fresh_root_top() {
    fresh_root_dir=$2
    # --one-file-system: were a mount ever left behind, its files are not the root's.
    cleanup() { rm -rf --one-file-system "$fresh_root_dir"; }
    trap cleanup EXIT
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

fresh_root_make() {
    local suite=$1 root=$2 alone= mirror security sources valid_until
    shift 2
    if [ "${1:-}" = alone ]; then
        alone=alone
        shift
    fi
    mirror=$(mirror_of Debian)
    security=$(mirror_of Debian-Security)
    if [ -z "$mirror" ]; then
        echo "fresh root: apt has no Debian mirror (run apt-get update first)" >&2
        return 2
    fi
    # A stable release has its updates and its security archive; the moving
    # suites have neither.
    sources=("deb $mirror $suite main")
    case $alone$suite in
    alone* | unstable | sid | testing | experimental) ;;
    *)
        sources+=("deb $mirror $suite-updates main")
        [ -z "$security" ] || sources+=("deb $security $suite-security main")
        ;;
    esac
    # apt refuses a suite whose Release file is past its Valid-Until date, and
    # mmdebstrap then says only that apt-get update failed: say why, and stop.
    # (A mirror that stopped syncing serves such a file for the moving suites.)
    mkdir -p "$root.release" || return 2
    if /usr/lib/apt/apt-helper download-file "${mirror%/}/dists/$suite/Release" "$root.release/Release" >/dev/null 2>&1; then
        valid_until=$(sed -n 's/^Valid-Until: //p' "$root.release/Release")
        if [ -n "$valid_until" ] && [ "$(date -u -d "$valid_until" +%s)" -lt "$(date -u +%s)" ]; then
            echo "fresh root: the mirror's $suite Release file expired on $valid_until (Valid-Until), so apt refuses it" >&2
            rm -rf "$root.release"
            return 2
        fi
    fi
    rm -rf "$root.release"
    echo "fresh root: a minimal $suite from $mirror"
    # In a namespace of its own: mmdebstrap (1.5.1 on) makes / private, and
    # would otherwise make the caller's so.
    fresh_root_unshare mmdebstrap --quiet --variant=minbase --mode=root "$@" "$suite" "$root" "${sources[@]}" || return 2
}

# Runs its arguments in a mount namespace of their own, private where / is a
# mount point. In a plain chroot, as Debian's build chroots are, it is not, and
# the kernel will not change its propagation (so neither will unshare
# --propagation private): the namespace then keeps the caller's, in which a
# mount under a shared mount is seen outside too.
fresh_root_unshare() {
    unshare --mount --propagation unchanged -- sh -c 'mount --make-rprivate / 2>/dev/null; exec "$@"' sh "$@"
}

# ROOT is bound onto itself first: in the root, / is then a mount point, whose
# propagation a fresh root made from inside it (check-installed under
# check-debian) can make private, as unshare does; elsewhere it cannot.
# Where the namespace could not be made private, that bind alone is seen
# outside, and would outlive the namespace: so it is made private, lest the
# mounts in it be seen too; the /sys and /dev bound into it slaves, lest the
# tmpfs on dev/shm cover the machine's own or an unmount there reach it; and
# all is unmounted as the run ends (but for a SIGKILL).
fresh_root_run() {
    fresh_root_unshare bash -c '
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
        chroot "$root" /usr/bin/env -i PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
            HOME=/root CI="${CI:-}" bash -c "$script" script "$@"
    ' fresh_root "$@" </dev/null
}
