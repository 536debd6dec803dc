# Cross-compiles for 32-bit Windows with Debian's mingw-w64 (g++-mingw-w64-i686);
# the tests run under Wine.
include(${CMAKE_CURRENT_LIST_DIR}/no_host_flags.cmake)
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)

set(mingw_prefix i686-w64-mingw32)
set(CMAKE_C_COMPILER ${mingw_prefix}-gcc-posix)
set(CMAKE_CXX_COMPILER ${mingw_prefix}-g++-posix)  # GoogleTest needs std::mutex
set(CMAKE_RC_COMPILER ${mingw_prefix}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${mingw_prefix})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

find_program(GUESS_WINE wine)
if(GUESS_WINE)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${GUESS_WINE})
endif()
