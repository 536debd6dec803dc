#!/usr/bin/env bash
# The source release, OUT/guess-VERSION.tar.gz: the source's files as
# release.sh lists them. Building from it needs no git.
#
# usage: release/source_tarball.sh OUT
set -eu
. "$(dirname "$0")/release.sh"
out=${1:?usage: release/source_tarball.sh OUT}

mapfile -t files < <(source_files)
mkdir -p "$out"
"$release_dir/release/tarball.sh" "$out/guess-$release_version.tar.gz" "guess-$release_version" "$release_dir" "${files[@]}"
