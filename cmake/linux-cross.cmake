# Cross-compiles for Linux on another processor with Debian's cross compilers
# (g++-TRIPLE); the tests run under qemu user-mode emulation (qemu-user). The
# presets set:
#   GUESS_CROSS_TRIPLE  the GNU triple, such as s390x-linux-gnu
#   GUESS_CROSS_QEMU    the emulator for it, such as qemu-s390x
#   GUESS_CROSS_CPU     the processor models the tests run on, oldest first:
#                       the one that matches what the cross compiler targets by
#                       default, or the closest older one qemu has. qemu's own
#                       default has every feature it knows, and would hide an
#                       instruction the port's oldest processor lacks.
include(${CMAKE_CURRENT_LIST_DIR}/no_host_flags.cmake)
set(CMAKE_SYSTEM_NAME Linux)
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES GUESS_CROSS_TRIPLE GUESS_CROSS_QEMU GUESS_CROSS_CPU)
string(REGEX REPLACE "-.*" "" CMAKE_SYSTEM_PROCESSOR "${GUESS_CROSS_TRIPLE}")

set(CMAKE_C_COMPILER ${GUESS_CROSS_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${GUESS_CROSS_TRIPLE}-g++)

set(CMAKE_FIND_ROOT_PATH /usr/${GUESS_CROSS_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The guest finds its C library under /usr/TRIPLE. -U LD_PRELOAD keeps a
# libfaketime that the tests load into qemu itself away from the guest, which
# could not load it: qemu then fakes the clock it reads on the guest's behalf.
# The emulator runs the oldest model; the tests add a run on each later one.
find_program(GUESS_QEMU_PROGRAM ${GUESS_CROSS_QEMU})
if(GUESS_QEMU_PROGRAM)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${GUESS_QEMU_PROGRAM} -L /usr/${GUESS_CROSS_TRIPLE} -U LD_PRELOAD)
    if(GUESS_CROSS_CPU)
        list(GET GUESS_CROSS_CPU 0 oldest_cpu)
        list(APPEND CMAKE_CROSSCOMPILING_EMULATOR -cpu ${oldest_cpu})
    endif()
endif()
