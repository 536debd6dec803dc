#!/usr/bin/env bash
# Runs COMMAND with one Wine server up for the whole of it, and stops it after:
# a server started by a run of its own would hold that run's pipes open for
# seconds after it ended.
#
# Wine keeps its prefix (whose first start takes about 20 s) and its font
# cache under build/, and makes no menu entries or file associations in the
# home folder. Each caller that may run beside another names a prefix of its
# own in GUESS_WINEPREFIX (build/wine by default): a prefix's server is
# stopped when its run ends, and would take another run's programs with it.
# The server's folder, named after the prefix, goes where this Wine puts it:
# Debian's in /run/user/UID/wine or, where that is missing, in a new
# /tmp/wine-XXXXXX; upstream's in /tmp/.wine-UID. It is removed after, with
# its parent where nothing else is left in it.
#
# The prefix is 32-bit Windows unless GUESS_WINEARCH=win64 asks for 64-bit
# Windows, which runs guess.exe through WoW64 as 64-bit Windows does: where
# wine64 is installed, Wine makes a 64-bit prefix unless told otherwise. Its
# kind, system.reg's "#arch=" line, is said in a "#" line; a prefix of the
# other kind, made before, is made anew.
#
# usage: under_wine.sh COMMAND [ARG...]
set -u
top=$(cd "$(dirname "$0")/../.." && pwd)
export WINEPREFIX=${GUESS_WINEPREFIX:-$top/build/wine} WINEARCH=${GUESS_WINEARCH:-win32} WINEDEBUG=-all \
    WINEDLLOVERRIDES=winemenubuilder.exe=d
case $WINEARCH in win32 | win64) ;; *) echo "under_wine.sh: GUESS_WINEARCH is win32 or win64, not '$WINEARCH'" >&2; exit 2 ;; esac
export XDG_CACHE_HOME=$WINEPREFIX-cache
# Debian's Wine 10 aborts when TMPDIR is set and /run/user/UID is missing, as
# in a chroot or a container; no Wine needs it.
unset TMPDIR
# The kind of Windows that the prefix is, as Wine wrote it when it made it.
arch_of() { sed -n 's/^#arch=//p' "$WINEPREFIX/system.reg" 2>/dev/null; }
if [ -f "$WINEPREFIX/system.reg" ] && [ "$(arch_of)" != "$WINEARCH" ]; then
    rm -rf "$WINEPREFIX" || exit 2
fi
made=
[ -f "$WINEPREFIX/system.reg" ] || made=1
mkdir -p "$WINEPREFIX" "$XDG_CACHE_HOME" || exit 2
server=server-$(stat -c %D "$WINEPREFIX")-$(printf %x "$(stat -c %i "$WINEPREFIX")")

stop() {
    local dir
    wineserver -k 2>/dev/null
    for dir in "/tmp/.wine-$(id -u)" /tmp/wine-* "/run/user/$(id -u)/wine"; do
        if [ -d "$dir/$server" ]; then
            rm -rf "${dir:?}/$server"
            rmdir "$dir" 2>/dev/null
        fi
    done
}
trap stop EXIT
trap 'exit 130' INT TERM HUP

# A first start makes the prefix, about 20 s, and far longer on a busy
# machine; one that never ends is a fault of Wine's, not of the game.
timeout 30 wineserver -p >/dev/null 2>&1
[ $? -ne 124 ] || { echo "under_wine.sh: wineserver -p still running after 30 s" >&2; exit 124; }
timeout 600 wineboot -i >/dev/null 2>&1
[ $? -ne 124 ] || { echo "under_wine.sh: wineboot -i still running after 600 s" >&2; exit 124; }
# The server writes a new prefix's registry only as it ends: once, so that
# its kind can be read.
if [ -n "$made" ]; then
    wineserver -k 2>/dev/null
    timeout 30 wineserver -w
    timeout 30 wineserver -p >/dev/null 2>&1
    [ $? -ne 124 ] || { echo "under_wine.sh: wineserver -p still running after 30 s" >&2; exit 124; }
fi
arch=$(arch_of)
syswow64=no
[ ! -d "$WINEPREFIX/drive_c/windows/syswow64" ] || syswow64=yes
echo "# wine: prefix $WINEPREFIX: #arch=${arch:-none}, a syswow64 folder: $syswow64"
if [ "$arch" != "$WINEARCH" ]; then
    echo "Bail out! under_wine.sh: Wine made a prefix of ${arch:-no} kind, not $WINEARCH"
    exit 99
fi
"$@"
