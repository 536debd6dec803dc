# Prints one cache variable of a configure preset in CMakePresets.json, as the
# preset and those it inherits from set it (the nearest wins), so that scripts
# outside CMake read the presets rather than a copy of them. Prints nothing
# and fails where no preset sets it.
#
# usage: cmake -D PRESET=linux-armel -D VARIABLE=GUESS_CROSS_CPU -P cmake/preset_variable.cmake
cmake_minimum_required(VERSION 3.25)
file(READ ${CMAKE_CURRENT_LIST_DIR}/../CMakePresets.json presets)
string(JSON count LENGTH "${presets}" configurePresets)

# value_in NAME: sets `value` from preset NAME or, failing that, its parents.
function(value_in name)
    math(EXPR last "${count} - 1")
    foreach(i RANGE ${last})
        string(JSON this GET "${presets}" configurePresets ${i} name)
        if(NOT this STREQUAL name)
            continue()
        endif()
        string(JSON found ERROR_VARIABLE missing GET "${presets}" configurePresets ${i} cacheVariables ${VARIABLE})
        if(NOT missing)
            set(value "${found}" PARENT_SCOPE)
            return()
        endif()
        string(JSON parent ERROR_VARIABLE orphan GET "${presets}" configurePresets ${i} inherits)
        if(NOT orphan)
            value_in(${parent})
            if(DEFINED value)
                set(value "${value}" PARENT_SCOPE)
            endif()
        endif()
        return()
    endforeach()
    message(FATAL_ERROR "no configure preset ${name}")
endfunction()

value_in(${PRESET})
if(NOT DEFINED value)
    message(FATAL_ERROR "preset ${PRESET} sets no ${VARIABLE}")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E echo "${value}")
