#!/usr/bin/env bash
# Runs the README's test line as a new user of a Debian release meets it: in a
# fresh minimal root of that release, made by mmdebstrap from the mirror this
# machine's apt already uses, as root, with no standard input. Then checks that
# the run left nothing of the project in /tmp, /dev/shm, /run/user or the home
# folder.
#
# Everything lives under build/debian-SUITE, and is removed when the run ends,
# also on a failure or Ctrl-C (tests/roots/fresh_root.sh makes the root and mounts
# what it needs), but the logs of make check's parts, which are kept in
# build/debian-SUITE.check for a failure to be read after.
#
# It reports in TAP, as the test scripts do: a check for each part of that
# make check, from the part's result, one for make check's own status and
# one for what it left behind. It ends 1 where one of them failed, and 99,
# with a "Bail out!" line that says why, where what failed was only the
# setting, the root's or its parts' (a mirror, a package, a hang): no check
# then failed that was not an error of a part's.
#
# usage: fresh_debian.sh SUITE [TARGET...]
#   SUITE: a Debian codename or suite (one of release/suites, or unstable);
#   each TARGET, a part of make check to leave out there (its SKIP).
set -u
# shellcheck source=tests/harness/lib.sh
. "$(dirname "$0")/../harness/lib.sh"
suite=${1:?usage: fresh_debian.sh SUITE [TARGET...]}
shift
skip=$*
src=$(cd "$(dirname "$0")/../.." && pwd)
top=$src/build/debian-$suite
root=$top/root

. "$src/tests/roots/fresh_root.sh"
fresh_root_top fresh_debian "$top"

cleanup
mkdir -p "$top"
fresh_root_make "$suite" "$root" || bail "no fresh root of $suite made"
fresh_root_debs_in "$root" || bail "the download cache's packages not copied into the root"
. "$src/release/release.sh"
copy_source "$root/root/guess"
# The root reaches the network as this machine does, so it trusts the
# certificate authorities this one does, a proxy's own among them, where there
# is one: npm fetches the browser tests' packages over HTTPS. ca-certificates
# takes them in there as local ones.
if [ -f /etc/ssl/certs/ca-certificates.crt ]; then
    mkdir -p "$root/usr/local/share/ca-certificates"
    cp /etc/ssl/certs/ca-certificates.crt "$root/usr/local/share/ca-certificates/this-machine.crt"
fi

# What stands in the folders the tests must leave as they found them. But
# /root/.ssh, which systemd's tmpfiles (provision.conf) make as systemd comes
# in with the browsers' packages, as make check installs them: the system's,
# not the tests'.
# shellcheck disable=SC2016  # expanded in the root
inside='
listing() { find /tmp /dev/shm /run/user /root -mindepth 1 -maxdepth 1 ! -path /root/guess ! -path /root/.ssh 2>/dev/null | sort; }
cd /root/guess || exit 2
export DEBIAN_FRONTEND=noninteractive
apt-get update && apt-get install -y make ca-certificates && update-ca-certificates >/dev/null ||
    { echo "Bail out! make and ca-certificates not installed in the root"; exit 99; }
before=$(listing)
make check SKIP="$1"
status=$?
echo "fresh_debian: the Node that the WebAssembly parts ran on: $(node --version 2>&1)"
left=$(listing | comm -13 <(printf "%s\n" "$before") -)
printf "%s\n" $left >build/left-behind
if [ -n "$left" ]; then
    echo "fresh_debian: make check left these behind:"
    find $left -maxdepth 3 | sed "s/^/  /"
fi
exit $status
'

start=$(date +%s)
fresh_root_run "$root" "$inside" "$skip"
status=$?
rm -rf "$top.check"
left=$(cat "$root/root/guess/build/left-behind" 2>/dev/null)
if [ -d "$root/root/guess/build/check" ]; then
    cp -r "$root/root/guess/build/check" "$top.check" &&
        echo "fresh_debian: the logs of its parts are in ${top#"$src"/}.check"
fi
# What a user's disk gives the installs: the root but the source and its
# builds, and apt's cache apart, where the download cache's packages of both
# releases are too.
echo "fresh_debian: the installed $suite takes $(cd "$root" && du -sxm --exclude=./root/guess --exclude=./var/cache/apt/archives . | cut -f1) MB," \
    "its apt cache $(du -sm "$root/var/cache/apt/archives" | cut -f1) MB"
fresh_root_debs_out "$root"
echo "fresh_debian: make check in a fresh $suite: exit $status after $(( $(date +%s) - start )) s"
# 99 is the script's in the root, which said why; make check's own is 0 or
# 2, and where it ran, its parts' results are kept.
[ "$status" -ne 99 ] || exit 99
shopt -s nullglob
results=("$top.check"/*.result)
if [ ${#results[@]} -eq 0 ]; then
    [ "$status" -eq 0 ] || bail "make check did not run in the fresh $suite root (status $status)"
    fail "$suite: make check kept no part's result"
fi

# field FILE KEY: a field of a part's result (tests/harness/part.sh).
field() { sed -n "s/^$2=//p" "$1" | head -n 1; }

errors=()
for file in "${results[@]}"; do
    part=$(field "$file" part)
    checks=$(field "$file" passed)/$(field "$file" failed)/$(field "$file" skipped)
    case $(field "$file" result) in
    passed) pass "$suite: $part passed, $checks" ;;
    skipped | left-out) skip "$suite: $part" "$(field "$file" result): $(field "$file" detail)" ;;
    ERROR)
        fail "$suite: $part had an error: $(field "$file" detail)"
        errors+=("$part")
        ;;
    not-run) fail "$suite: $(field "$file" detail)" ;;
    *) fail "$suite: $part $(field "$file" result), $checks: $(field "$file" detail)" ;;
    esac
done
check "$suite: make check's status" 0 "$status"
check "$suite: what make check left in /tmp, /dev/shm, /run/user and the home folder" "" "${left//$'\n'/ }"
# Errors, and the parts that did not run for them, are not failed checks.
if [ "$failed" -ne 0 ] && [ ${#errors[@]} -ne 0 ] && [ -z "$left" ] &&
    ! grep -qx -e 'result=FAILED' "${results[@]}"; then
    bail "make check in a fresh $suite had errors, no failure: ${errors[*]}"
fi
counted "fresh $suite"
