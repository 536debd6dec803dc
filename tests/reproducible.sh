#!/usr/bin/env bash
# Builds the release packages twice from the same source and checks that they
# are the same to the byte. The two builds differ in all that a packager's
# machine may: the folder, the umask (022, 002), the time zone, and whether
# SOURCE_DATE_EPOCH is set (to the newest CHANGELOG entry's date, which the
# build takes by itself otherwise). The source is copied without its git
# history, as a release tarball would bring it.
#
# usage: reproducible.sh SOURCE_DIR
set -u
src=$(realpath "${1:?usage: reproducible.sh SOURCE_DIR}")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
release_epoch=$(date -u -d "$(sed -n 's/^ -- .*>  //p' "$src/CHANGELOG" | head -n 1)" +%s)

# build DIR UMASK TZ [SOURCE_DATE_EPOCH]: copies the source to DIR and builds
# both packages there, as the README says to.
build() {
    local dir=$1
    mkdir -p "$dir"
    tar -C "$src" --exclude=./build --exclude=./.git -cf - . | tar -C "$dir" -xf -
    (
        umask "$2"
        export TZ=$3
        if [ $# -ge 4 ]; then export SOURCE_DATE_EPOCH=$4; else unset SOURCE_DATE_EPOCH; fi
        make -C "$dir" package >"$dir.log" 2>&1
    ) || { cat "$dir.log"; echo "reproducible: the build in $dir failed" >&2; exit 2; }
}
build "$work/first" 022 UTC0
build "$work/second/elsewhere" 002 JST-9 "$release_epoch"

# unpacked PACKAGE DIR: the package's files, unpacked into DIR.
unpack() {
    mkdir -p "$2"
    case $1 in
    *.deb) dpkg-deb -R "$1" "$2" ;;
    *.zip) (cd "$2" && cmake -E tar xf "$1") ;;
    esac
}

passed=0
failed=0
for package in build/deb/guess_*.deb build/windows/guess-*-win32.zip; do
    one=$(ls "$work/first/"$package)
    two=$(ls "$work/second/elsewhere/"$package)
    if cmp -s "$one" "$two"; then
        passed=$((passed + 1))
        continue
    fi
    failed=$((failed + 1))
    unpack "$one" "$work/one.d"
    unpack "$two" "$work/two.d"
    differ=$(diff -rq "$work/one.d" "$work/two.d" | sed "s|$work/one.d/||; s|$work/two.d/||")
    echo "FAIL: $(basename "$one") differs between the builds: ${differ:-in its headers or times}"
    rm -rf "$work/one.d" "$work/two.d"
done
echo "reproducible: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
