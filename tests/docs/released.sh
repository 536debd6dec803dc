#!/usr/bin/env bash
# Cuts a release as its maintainer does, in a copy of the source of its own,
# and holds the copy to it: release/cut.sh records the sums of the source
# tarball that release/source_tarball.sh makes there, and of the Debian source
# package's two files (stand-ins: their sums alone are read), then
# tests/docs/versions.sh passes the copy as released. One word changed in its
# README.md fails it, by name; cut.sh refuses the version again, and a
# tarball that is not the tree's.
#
# usage: released.sh
set -u
src=$(cd "$(dirname "$0")/../.." && pwd)
. "$src/tests/harness/lib.sh"
. "$src/release/release.sh"
version=$release_version
work=
work_folder work
"$src/tests/harness/descriptors.sh" "$work/descriptors" || bail "released: the tests' helper did not build"
deadline_init "$work/descriptors"
copy=$work/source
copy_source "$copy" || bail "released: the source did not copy into $copy"
dist=$work/dist
mkdir -p "$dist" || bail "released: no folder $dist"
# A few seconds each, for tar and sha256sum over the source.
within 10 "$copy/release/source_tarball.sh" "$dist" >"$work/tarball.log" 2>&1 || {
    cat "$work/tarball.log"
    bail "released: no source tarball made in the copy"
}
echo "a source package's description" >"$dist/guess_$version.dsc"
echo "a source package's files" >"$dist/guess_$version.tar.xz"

# cut_copy NAME WANT: cut.sh on the copy, its status WANT (0 or 1), and where it
# refuses, its last line, in $said.
cut_copy() {
    local status
    within 10 "$copy/release/cut.sh" "$dist" >"$work/cut.out" 2>"$work/cut.err"
    status=$?
    said=$(tail -n 1 "$work/cut.err")
    [ "$status" -eq "$2" ] || sed 's/^/# /' "$work/cut.out" "$work/cut.err"
    check "$1: its status" "$2" "$status"
}
# versions: versions.sh on the copy; in $reported, its failures and its
# check of the source as released, each unnumbered.
versions() {
    within 10 "$copy/tests/docs/versions.sh" >"$work/versions.log" 2>&1
    reported=$(grep -E -e '^not ok ' -e "^ok [0-9]+ - the source as released" "$work/versions.log" |
        sed 's/^\(not \)\{0,1\}ok [0-9]* -/\1ok -/')
}

kept=$copy/$release_kept/$version
cut_copy "release/cut.sh records the version" 0
holds "release/cut.sh records the version: the sums of the source tarball and the source package" \
    diff <(cd "$dist" && sha256sum "guess-$version.tar.gz" "guess_$version.dsc" "guess_$version.tar.xz") <(head -n 3 "$kept")
holds "release/cut.sh records the version: the sums of each file of the source" \
    diff <(release_dir=$copy; source_sums) <(tail -n +4 "$kept")
versions
check "versions.sh passes the copy as released" "ok - the source as released" "$reported"
cut_copy "release/cut.sh refuses the version once it is released" 1
check "release/cut.sh refuses the version once it is released: why" \
    "cut.sh: $version is released already ($release_kept/$version): open a new version in debian/changelog" "$said"

sed -i '0,/game/s//Game/' "$copy/README.md" || bail "released: README.md of the copy not changed"
versions
check "versions.sh fails the copy, one word of its README.md changed, by the file's name" \
    "not ok - the source as released: README.md changed, with the version ($version) unchanged" "$reported"
rm "$kept" || bail "released: no $kept to remove"
cut_copy "release/cut.sh refuses a tarball that is not the tree's" 1
check "release/cut.sh refuses a tarball that is not the tree's: why" \
    "cut.sh: $dist/guess-$version.tar.gz is not this tree's source (above): make package again" "$said"
holds "release/cut.sh refuses a tarball that is not the tree's: no sums recorded" [ ! -e "$kept" ]
counted released
