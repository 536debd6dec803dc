#!/usr/bin/env bash
# Checks that every file that names the release's version names the one in
# debian/changelog, whose newest entry is the release (cmake/changelog.cmake
# reads it, for the build and for release/release.sh). A file that the
# release fills in from the changelog must carry the token it fills, not a
# version of its own; a file written by hand must name the changelog's.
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
counted versions
