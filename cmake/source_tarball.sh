#!/usr/bin/env bash
# The source release, OUT/guess-VERSION.tar.gz: the files git tracks, or, in
# a tree without git (unpacked from this very tarball), every file but the
# build folders. Building from it needs no git.
#
# usage: cmake/source_tarball.sh OUT
set -eu
src=$(cd "$(dirname "$0")/.." && pwd)
out=${1:?usage: cmake/source_tarball.sh OUT}
version=$(dpkg-parsechangelog -l "$src/debian/changelog" -S Version)

if [ -e "$src/.git" ] && command -v git >/dev/null; then
    mapfile -t files < <(git -C "$src" ls-files)
else
    mapfile -t files < <(cd "$src" && find . \( -path ./build -o -path './build-*' -o -name '.git' \) -prune -o \
        \( -type f -o -type l \) ! -name 'crash-*' -printf '%P\n')
fi
mkdir -p "$out"
"$src/cmake/tarball.sh" "$out/guess-$version.tar.gz" "guess-$version" "$src" "${files[@]}"
