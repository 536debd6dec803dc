#!/usr/bin/env bash
# Checks that every file that names the release's version names the one in
# debian/changelog, whose newest entry is the release (cmake/changelog.cmake
# reads it, for the build and for release/release.sh). A file that the
# release fills in from the changelog must carry the token it fills, not a
# version of its own; a file written by hand must name the changelog's. And
# where the version is released, its source is the one released.
#
# usage: versions.sh
set -u
src=$(cd "$(dirname "$0")/../.." && pwd)
. "$src/tests/harness/lib.sh"
cd "$src" || bail "no source folder $src"
version=$(cmake -P cmake/changelog.cmake | head -n 1)
[ -n "$version" ] || bail "cmake/changelog.cmake read no version from debian/changelog"
echo "# the changelog's version: $version"

holds "CHANGELOG is debian/changelog" cmp -s CHANGELOG debian/changelog

# FILE|SED|WANT: the version that FILE names, as the sed script prints it,
# and what it must be. The npm manifest, the page and the RPM spec are
# templates, filled in by release/wasm.sh, page.sh and rpm.sh; CMake gives
# the changelog's version to the build, and so to the Windows resource and
# the packages.
while IFS='|' read -r file script want; do
    got=$(sed -n "$script" "$file" 2>/dev/null)
    if [ -z "$got" ]; then
        fail "$file: no version found"
    else
        check "$file: the version" "$want" "$(tr '\n' ' ' <<<"$got" | sed 's/ $//')"
    fi
done <<EOF2
doc/guess.6|s/^\.TH .*"guess \([^"]*\)".*/\1/p|$version
release/npm/package.json|s/^ *"version": *"\([^"]*\)".*/\1/p|@GUESS_VERSION@
src/web/guess.html|s,.*<footer>guess \([^<]*\)</footer>.*,\1,p|@GUESS_VERSION@
release/guess.spec.in|s/^Version: *//p|@VERSION@
CMakeLists.txt|s/^ *VERSION \(.*\)$/\1/p|\${GUESS_VERSION}
EOF2

# The release files that the docs name, guess-X.Y.Z... and guess_X.Y.Z...:
# each of the changelog's version. The README must name some.
for doc in README.md doc/*.md; do
    names=$(grep -noE 'guess[-_][0-9]+\.[0-9]+\.[0-9]+' "$doc")
    # The name holds no version and no count, which change with the docs.
    name="$doc: the release file names, of the changelog's version"
    if [ -z "$names" ]; then
        if [ "$doc" = README.md ]; then fail "$name: none in it"; fi
        continue
    fi
    echo "# $doc: $(wc -l <<<"$names") release file names of $version"
    other=$(grep -vE "[-_]${version//./\\.}\$" <<<"$names" | tr '\n' ' ' | sed 's/ $//')
    check "$name" "" "$other"
done
# A released version's source never changes: where release/released keeps
# the version's sums (release/cut.sh), each file of the source is the one
# released, and none is added or removed, until the changelog opens a new
# version. The release files made again are held to theirs where the
# release is made (tests/release/packages.sh).
# shellcheck source=release/release.sh
. "$src/release/release.sh"
kept=$release_kept/$version
name="the source as released"
if [ ! -f "$kept" ]; then
    skip "$name" "$version: no sums kept in $release_kept: not released yet"
else
    changes=$(source_sums | awk -v top="guess-$version/" '
        { sum = $1; file = substr($0, length($1) + 3) }
        FNR == NR { if (index(file, top) == 1) kept[file] = sum; next }
        { now[file] = 1; if (!(file in kept)) print substr(file, length(top) + 1), "added"
          else if (kept[file] != sum) print substr(file, length(top) + 1), "changed" }
        END { for (file in kept) if (!(file in now)) print substr(file, length(top) + 1), "removed" }' "$kept" - |
        LC_ALL=C sort)
    if [ -z "$changes" ]; then
        echo "# $version: its $(source_sums | wc -l) source files as released"
        pass "$name"
    else
        while read -r file how; do
            fail "$name: $file $how, with the version ($version) unchanged"
        done <<<"$changes"
    fi
fi
counted versions
