#!/usr/bin/env bash
# The WebAssembly release files, in OUT: guess-VERSION.wasm, the game for any
# WASI runtime, built by the preset wasi and stripped; guess-VERSION.html, one
# page that plays it in a browser, the module inlined (release/page.sh); and
# guess-VERSION.tgz, the npm package of the command guess, which runs it under
# Node's WASI, made by npm pack, with the README and the manual page that an
# npm user looks for (npm install -g puts the page where man finds it).
#
# usage: release/wasm.sh OUT
set -eu
. "$(dirname "$0")/release.sh"
out=$(mkdir -p "${1:?usage: release/wasm.sh OUT}" && cd "$1" && pwd)
cd "$release_dir"
dir=build/package-wasm
name=guess-$release_version
cmake --preset wasi -B "$dir" -DBUILD_TESTING=OFF -DCMAKE_EXE_LINKER_FLAGS=-Wl,--strip-all \
    ${GUESS_WERROR:+-DGUESS_WARNINGS_AS_ERRORS=$GUESS_WERROR}
cmake --build "$dir" --target guess --parallel
install -m 644 "$dir/guess.wasm" "$out/$name.wasm"

release/page.sh src/web/guess.html "$out/$name.wasm" "$release_version" "$out/$name.html"

# npm pack stores every file with a fixed time, but with its own mode; what it
# keeps of its own goes under build/ too.
rm -rf "$dir/npm" && mkdir "$dir/npm"
sed "s/@GUESS_VERSION@/$release_version/" release/npm/package.json >"$dir/npm/package.json"
chmod 644 "$dir/npm/package.json"
install -m 755 release/npm/guess.js "$dir/npm/guess.js"
install -m 644 LICENSE "$dir/npm/LICENSE"
install -m 644 doc/guess.6 "$dir/npm/guess.6"
release/readme.sh "$dir/npm/README.md" LICENSE doc/guess.6=guess.6
chmod 644 "$dir/npm/README.md"
install -m 644 "$out/$name.wasm" "$dir/npm/guess.wasm"
npm pack --silent --cache "$release_dir/$dir/npm-cache" --no-update-notifier --pack-destination "$out" "./$dir/npm" >/dev/null
