# CPack: Debian packages on Linux (vek-converter-cli, vek-converter-standin), a ZIP for Windows.
set(CPACK_PACKAGE_NAME vek-converter-cli)
set(CPACK_PACKAGE_VENDOR "The VEK-Converter-CLI authors")
set(CPACK_PACKAGE_CONTACT "The VEK-Converter-CLI authors <vek-converter-cli@example.org>")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
# No CPACK_PACKAGE_DESCRIPTION_SUMMARY: CPackDeb would put it above every package's description.
set(vek_cli_summary "console front end of the VEK-Converter desktop converter")
set(CPACK_PACKAGE_DESCRIPTION "Runs a conversion of VEK-Converter from a build script, a batch job or\n\
the console: starts the converter in its command-line mode, forwards every\n\
argument to it, relays its status, warning and error texts and exits with a\n\
status that says how the conversion went.")
set(CPACK_RESOURCE_FILE_LICENSE ${CMAKE_SOURCE_DIR}/LICENSE)
set(CPACK_STRIP_FILES ON)
set(CPACK_COMPONENTS_ALL cli standin)
set(CPACK_COMPONENT_CLI_DISPLAY_NAME "VEK-Converter-CLI")
set(CPACK_COMPONENT_STANDIN_DISPLAY_NAME "Stand-in converter (vek-converter-standin)")
set(CPACK_COMPONENT_STANDIN_DESCRIPTION "A small program that speaks VEK-Converter's protocol, to try scripts without the desktop converter")

# cpack dates every member of a package SOURCE_DATE_EPOCH, and so does strip the .exe files' PE
# header (else it writes the time it runs): cpack is given the configured one unless its caller
# sets another. The ZIP's DOS times are written in local time, so cpack runs in UTC.
# (cmake/reproducible.cmake has the whole list.)
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_BINARY_DIR}/CPackReproducible.cmake)
file(WRITE ${CPACK_PROJECT_CONFIG_FILE} "\
if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})
  set(ENV{SOURCE_DATE_EPOCH} ${VEK_SOURCE_DATE_EPOCH})
endif()
set(ENV{TZ} UTC0)
")

# The modes in the packages do not follow the builder's umask: the staged directories' (here) and
# the .deb files' ar members' (below) are set by the scripts named.
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/staged-directory-modes.cmake)

if(WIN32)
  # One archive with both programs and the documentation.
  set(CPACK_GENERATOR ZIP)
  set(CPACK_ARCHIVE_COMPONENT_INSTALL ON)
  set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
  set(CPACK_COMPONENT_INCLUDE_TOPLEVEL_DIRECTORY ON)
  set(CPACK_PACKAGE_FILE_NAME vek-converter-cli-${PROJECT_VERSION}-win64)
  # The ZIP's members belong to root, not to whoever built it; CMake reads these from 4.3 on only.
  set(CPACK_ARCHIVE_UID 0)
  set(CPACK_ARCHIVE_GID 0)
else()
  set(CPACK_GENERATOR DEB)
  set(CPACK_DEB_COMPONENT_INSTALL ON)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_POST_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/deb-member-modes.cmake)
  # Native packages: the packaging lives in this source tree and is released with it, so the
  # version is the project's own, with no Debian revision, and the changelog is changelog.gz.
  # Both packages are built from this one source.
  set(CPACK_DEBIAN_PACKAGE_SOURCE vek-converter-cli)
  set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CPACK_PACKAGE_CONTACT}")
  set(CPACK_DEBIAN_PACKAGE_SECTION utils)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  # Dependencies are read off the binaries by dpkg-shlibdeps (package dpkg-dev).
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_CLI_PACKAGE_NAME vek-converter-cli)
  set(CPACK_DEBIAN_CLI_DESCRIPTION "${vek_cli_summary}\n${CPACK_PACKAGE_DESCRIPTION}")
  set(CPACK_DEBIAN_STANDIN_PACKAGE_NAME vek-converter-standin)
  set(CPACK_DEBIAN_STANDIN_PACKAGE_SECTION devel)
  set(CPACK_DEBIAN_STANDIN_PACKAGE_ENHANCES vek-converter-cli)
  set(CPACK_DEBIAN_STANDIN_DESCRIPTION "stand-in for the VEK-Converter desktop converter\n\
Speaks VEK-Converter's protocol on 127.0.0.1:8086, so that VEK-Converter-CLI\n\
and the scripts that call it can be tried without the desktop converter.\n\
Installed as vek-converter-standin; copy it as VEK-Converter next to\n\
VEK-Converter-CLI to use it.")
  include(${CMAKE_CURRENT_LIST_DIR}/debian-docs.cmake)
endif()

include(CPack)
