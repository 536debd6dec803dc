#!/usr/bin/env bash
# The Linux release tarballs, OUT/guess-VERSION-linux-ARCH.tar.gz: for each
# ARCH, the game linked statically with Debian's cross compiler (the preset
# linux-ARCH), stripped, with its manual page, README and LICENSE; the README
# links only to those (release/readme.sh).
#
# usage: release/static.sh OUT ARCH...   (the names of release/platforms)
set -eu
. "$(dirname "$0")/release.sh"
out=$(mkdir -p "${1:?usage: release/static.sh OUT ARCH...}" && cd "$1" && pwd)
shift
cd "$release_dir"
for arch in "$@"; do
    dir=build/static-$arch
    name=guess-$release_version-linux-$arch
    cmake --preset "linux-$arch" -B "$dir" -DGUESS_STATIC=ON -DBUILD_TESTING=OFF ${GUESS_WERROR:+-DGUESS_WARNINGS_AS_ERRORS=$GUESS_WERROR}
    cmake --build "$dir" --target guess --parallel
    rm -rf "${dir:?}/stage" "${dir:?}/$name"
    cmake --install "$dir" --prefix "$dir/stage" --strip
    mkdir "$dir/$name"
    cp "$dir/stage/bin/guess" "$dir/stage/share/man/man6/guess.6" LICENSE "$dir/$name/"
    release/readme.sh "$dir/$name/README.md" LICENSE doc/guess.6=guess.6
    release/tarball.sh "$out/$name.tar.gz" "$name" "$dir/$name" guess guess.6 README.md LICENSE
done
