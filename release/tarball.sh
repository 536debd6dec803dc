#!/usr/bin/env bash
# Packs files into a .tar.gz that is the same to the byte wherever it is made:
# names in byte order, owner and group root, modes from the files' own execute
# bits, every time SOURCE_DATE_EPOCH (by default the newest changelog entry's
# date), and no name or time in the gzip header.
#
# usage: release/tarball.sh OUT.tar.gz TOP DIR FILE...
#   each FILE, a path under DIR, is stored as TOP/FILE
set -eu
usage="usage: release/tarball.sh OUT.tar.gz TOP DIR FILE..."
out=${1:?$usage}
top=${2:?$usage}
dir=${3:?$usage}
shift 3
. "$(dirname "$0")/release.sh"

# The prefix goes on names only (flags=r), not on the targets of links.
printf '%s\n' "$@" | LC_ALL=C sort |
    tar -C "$dir" --format=gnu --no-recursion --verbatim-files-from -T - --transform "flags=r;s,^,$top/," \
        --owner=0 --group=0 --numeric-owner --mtime="@$release_time" --mode="$release_modes" -cf - |
    gzip -9n >"$out"
