#!/bin/bash
# Makes the one-file web page of the game from its template.
#   release/page.sh TEMPLATE MODULE VERSION OUT
# The module goes in as base64 so that the page needs nothing beside it, not
# even a server: it plays from file:// as well as from anywhere else.
set -eu

if [ $# -ne 4 ]; then
    echo "usage: $0 TEMPLATE MODULE VERSION OUT" >&2
    exit 2
fi
template=$1 module=$2 version=$3 out=$4
module_token=@GUESS_WASM_BASE64@
version_token=@GUESS_VERSION@

# read -d '' keeps every byte, trailing line ends too, where $(cat) would not.
IFS= read -r -d '' page < "$template" || true
for token in "$module_token" "$version_token"; do
    if [[ $page != *"$token"* ]]; then
        echo "$0: $template has no $token" >&2
        exit 1
    fi
done
module_base64=$(base64 -w0 "$module")

# Quoted, so that an & in the version stays an & under bash 5.2's patsub.
page=${page//"$module_token"/"$module_base64"}
page=${page//"$version_token"/"$version"}

# A failed run must not leave a half page where a whole one is expected.
printf '%s' "$page" > "$out.tmp"
mv -f "$out.tmp" "$out"
