# shellcheck shell=bash
# Sourced by the scripts that ask the Debian mirror, or download from it,
# through an apt of their own: release/unpack.sh and tests/roots/fresh_root.sh.
# Such an apt reads and changes nothing of this machine's, and knows no
# package as installed, so it downloads and answers for what this machine's
# apt could not: another release, or a foreign architecture whose libc6 lags
# the machine's and would hold up its apt.
#   private_apt_make DIR ARCHES SOURCE...   the apt in DIR, emptied first:
#                    its sources the lines SOURCE..., its architectures
#                    ARCHES (a,b,...; empty: as this machine's apt has them),
#                    its lists read (apt-get update); sets apt_options, the
#                    options that make apt-get and apt-cache use it
# Reading the lists is what costs, some 2 s of processor time for each
# architecture: they are read once, into a package cache that this apt keeps
# (where the machine's own apt may keep none, as Debian's container images
# have it), not once for each question or download.
private_apt_make() {
    local dir=$1 arches=$2 arch
    shift 2
    rm -rf "$dir" && mkdir -p "$dir/lists/partial" "$dir/cache/archives/partial" && : >"$dir/status" &&
        printf '%s\n' "$@" >"$dir/sources.list" || return 1
    apt_options=(-q -o Dir::Etc::SourceList="$dir/sources.list" -o Dir::Etc::SourceParts=/nonexistent
        -o Dir::State::Lists="$dir/lists" -o Dir::Cache="$dir/cache" -o Dir::State::status="$dir/status"
        -o Acquire::Languages=none -o APT::Sandbox::User="$(id -un)"
        -o Dir::Cache::pkgcache=pkgcache.bin -o Dir::Cache::srcpkgcache=srcpkgcache.bin)
    for arch in ${arches//,/ }; do apt_options+=(-o APT::Architectures::="$arch"); done
    apt-get "${apt_options[@]}" update >/dev/null
}
