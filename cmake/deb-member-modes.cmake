# Run by cpack once the .deb files are made (CPACK_POST_BUILD_SCRIPTS, cmake/packaging.cmake).
# CPack gives the three members of a .deb (debian-binary, control.tar.gz, data.tar.gz) the modes
# of the files it wrote them from, which follow the umask of whoever ran cpack. Each member's ar
# header is given mode 100644 here, as dpkg-deb writes it, so that the package does not depend on
# the umask. An ar header is 60 bytes of text: the mode is 8 bytes from byte 40, the size of the
# member 10 bytes from byte 48; a member of odd size is followed by one byte of padding.
set(vek_mode_file ${CPACK_TOPLEVEL_DIRECTORY}/deb-member-mode)
file(WRITE ${vek_mode_file} "100644  ")
foreach(deb IN LISTS CPACK_PACKAGE_FILES)
  if(NOT deb MATCHES "\\.deb$")
    continue()
  endif()
  file(READ ${deb} magic LIMIT 8)
  if(NOT magic STREQUAL "!<arch>\n")
    message(FATAL_ERROR "${deb} is not an ar archive")
  endif()
  file(SIZE ${deb} deb_size)
  set(offset 8)
  while(offset LESS deb_size)
    file(READ ${deb} header OFFSET ${offset} LIMIT 60)
    string(SUBSTRING "${header}" 40 8 mode)
    string(SUBSTRING "${header}" 48 10 member_size)
    string(STRIP "${member_size}" member_size)
    if(NOT mode MATCHES "^100[0-7][0-7][0-7]  $" OR NOT member_size MATCHES "^[0-9]+$")
      message(FATAL_ERROR "${deb}: no ar member header at byte ${offset}")
    endif()
    math(EXPR mode_offset "${offset} + 40")
    execute_process(COMMAND dd of=${deb} bs=1 seek=${mode_offset} conv=notrunc status=none
      INPUT_FILE ${vek_mode_file} RESULT_VARIABLE failed)
    if(failed)
      message(FATAL_ERROR "${deb}: could not write the mode of the ar member at byte ${offset}")
    endif()
    math(EXPR offset "${offset} + 60 + ${member_size} + ${member_size} % 2")
  endwhile()
endforeach()
