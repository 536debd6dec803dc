# Compiler warnings for the project's own targets, one per line with the reason.

option(GUESS_WARNINGS_AS_ERRORS "Treat compiler warnings as errors" OFF)

set(GUESS_WARNINGS
    -Wall                 # the common set
    -Wextra               # and the rest of the reasonable ones
    -Wpedantic            # no compiler extensions by accident
    -Wshadow              # a local that hides another is a bug waiting
    -Wconversion          # narrowing between integer widths must be spelled out
    -Wsign-conversion     # so must a change of signedness: the scan relies on it
    -Wold-style-cast      # casts say which kind of conversion they are
    -Wcast-align          # the word loads must not assume alignment
    -Wnull-dereference    # paths the optimizer proves reach a null pointer
    -Wdouble-promotion    # no float arithmetic is meant anywhere
    -Wformat=2            # printf-style calls in the tests
    -Wimplicit-fallthrough  # a switch case that runs on is marked
    -Wundef               # an unset macro in #if is a typo
)

function(guess_set_warnings target)
    target_compile_options(${target} PRIVATE ${GUESS_WARNINGS})
    if(GUESS_WARNINGS_AS_ERRORS)
        target_compile_options(${target} PRIVATE -Werror)
    endif()
endfunction()
