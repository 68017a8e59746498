# The Debian package, made by CPack: `cmake --build build --target package` writes
# tessik_<version>_<arch>.deb into the build directory. Included from the top level, after
# every install rule.

set(TESSIK_PACKAGE_MAINTAINER "The Tessik authors <tessik@example.org>"
    CACHE STRING "Maintainer field of the Debian package: name <address>")

# Debian's copyright file in its machine-readable form, holding the text of LICENSE.
file(READ ${PROJECT_SOURCE_DIR}/LICENSE licence)
string(REGEX REPLACE "^.*Copyright [^\n]*\n\n" "" licence "${licence}")
string(STRIP "${licence}" licence)
string(REPLACE "\n\n" "\n.\n" licence "${licence}")
string(REPLACE "\n" "\n " licence "${licence}")
file(WRITE ${PROJECT_BINARY_DIR}/packaging/copyright
     "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"
     "Upstream-Name: Tessik\n"
     "Upstream-Contact: ${TESSIK_PACKAGE_MAINTAINER}\n"
     "\n"
     "Files: *\n"
     "Copyright: 2026 The Tessik authors\n"
     "License: Expat\n"
     " ${licence}\n")

# The changelog's date in the form Debian wants ("Thu, 24 Dec 2026 00:00:00 +0000"),
# worked out from TESSIK_RELEASE_DATE; the weekday by Zeller's congruence.
if(NOT TESSIK_RELEASE_DATE MATCHES "^([0-9][0-9][0-9][0-9])-([0-9][0-9])-([0-9][0-9])$")
  message(FATAL_ERROR "TESSIK_RELEASE_DATE must read YYYY-MM-DD: ${TESSIK_RELEASE_DATE}")
endif()
set(year ${CMAKE_MATCH_1})
set(day ${CMAKE_MATCH_3})
math(EXPR month "${CMAKE_MATCH_2}")  # without its leading zero
math(EXPR month_index "${month} - 1")
set(month_names Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
list(GET month_names ${month_index} month_name)
set(z_year ${year})
set(z_month ${month})
if(month LESS_EQUAL 2)  # January and February count as months 13 and 14 of the year before
  math(EXPR z_year "${year} - 1")
  math(EXPR z_month "${month} + 12")
endif()
math(EXPR weekday "(${day} + 13 * (${z_month} + 1) / 5 + ${z_year} % 100 + ${z_year} % 100 / 4 \
                   + ${z_year} / 400 - 2 * (${z_year} / 100) + 700) % 7")
set(weekday_names Sat Sun Mon Tue Wed Thu Fri)
list(GET weekday_names ${weekday} weekday_name)
set(TESSIK_RELEASE_DATE_RFC2822 "${weekday_name}, ${day} ${month_name} ${year} 00:00:00 +0000")
configure_file(${CMAKE_CURRENT_LIST_DIR}/changelog.in ${PROJECT_BINARY_DIR}/packaging/changelog @ONLY)
add_custom_command(
  OUTPUT ${PROJECT_BINARY_DIR}/packaging/changelog.gz
  COMMAND gzip -n -9 -f -k changelog
  DEPENDS ${PROJECT_BINARY_DIR}/packaging/changelog
  WORKING_DIRECTORY ${PROJECT_BINARY_DIR}/packaging
  COMMENT "Compressing the package's changelog")
add_custom_target(tessik_package_docs ALL DEPENDS ${PROJECT_BINARY_DIR}/packaging/changelog.gz)
install(FILES ${PROJECT_BINARY_DIR}/packaging/copyright ${PROJECT_BINARY_DIR}/packaging/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DOCDIR})
if(TESSIK_BUILD_GUI)
  # What lintian is told to expect: the one warning that is meant (see the file).
  install(FILES ${CMAKE_CURRENT_LIST_DIR}/lintian-overrides DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides
          RENAME tessik)
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tessik)
set(CPACK_PACKAGE_VENDOR "The Tessik authors")
set(CPACK_PACKAGE_CONTACT "${TESSIK_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "find a string in a set of text files, in one dialog")
set(CPACK_PACKAGE_DESCRIPTION
    "Tessik is a small text-search utility. In its one dialog window the user types\n"
    "a search string, in which ? stands for one character and * for any run of\n"
    "characters, and a file specification (a directory and a file-name pattern),\n"
    "ticks the options wanted and presses Search: every matching line is listed\n"
    "under the name of its file, and a double click opens the file in the\n"
    "desktop's editor.\n"
    "\n"
    "tessik-batch runs the same search without a window, for scripts.")
string(JOIN "" CPACK_PACKAGE_DESCRIPTION ${CPACK_PACKAGE_DESCRIPTION})
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${TESSIK_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# The libraries come from what the programs link; what they start or load at run time is
# named here: xdg-open opens a listed file, and Qt's platform plugins reach X11 and Wayland.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
if(TESSIK_BUILD_GUI)
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "xdg-utils, qt6-qpa-plugins, qt6-wayland")
  # A font with the pictures the result list draws control characters as.
  set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-freefont-ttf")
endif()

include(CPack)
