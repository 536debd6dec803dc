# Included by the toolchain files: the build machine's flags in the environment
# (a packager's CFLAGS, CXXFLAGS, CPPFLAGS, LDFLAGS) are for its own compiler,
# and must not reach a compiler for another system, whose linker may not even
# know them (mingw's stops at -z relro).
foreach(guess_flags CFLAGS CXXFLAGS CPPFLAGS LDFLAGS RCFLAGS)
    unset(ENV{${guess_flags}})
endforeach()
