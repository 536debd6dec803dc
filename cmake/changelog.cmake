# The newest entry of debian/changelog (CHANGELOG at the top is a link to it)
# names the release:
# GUESS_VERSION from its first line, GUESS_RELEASE_DATE from its closing line.
# This is the one reading of it: run as a script, cmake -P changelog.cmake
# prints the two, one a line, for the Makefile and release/release.sh.

file(STRINGS ${CMAKE_CURRENT_LIST_DIR}/../debian/changelog guess_changelog_first LIMIT_COUNT 1)
if(NOT guess_changelog_first MATCHES "^guess \\(([0-9]+\\.[0-9]+\\.[0-9]+)\\) ")
    message(FATAL_ERROR "debian/changelog: the first line is not 'guess (X.Y.Z) ...'")
endif()
set(GUESS_VERSION ${CMAKE_MATCH_1})

file(STRINGS ${CMAKE_CURRENT_LIST_DIR}/../debian/changelog guess_changelog_close REGEX "^ -- " LIMIT_COUNT 1)
if(NOT guess_changelog_close MATCHES "^ -- .*>  (.+)$")
    message(FATAL_ERROR "debian/changelog: the first entry has no ' -- NAME <ADDRESS>  DATE' line")
endif()
set(GUESS_RELEASE_DATE ${CMAKE_MATCH_1})

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
    execute_process(COMMAND ${CMAKE_COMMAND} -E echo ${GUESS_VERSION})
    execute_process(COMMAND ${CMAKE_COMMAND} -E echo ${GUESS_RELEASE_DATE})
endif()
