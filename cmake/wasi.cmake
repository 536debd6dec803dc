# Builds for WebAssembly with the WASI system interface (wasm32-wasi), with
# Debian's clang, wasi-libc and libc++ for it (wasi-libc, libc++-14-dev-wasm32,
# libclang-rt-14-dev-wasm32). The one module runs on any WASI runtime; the
# tests run it under Node's (tests/wasi/wasi.js).
include(${CMAKE_CURRENT_LIST_DIR}/no_host_flags.cmake)
list(APPEND CMAKE_MODULE_PATH ${CMAKE_CURRENT_LIST_DIR})  # Platform/WASI.cmake
set(CMAKE_SYSTEM_NAME WASI)
set(CMAKE_SYSTEM_PROCESSOR wasm32)
set(CMAKE_C_COMPILER clang)
set(CMAKE_CXX_COMPILER clang++)
set(CMAKE_C_COMPILER_TARGET wasm32-wasi)
set(CMAKE_CXX_COMPILER_TARGET wasm32-wasi)
# wasm-ld reads only an archive index that LLVM's own ar writes (llvm, in
# release/deps.sh's wasi group): GNU ar, which CMake falls back to, writes none
# it knows.
find_program(CMAKE_AR NAMES llvm-ar REQUIRED)
find_program(CMAKE_RANLIB NAMES llvm-ranlib REQUIRED)
# WebAssembly has no exceptions in clang 14, and libc++ for it is built without.
set(CMAKE_CXX_FLAGS_INIT -fno-exceptions)

find_program(GUESS_NODE_PROGRAM node)
if(GUESS_NODE_PROGRAM)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${GUESS_NODE_PROGRAM} ${CMAKE_CURRENT_LIST_DIR}/../tests/wasi/wasi.js)
endif()
