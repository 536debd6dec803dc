#!/usr/bin/env bash
# Builds the RPM with rpmbuild from release/guess.spec.in and the source tarball,
# in TOPDIR (rpmbuild's top folder; its RPMS/ gets the package). The spec's
# version and %changelog come from debian/changelog. rpmbuild runs on a Debian
# machine, whose rpm database is empty, so build dependencies go unchecked
# (--nodeps); the times, build host and paths that rpm would record are fixed,
# so that every build gives the same bytes. The spec's %check runs the tests
# unless --nocheck is among the options.
#
# usage: release/rpm.sh TOPDIR SOURCE_TARBALL [RPMBUILD_OPTION...]
set -eu
. "$(dirname "$0")/release.sh"
usage="usage: release/rpm.sh TOPDIR SOURCE_TARBALL [RPMBUILD_OPTION...]"
top=${1:?$usage}
tarball=${2:?$usage}
shift 2
export SOURCE_DATE_EPOCH=$release_time

# rpm_changelog: debian/changelog's entries in the form of rpm's %changelog,
# newest first: "* Sun Dec 20 2026 NAME <ADDRESS> - VERSION-1", then "- " items.
rpm_changelog() {
    awk '
        /^[a-z]/ { match($0, /\(([^)]*)\)/); version = substr($0, RSTART + 1, RLENGTH - 2); body = ""; next }
        /^  \* / { body = body "- " substr($0, 5) "\n"; next }
        /^    / { body = body "  " substr($0, 5) "\n"; next }
        /^ -- / {
            split(substr($0, 5), parts, ">  ")
            cmd = "LC_ALL=C date -u -d \"" parts[2] "\" \"+%a %b %d %Y\""
            cmd | getline day
            close(cmd)
            if (entries++) printf "\n"
            printf "* %s %s> - %s-1\n%s", day, parts[1], version, body
        }' "$release_dir/debian/changelog"
}

# rpm_since VERSION: true when this rpm is VERSION or newer.
rpm_since() {
    [ "$(rpm --eval "%[v\"$(rpm --version | sed 's/.* //')\" >= v\"$1\"]")" = 1 ]
}

rm -rf "$top"
mkdir -p "$top/SOURCES" "$top/SPECS" "$top/tmp"
top=$(cd "$top" && pwd)
cp "$tarball" "$top/SOURCES/"
{
    sed -n '/^@CHANGELOG@$/q; s/@VERSION@/'"$release_version"'/; p' "$release_dir/release/guess.spec.in"
    rpm_changelog
} >"$top/SPECS/guess.spec"

# What rpm 4.20 does one way and rpm before it another. Every file's time is
# kept at most SOURCE_DATE_EPOCH by %build_mtime_policy from 4.20 on, which
# warns at the older name. The debug information goes into a -debuginfo
# package, as on Fedora: rpm 4.20 makes one by itself; before it, Fedora's
# redhat-rpm-config had %install expand %debug_package first, and so does the
# macro file here.
if rpm_since 4.20; then
    by_version=(--define "build_mtime_policy clamp_to_source_date_epoch")
else
    cat >"$top/debuginfo.macros" <<'EOF'
%install %{?_enable_debug_packages:%{?buildsubdir:%{debug_package}}}\
%%install\
%{nil}
EOF
    by_version=(--define "clamp_mtime_to_source_date_epoch 1" --load "$top/debuginfo.macros")
fi

# The package's flags are the spec's (rpm's own, or Fedora's where rpm has
# none): flags exported for this machine's builds must not reach it.
unset CFLAGS CXXFLAGS CPPFLAGS LDFLAGS
# rpm's database would be ~/.rpmdb on Debian, and its scripts would go to
# /var/tmp: both stay in TOPDIR. The packager is whoever builds, not the spec.
# Debian's sh is dash, and rpm's brp-compress, which compresses the manual
# page, is written for bash.
rpmbuild -bb --nodeps \
    --define "_topdir $top" \
    --define "_dbpath $top/db" \
    --define "_tmppath $top/tmp" \
    --define "__brp_compress bash %{_rpmconfigdir}/brp-compress %{?_prefix}" \
    --define "packager ${GUESS_PACKAGER:-The guess developers <guess@example.org>}" \
    --define "_buildhost reproducible" \
    --define "use_source_date_epoch_as_buildtime 1" \
    --define "_enable_debug_packages 1" \
    "${by_version[@]}" \
    --define "_binary_payload w9.gzdio" \
    "$@" "$top/SPECS/guess.spec"
