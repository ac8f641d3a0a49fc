# Install rules: the CLI with its manual page and documentation (component cli), the stand-in apart (component standin).
include(GNUInstallDirs)
include(${CMAKE_CURRENT_LIST_DIR}/reproducible.cmake)

set(VEK_DOC_DIR ${CMAKE_INSTALL_DATAROOTDIR}/doc/vek-converter-cli)

install(TARGETS VEK-Converter-CLI RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT cli)
install(FILES README.md DESTINATION ${VEK_DOC_DIR} COMPONENT cli)
# Where the README links to it: docs/ beside it.
install(FILES docs/port-owner.md DESTINATION ${VEK_DOC_DIR}/docs COMPONENT cli)
if(WIN32)
  # On Linux the licence travels inside each package's copyright file (cmake/debian-docs.cmake).
  install(FILES LICENSE DESTINATION ${VEK_DOC_DIR} COMPONENT cli)
endif()

# The manual pages are kept in scdoc's markup; without scdoc the build simply has none.
# vek_manual_page(<page> <component> [EXCLUDE_FROM_ALL]) builds docs/<page>.1.scd and installs it.
find_program(VEK_SCDOC scdoc)
if(VEK_SCDOC)
  if(WIN32)
    find_program(VEK_GROFF groff)
  else()
    find_program(VEK_GZIP gzip REQUIRED)
  endif()
  add_custom_target(vek_man_pages ALL)
endif()
function(vek_manual_page page component)
  if(NOT VEK_SCDOC)
    return()
  endif()
  set(source ${CMAKE_SOURCE_DIR}/docs/${page}.1.scd)
  set(troff ${CMAKE_BINARY_DIR}/man/${page}.1)
  add_custom_command(OUTPUT ${troff}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/man
    # scdoc dates the page SOURCE_DATE_EPOCH, or else today.
    COMMAND ${CMAKE_COMMAND} -E env SOURCE_DATE_EPOCH=${VEK_SOURCE_DATE_EPOCH} ${VEK_SCDOC} < ${source} > ${troff}
    DEPENDS ${source} ${VEK_SOURCE_DATE_EPOCH_FILE}
    COMMENT "Generating the manual page ${page}(1)"
    VERBATIM)
  if(WIN32)
    # Windows has no man: the package carries the page as plain text, beside the README.
    if(NOT VEK_GROFF)
      return()
    endif()
    set(output ${troff}.txt)
    add_custom_command(OUTPUT ${output}
      COMMAND ${VEK_GROFF} -man -Tascii -P-cbou ${troff} > ${output}
      DEPENDS ${troff}
      COMMENT "Rendering ${page}(1) as plain text"
      VERBATIM)
    install(FILES ${output} DESTINATION ${VEK_DOC_DIR} RENAME ${page}.1.txt COMPONENT ${component} ${ARGN})
  else()
    # Debian and most distributions ship manual pages compressed; -n keeps the archive reproducible.
    set(output ${troff}.gz)
    add_custom_command(OUTPUT ${output}
      COMMAND ${VEK_GZIP} -9 -n -c ${troff} > ${output}
      DEPENDS ${troff}
      COMMENT "Compressing ${page}(1)"
      VERBATIM)
    install(FILES ${output} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT ${component} ${ARGN})
  endif()
  add_custom_target(vek_man_page_${page} DEPENDS ${output})
  add_dependencies(vek_man_pages vek_man_page_${page})
endfunction()
if(NOT VEK_SCDOC)
  message(STATUS "scdoc not found: no manual pages (apt-get install scdoc)")
endif()

vek_manual_page(VEK-Converter-CLI cli)

# The stand-in must never shadow a real VEK-Converter on the PATH, so it is
# installed under its own name and only when asked for (--component standin).
set(vek_standin_installed vek-converter-standin${CMAKE_EXECUTABLE_SUFFIX})
install(PROGRAMS $<TARGET_FILE:VEK-Converter> DESTINATION ${CMAKE_INSTALL_BINDIR}
  RENAME ${vek_standin_installed} COMPONENT standin EXCLUDE_FROM_ALL)
vek_manual_page(vek-converter-standin standin EXCLUDE_FROM_ALL)

# install(PROGRAMS) is not stripped with the targets, and strip keeps the compiler's
# .comment and .note sections, which Debian's own packages drop (as dh_strip does).
# Both programs are stripped alike here, for --strip and CPack.
function(vek_strip_on_install component file)
  if(NOT CMAKE_STRIP)
    return()
  endif()
  set(options)
  if(NOT WIN32)
    set(options --remove-section=.comment --remove-section=.note)
  endif()
  install(CODE "
    if(CMAKE_INSTALL_DO_STRIP)
      execute_process(COMMAND \"${CMAKE_STRIP}\" ${options}
        \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/${file}\" RESULT_VARIABLE failed)
      if(failed)
        message(FATAL_ERROR \"Stripping ${file} failed\")
      endif()
    endif()" COMPONENT ${component} ${ARGN})
endfunction()
vek_strip_on_install(cli VEK-Converter-CLI${CMAKE_EXECUTABLE_SUFFIX})
vek_strip_on_install(standin ${vek_standin_installed} EXCLUDE_FROM_ALL)
