# What Debian asks of every package: a machine-readable copyright file and the changelog in its
# documentation directory, and lintian overrides for the tags that do not apply (each says why).
# Included by cmake/packaging.cmake once the package's contact is known.

# Writes build/<preset>/debian/<name> from docs/debian/<name>.in, with @VARIABLES@ filled in and
# without the template's leading # lines (neither format has comments).
function(vek_debian_file name)
  set(template ${CMAKE_SOURCE_DIR}/docs/debian/${name}.in)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${template})
  file(READ ${template} text)
  string(REGEX REPLACE "^(#[^\n]*\n)+" "" text "${text}")
  string(CONFIGURE "${text}" text @ONLY)
  # Written through configure_file so that an unchanged file keeps its time stamp.
  file(WRITE ${CMAKE_BINARY_DIR}/debian/${name}.new "${text}")
  configure_file(${CMAKE_BINARY_DIR}/debian/${name}.new ${CMAKE_BINARY_DIR}/debian/${name} COPYONLY)
endfunction()

# The copyright file is made from LICENSE, so the licence is written in one place.
file(READ ${CMAKE_SOURCE_DIR}/LICENSE vek_license)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/LICENSE)
if(NOT vek_license MATCHES "\nCopyright \\(c\\) ([^\n]+)\n+(.+[^\n])\n*$")
  message(FATAL_ERROR "LICENSE does not read as 'Copyright (c) <holders>' followed by the licence text")
endif()
set(vek_copyright_holders ${CMAKE_MATCH_1})
# Copyright format 1.0: the text is indented by one space and an empty line is written " .".
string(REPLACE "\n\n" "\n.\n" vek_license_text "${CMAKE_MATCH_2}")
string(REPLACE "\n" "\n " vek_license_text " ${vek_license_text}")
vek_debian_file(copyright)

# The changelog's newest entry takes its version from project(VERSION); gzip -n keeps the
# archive free of a time stamp and a name, so the same sources give the same package.
vek_debian_file(changelog)
find_program(VEK_GZIP gzip REQUIRED)
add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/debian/changelog.gz
  COMMAND ${VEK_GZIP} -9 -n -c ${CMAKE_BINARY_DIR}/debian/changelog > ${CMAKE_BINARY_DIR}/debian/changelog.gz
  DEPENDS ${CMAKE_BINARY_DIR}/debian/changelog
  COMMENT "Compressing the changelog"
  VERBATIM)
add_custom_target(vek_changelog ALL DEPENDS ${CMAKE_BINARY_DIR}/debian/changelog.gz)

set(vek_debian_docs ${CMAKE_BINARY_DIR}/debian/copyright ${CMAKE_BINARY_DIR}/debian/changelog.gz)
install(FILES ${vek_debian_docs} DESTINATION ${VEK_DOC_DIR} COMPONENT cli)
install(FILES ${vek_debian_docs} DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/vek-converter-standin
  COMPONENT standin EXCLUDE_FROM_ALL)

set(vek_overrides_dir ${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides)
install(FILES ${CMAKE_SOURCE_DIR}/docs/debian/vek-converter-cli.lintian-overrides
  DESTINATION ${vek_overrides_dir} RENAME vek-converter-cli COMPONENT cli)
install(FILES ${CMAKE_SOURCE_DIR}/docs/debian/vek-converter-standin.lintian-overrides
  DESTINATION ${vek_overrides_dir} RENAME vek-converter-standin COMPONENT standin EXCLUDE_FROM_ALL)
