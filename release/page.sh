#!/bin/bash
# Makes the one-file web page of the game from its template.
#   release/page.sh TEMPLATE MODULE VERSION OUT
# The module goes in as base64 so that the page needs nothing beside it, not
# even a server: it plays from file:// as well as from anywhere else. Its
# Content-Security-Policy names its one script and its one style by their
# SHA-256, so that the browser runs those and nothing else.
set -eu

if [ $# -ne 4 ]; then
    echo "usage: $0 TEMPLATE MODULE VERSION OUT" >&2
    exit 2
fi
template=$1 module=$2 version=$3 out=$4
module_token=@GUESS_WASM_BASE64@
version_token=@GUESS_VERSION@
script_token=@GUESS_SCRIPT_SHA256@
style_token=@GUESS_STYLE_SHA256@

# read -d '' keeps every byte, trailing line ends too, where $(cat) would not.
IFS= read -r -d '' page < "$template" || true
for token in "$module_token" "$version_token" "$script_token" "$style_token" '<script>' '<style>'; do
    if [[ $page != *"$token"* ]]; then
        echo "$0: $template has no $token" >&2
        exit 1
    fi
done
module_base64=$(base64 -w0 "$module")

# Quoted, so that an & in the version stays an & under bash 5.2's patsub.
page=${page//"$module_token"/"$module_base64"}
page=${page//"$version_token"/"$version"}

# sha256_of TEXT: the policy's source for an inline element of exactly TEXT,
# 'sha256-' and the digest in base64.
sha256_of() {
    printf 'sha256-%s' "$(printf '%s' "$1" | sha256sum | cut -c1-64 | tr a-f A-F | basenc --base16 -d | base64 -w0)"
}
# The one <script> and the one <style> without attributes: the module's
# script is data, which no policy governs.
script=${page#*<script>} script=${script%%</script>*}
style=${page#*<style>} style=${style%%</style>*}
page=${page//"$script_token"/"$(sha256_of "$script")"}
page=${page//"$style_token"/"$(sha256_of "$style")"}

# A failed run must not leave a half page where a whole one is expected.
printf '%s' "$page" > "$out.tmp"
mv -f "$out.tmp" "$out"
