# Flags as distributions pass them. CMake takes CXXFLAGS and LDFLAGS from the
# environment at the first configure, but not CPPFLAGS, where Debian's
# dpkg-buildflags puts -D_FORTIFY_SOURCE=2: those join CXXFLAGS here, unless
# they are there already (debhelper adds them itself). The toolchain files of
# the Windows and cross builds clear all of them, since they are meant for the
# build machine's compiler. Included before project(), which reads CXXFLAGS.
if(DEFINED ENV{CPPFLAGS} AND NOT DEFINED CACHE{CMAKE_CXX_FLAGS})
    string(FIND " $ENV{CXXFLAGS} " " $ENV{CPPFLAGS} " guess_cppflags_at)
    if(guess_cppflags_at LESS 0)
        set(ENV{CXXFLAGS} "$ENV{CXXFLAGS} $ENV{CPPFLAGS}")
    endif()
endif()

# A packager's optimisation level in CMAKE_CXX_FLAGS holds: the build type's own
# -O, which would come after it on the command line and win, gives way.
macro(guess_packager_optimisation)
    if(CMAKE_CXX_FLAGS MATCHES "(^| )-O")
        foreach(config RELEASE RELWITHDEBINFO MINSIZEREL)
            string(REGEX REPLACE "(^| )-O[^ ]*" "" CMAKE_CXX_FLAGS_${config} "${CMAKE_CXX_FLAGS_${config}}")
        endforeach()
    endif()
endmacro()
