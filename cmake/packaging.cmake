# Release packages: a .deb for Debian, a .zip with guess.exe for Windows.

set(CPACK_PACKAGE_NAME guess)
set(CPACK_PACKAGE_VENDOR "The guess developers")
set(CPACK_PACKAGE_CONTACT "The guess developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "one-shot number-guessing game for the console")
set(CPACK_PACKAGE_DESCRIPTION
    "guess thinks of a digit from 0 to 9 and gives you one try to name it: type a number and it answers Richtig or Falsch.")
set(CPACK_STRIP_FILES ON)

if(WIN32)
    set(CPACK_GENERATOR ZIP)
    set(CPACK_SYSTEM_NAME win32)
else()
    set(CPACK_GENERATOR DEB)
    set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
    set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
    set(CPACK_DEBIAN_PACKAGE_SECTION games)
    set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
    set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CPACK_PACKAGE_CONTACT}")
    # The C library is all the game links; the version is the newest symbol it uses.
    set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6 (>= 2.34)")
endif()

include(CPack)
