# shellcheck shell=bash
# Sourced by the release scripts and their tests: the release as the newest
# entry of debian/changelog names it, and the source it is made from.
#   release_version  X.Y.Z
#   release_epoch    the entry's date in seconds since 1970, the time stored in
#                    every release file where SOURCE_DATE_EPOCH is not set
#   release_time     SOURCE_DATE_EPOCH where it is set, else release_epoch
#   release_rpm      the x86-64 RPM's file name, as rpmbuild names it from
#                    release/guess.spec.in (its Release, with no %dist here)
#   release_modes    the modes that every release file stores, as tar --mode
#                    takes them: the checkout's umask and group bits dropped,
#                    only the files' own execute bits kept
#   release_kept     release/released, the sums of each version released,
#                    a file a version, as release/cut.sh records them; no
#                    release file holds it, lest recording them change what
#                    they are the sums of
#   source_files     the source's files, one a line, relative to release_dir
#   source_sums      "SUM  guess-VERSION/FILE", the sha256 of each of
#                    source_files, as sha256sum prints it and under the name
#                    the source tarball gives it, in byte order
#   copy_source DIR  the source tree, copied into DIR without git's files, the
#                    build folders, fuzzer crashes and release_kept, folders
#                    and all, with release_modes and release_time
release_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
# CMake's reading of the changelog (cmake/changelog.cmake), the build's own.
# shellcheck disable=SC2034  # read by the scripts that source this
if ! { read -r release_version && read -r release_date; } < <(cmake -P "$release_dir/cmake/changelog.cmake") ||
    ! release_epoch=$(date -u -d "$release_date" +%s); then
    echo "release.sh: no version and date from debian/changelog" >&2
    exit 2
fi
release_time=${SOURCE_DATE_EPOCH:-$release_epoch}
# shellcheck disable=SC2034  # read by the scripts that source this
release_rpm=guess-$release_version-1.x86_64.rpm
release_modes=go=rX,u+rw,a-s
release_kept=release/released

# The files git tracks; in a tree without git (unpacked from the source
# tarball), every file but the build folders and fuzzer crashes. Neither
# has the released versions' sums.
source_files() {
    if [ -e "$release_dir/.git" ] && command -v git >/dev/null; then
        git -C "$release_dir" ls-files | grep -v "^$release_kept/"
    else
        (cd "$release_dir" && find . \( -path ./build -o -path './build-*' -o -name .git -o -path "./$release_kept" \) -prune -o \
            \( -type f -o -type l \) ! -name 'crash-*' -printf '%P\n')
    fi
}

source_sums() {
    (cd "$release_dir" && source_files | LC_ALL=C sort | tr '\n' '\0' | xargs -0 sha256sum) |
        sed "s|  |  guess-$release_version/|"
}

# A copy of the whole tree, not of source_files, since dpkg-source's tarball
# records the folders too; and every mode and time as a release stores them,
# since it records those as well: a checkout's follow its umask and its day.
copy_source() {
    mkdir -p "$1"
    tar -C "$release_dir" --exclude=./.git --exclude=./build --exclude='./build-*' --exclude='./crash-*' --exclude="./$release_kept" \
        --mode="$release_modes" --mtime="@$release_time" -cf - . |
        tar -C "$1" --same-permissions -xf -
}
