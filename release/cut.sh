#!/usr/bin/env bash
# Records a release: the sums of the source's release files that make
# package made in DIST, the source tarball and the Debian source package,
# which every other release file is built from, and of each file the source
# tarball holds, so that a change can be named by its file. They go into
# release/released/VERSION, which no release file holds; tests/docs/versions.sh
# then holds the tree to them, and tests/release/packages.sh the files made
# again, until the changelog opens a new version. A version is recorded once:
# its files never change.
#
# usage: release/cut.sh DIST
set -eu
. "$(dirname "$0")/release.sh"
dist=${1:?usage: release/cut.sh DIST}
kept=$release_dir/$release_kept/$release_version
files=("guess-$release_version.tar.gz" "guess_$release_version.dsc" "guess_$release_version.tar.xz")
if [ -e "$kept" ]; then
    echo "cut.sh: $release_version is released already ($release_kept/$release_version): open a new version in debian/changelog" >&2
    exit 1
fi
for file in "${files[@]}"; do
    [ -f "$dist/$file" ] || { echo "cut.sh: no $dist/$file (make package makes it)" >&2; exit 1; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
tar -C "$work" -xzf "$dist/guess-$release_version.tar.gz"
(cd "$work" && find "guess-$release_version" \( -type f -o -type l \) -print0 | LC_ALL=C sort -z | xargs -0 sha256sum) \
    >"$work/held"
# What the tarball holds is this tree, or DIST is an older one's.
if ! source_sums | diff "$work/held" - >"$work/diff"; then
    sed 's/^/  /' "$work/diff" >&2
    echo "cut.sh: $dist/guess-$release_version.tar.gz is not this tree's source (above): make package again" >&2
    exit 1
fi
mkdir -p "$release_dir/$release_kept"
{ (cd "$dist" && sha256sum "${files[@]}") && cat "$work/held"; } >"$kept.new"
mv "$kept.new" "$kept"
echo "cut.sh: $release_version's sums, of ${#files[@]} release files and $(($(wc -l <"$kept") - ${#files[@]})) source files, in $release_kept/$release_version"
