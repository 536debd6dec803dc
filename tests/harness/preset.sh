# shellcheck shell=bash
# Sourced by the scripts that run a game outside CMake: what CMakePresets.json
# says of a platform, read from the presets themselves, so that a processor
# model is named in one place.

preset_top=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)

# preset_variable PRESET VARIABLE: prints a cache variable of a configure
# preset, as it or a preset it inherits from sets it; fails where none does.
preset_variable() { cmake -D PRESET="$1" -D VARIABLE="$2" -P "$preset_top/cmake/preset_variable.cmake"; }

# preset_runners PRESET: sets $runners to the commands that run a game of the
# preset under qemu, one for each processor model its tests run on, oldest
# first. -U LD_PRELOAD keeps a libfaketime loaded into qemu from the guest.
preset_runners() {
    local qemu models model
    runners=()
    qemu=$(preset_variable "$1" GUESS_CROSS_QEMU) && models=$(preset_variable "$1" GUESS_CROSS_CPU) || return 1
    for model in ${models//;/ }; do
        runners+=("$qemu -U LD_PRELOAD -cpu $model")
    done
}
