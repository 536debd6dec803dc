# Builds for this machine with clang and libc++, the C++ library of macOS and
# FreeBSD (Debian's clang, libc++-dev and libc++abi-dev), to keep the program
# to what that library has. Only the library differs from the other builds for
# this machine: CMake puts the environment's CXXFLAGS and LDFLAGS in front of
# these, so a packager's flags still count.
set(CMAKE_C_COMPILER clang)  # GoogleTest's project enables C as well
set(CMAKE_CXX_COMPILER clang++)
set(CMAKE_CXX_FLAGS_INIT -stdlib=libc++)
set(CMAKE_EXE_LINKER_FLAGS_INIT -stdlib=libc++)
