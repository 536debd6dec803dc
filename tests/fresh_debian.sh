#!/usr/bin/env bash
# Runs the README's test line as a new user of a Debian release meets it: in a
# fresh minimal root of that release, made by mmdebstrap from the mirror this
# machine's apt already uses, as root, with no standard input. Then checks that
# the run left nothing of the project in /tmp, /dev/shm, /run/user or the home
# folder.
#
# Everything lives under build/debian-SUITE, and is removed when the run ends,
# also on a failure or Ctrl-C. The mounts are made in a mount namespace of the
# run's own, so they go with it, whatever way it ends.
#
# usage: fresh_debian.sh SUITE   (a Debian codename or suite: trixie, bookworm, unstable)
set -u
suite=${1:?usage: fresh_debian.sh SUITE}
src=$(cd "$(dirname "$0")/.." && pwd)
top=$src/build/debian-$suite
root=$top/root

# --one-file-system: were a mount ever left behind, its files are not the root's.
cleanup() { rm -rf --one-file-system "$top"; }
trap cleanup EXIT
trap 'exit 130' INT TERM HUP

if [ "$(id -u)" -ne 0 ]; then
    echo "fresh_debian: needs root, to make the root and to chroot into it" >&2
    exit 2
fi

# The address of the archive that apt reaches as LABEL (Debian, Debian-Security).
mirror_of() {
    apt-get indextargets --format '$(LABEL) $(REPO_URI)' 'Identifier: Packages' | awk -v l="$1" '$1 == l { print $2; exit }'
}
mirror=$(mirror_of Debian)
security=$(mirror_of Debian-Security)
if [ -z "$mirror" ]; then
    echo "fresh_debian: apt has no Debian mirror (run apt-get update first)" >&2
    exit 2
fi
# A stable release has its updates and its security archive; the moving
# suites have neither.
sources=("deb $mirror $suite main")
case $suite in
unstable | sid | testing | experimental) ;;
*)
    sources+=("deb $mirror $suite-updates main")
    [ -z "$security" ] || sources+=("deb $security $suite-security main")
    ;;
esac

cleanup
mkdir -p "$top"

# apt refuses a suite whose Release file is past its Valid-Until date, and
# mmdebstrap then says only that apt-get update failed: say why, and stop.
# (A mirror that stopped syncing serves such a file for the moving suites.)
if /usr/lib/apt/apt-helper download-file "${mirror%/}/dists/$suite/Release" "$top/Release" >/dev/null 2>&1; then
    valid_until=$(sed -n 's/^Valid-Until: //p' "$top/Release")
    if [ -n "$valid_until" ] && [ "$(date -u -d "$valid_until" +%s)" -lt "$(date -u +%s)" ]; then
        echo "fresh_debian: the mirror's $suite Release file expired on $valid_until (Valid-Until), so apt refuses it" >&2
        exit 2
    fi
fi

echo "fresh_debian: a minimal $suite from $mirror"
mmdebstrap --quiet --variant=minbase --mode=root "$suite" "$root" "${sources[@]}" || exit 2
. "$src/release/release.sh"
copy_source "$root/root/guess"

# What stands in the folders the tests must leave as they found them.
# shellcheck disable=SC2016  # expanded in the root
inside='
listing() { find /tmp /dev/shm /run/user /root -mindepth 1 -maxdepth 1 ! -path /root/guess 2>/dev/null | sort; }
cd /root/guess || exit 2
export DEBIAN_FRONTEND=noninteractive
apt-get update && apt-get install -y make || exit 2
before=$(listing)
make check
status=$?
left=$(listing | comm -13 <(printf "%s\n" "$before") -)
if [ -n "$left" ]; then
    echo "fresh_debian: make check left these behind:"
    printf "  %s\n" $left
    [ "$status" -ne 0 ] || status=1
fi
exit $status
'

start=$(date +%s)
unshare --mount --propagation private -- bash -c '
    root=$1 inside=$2
    mount -t proc proc "$root/proc" &&
    mount --rbind /sys "$root/sys" &&
    mount --rbind /dev "$root/dev" &&
    mount -t tmpfs tmpfs "$root/dev/shm" &&
    mount -t tmpfs tmpfs "$root/run" || exit 2
    exec chroot "$root" /usr/bin/env -i PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
        HOME=/root CI="${CI:-}" bash -c "$inside"
' fresh_debian "$root" "$inside" </dev/null
status=$?
echo "fresh_debian: make check in a fresh $suite: exit $status after $(( $(date +%s) - start )) s"
exit $status
