# Install rules: the CLI with its manual page and documentation (component cli), the stand-in apart (component standin).
include(GNUInstallDirs)

set(VEK_DOC_DIR ${CMAKE_INSTALL_DATAROOTDIR}/doc/vek-converter-cli)

install(TARGETS VEK-Converter-CLI RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT cli)
install(FILES README.md LICENSE DESTINATION ${VEK_DOC_DIR} COMPONENT cli)

# The manual page is kept in scdoc's markup; without scdoc the build simply has none.
find_program(VEK_SCDOC scdoc)
if(VEK_SCDOC)
  set(vek_man_source ${CMAKE_SOURCE_DIR}/docs/VEK-Converter-CLI.1.scd)
  set(vek_man_page ${CMAKE_BINARY_DIR}/man/VEK-Converter-CLI.1)
  add_custom_command(OUTPUT ${vek_man_page}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/man
    COMMAND ${VEK_SCDOC} < ${vek_man_source} > ${vek_man_page}
    DEPENDS ${vek_man_source}
    COMMENT "Generating the manual page VEK-Converter-CLI(1)"
    VERBATIM)
  set(vek_man_outputs ${vek_man_page})
  if(WIN32)
    # Windows has no man: the package carries the page as plain text instead.
    find_program(VEK_GROFF groff)
    if(VEK_GROFF)
      add_custom_command(OUTPUT ${vek_man_page}.txt
        COMMAND ${VEK_GROFF} -man -Tascii -P-cbou ${vek_man_page} > ${vek_man_page}.txt
        DEPENDS ${vek_man_page}
        COMMENT "Rendering VEK-Converter-CLI(1) as plain text"
        VERBATIM)
      list(APPEND vek_man_outputs ${vek_man_page}.txt)
      install(FILES ${vek_man_page}.txt DESTINATION ${VEK_DOC_DIR} RENAME VEK-Converter-CLI.1.txt COMPONENT cli)
    endif()
  else()
    # Debian and most distributions ship manual pages compressed; -n keeps the archive reproducible.
    find_program(VEK_GZIP gzip REQUIRED)
    add_custom_command(OUTPUT ${vek_man_page}.gz
      COMMAND ${VEK_GZIP} -9 -n -c ${vek_man_page} > ${vek_man_page}.gz
      DEPENDS ${vek_man_page}
      COMMENT "Compressing VEK-Converter-CLI(1)"
      VERBATIM)
    list(APPEND vek_man_outputs ${vek_man_page}.gz)
    install(FILES ${vek_man_page}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT cli)
  endif()
  add_custom_target(vek_man_page ALL DEPENDS ${vek_man_outputs})
else()
  message(STATUS "scdoc not found: no manual page (apt-get install scdoc)")
endif()

# The stand-in must never shadow a real VEK-Converter on the PATH, so it is
# installed under its own name and only when asked for (--component standin).
set(vek_standin_installed vek-converter-standin${CMAKE_EXECUTABLE_SUFFIX})
install(PROGRAMS $<TARGET_FILE:VEK-Converter> DESTINATION ${CMAKE_INSTALL_BINDIR}
  RENAME ${vek_standin_installed} COMPONENT standin EXCLUDE_FROM_ALL)
if(NOT WIN32)
  # A Debian package carries its licence in its own documentation directory.
  install(FILES LICENSE DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/vek-converter-standin
    COMPONENT standin EXCLUDE_FROM_ALL)
endif()
# install(PROGRAMS) is not stripped with the targets; do it alike for --strip and CPack.
if(CMAKE_STRIP)
  install(CODE "
    if(CMAKE_INSTALL_DO_STRIP)
      execute_process(COMMAND \"${CMAKE_STRIP}\" \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/${vek_standin_installed}\")
    endif()" COMPONENT standin EXCLUDE_FROM_ALL)
endif()
