# The Windows release: a .zip with guess.exe. (The Debian package is built by
# Debian's own tools, from debian/.)

set(CPACK_PACKAGE_NAME guess)
set(CPACK_PACKAGE_VENDOR "The guess developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "one-shot number-guessing game for the console")
set(CPACK_STRIP_FILES ON)
set(CPACK_GENERATOR ZIP)
set(CPACK_SYSTEM_NAME win32)

# The same archive to the byte wherever it is built. CPack stores the build
# folder's members in the order the filesystem lists them, with the builder's
# user and group and the files' times; Debian's strip-nondeterminism then sorts
# the members, clears the ids and sets every time to SOURCE_DATE_EPOCH, by
# default the date of the newest CHANGELOG entry.
find_program(GUESS_STRIP_NONDETERMINISM strip-nondeterminism)
if(NOT GUESS_STRIP_NONDETERMINISM)
    message(STATUS "strip-nondeterminism not found (Debian package strip-nondeterminism): the .zip will not be reproducible")
endif()
execute_process(COMMAND date -u -d "${GUESS_RELEASE_DATE}" +%s
    OUTPUT_VARIABLE GUESS_RELEASE_EPOCH OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
configure_file(${PROJECT_SOURCE_DIR}/release/cpack_reproducible.cmake.in cpack_reproducible.cmake @ONLY)
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_BINARY_DIR}/cpack_reproducible.cmake)
set(CPACK_POST_BUILD_SCRIPTS ${PROJECT_BINARY_DIR}/cpack_reproducible.cmake)

include(CPack)
