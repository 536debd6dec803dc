# Release packages: a .deb for Debian, a .zip with guess.exe for Windows.

set(GUESS_MAINTAINER "The guess developers <guess@example.org>" CACHE STRING
    "The Debian package's maintainer: a name and an address")

set(CPACK_PACKAGE_NAME guess)
set(CPACK_PACKAGE_VENDOR "The guess developers")
set(CPACK_PACKAGE_CONTACT "${GUESS_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "one-shot number-guessing game for the console")
set(CPACK_STRIP_FILES ON)

# The same package to the byte wherever and whenever it is built: directories
# get fixed modes whatever the umask, and every time stored in a package is
# SOURCE_DATE_EPOCH, by default the date of the newest CHANGELOG entry. A zip
# stores local times, so the packing runs in UTC.
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
execute_process(COMMAND date -u -d "${GUESS_RELEASE_DATE}" +%s
    OUTPUT_VARIABLE GUESS_RELEASE_EPOCH OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
configure_file(${CMAKE_CURRENT_LIST_DIR}/cpack_reproducible.cmake.in cpack_reproducible.cmake @ONLY)
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_BINARY_DIR}/cpack_reproducible.cmake)

if(WIN32)
    set(CPACK_GENERATOR ZIP)
    set(CPACK_SYSTEM_NAME win32)
else()
    set(CPACK_GENERATOR DEB)
    set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
    set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
    set(CPACK_DEBIAN_PACKAGE_SECTION games)
    set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
    set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${GUESS_MAINTAINER}")
    # The summary comes first by itself; this is the text under it.
    set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "guess thinks of a digit from 0 to 9 and gives you one try to name it:
type a whole number and it answers Richtig (correct) or Falsch (wrong).")
    # The C library is all the game links; the version is the newest symbol it uses.
    set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6 (>= 2.34)")
endif()

include(CPack)
