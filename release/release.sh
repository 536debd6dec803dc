# shellcheck shell=bash
# Sourced by the release scripts and their tests: the release as the newest
# entry of debian/changelog names it, and the source it is made from.
#   release_version  X.Y.Z
#   release_epoch    the entry's date in seconds since 1970, the time stored in
#                    every release file where SOURCE_DATE_EPOCH is not set
#   source_files     the source's files, one a line, relative to release_dir
#   copy_source DIR  the source tree, copied into DIR without git's files, the
#                    build folders and fuzzer crashes, folders and all
release_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
release_version=$(dpkg-parsechangelog -l "$release_dir/debian/changelog" -S Version)
release_epoch=$(date -u -d "$(dpkg-parsechangelog -l "$release_dir/debian/changelog" -S Date)" +%s)

# The files git tracks; in a tree without git (unpacked from the source
# tarball), every file but the build folders and fuzzer crashes.
source_files() {
    if [ -e "$release_dir/.git" ] && command -v git >/dev/null; then
        git -C "$release_dir" ls-files
    else
        (cd "$release_dir" && find . \( -path ./build -o -path './build-*' -o -name .git \) -prune -o \
            \( -type f -o -type l \) ! -name 'crash-*' -printf '%P\n')
    fi
}

# A copy of the whole tree, not of source_files: the folders keep their own
# modes and times, which dpkg-source's tarball records.
copy_source() {
    mkdir -p "$1"
    tar -C "$release_dir" --exclude=./.git --exclude=./build --exclude='./build-*' --exclude='./crash-*' -cf - . |
        tar -C "$1" -xf -
}
