# Reproducible packages: two clean builds of one commit give the same bytes in every package, in
# whatever directory, with whatever umask, time zone and clock. What would differ, and where it is
# settled:
# - times (of the archives' members, in the .deb's ar and gzip headers, the ZIP's entries, the date
#   on the manual pages, the time stamp in the .exe files' PE header): all come from
#   SOURCE_DATE_EPOCH, which this file sets at configure time; scdoc is given it by
#   cmake/install.cmake, cpack (so CPack and strip) by cmake/packaging.cmake; the linker writes 0
#   instead (cmake/toolchains/mingw-w64-x86_64.cmake);
# - the ZIP's DOS times are local times: cpack runs in UTC (cmake/packaging.cmake);
# - modes would follow the builder's umask: those of the directories the install makes
#   (cmake/staged-directory-modes.cmake) and of a .deb's ar members (cmake/deb-member-modes.cmake);
# - gzip would store a time and a file name: gzip -n (cmake/install.cmake, cmake/debian-docs.cmake);
# - owners: CPack writes root for the .deb; the ZIP holds the builder's uid and gid up to CMake 4.2,
#   so there only builds by the same user give the same ZIP (cmake/packaging.cmake).
# CPack sorts the members itself, and no release build holds the directory it was built in.
# tools/package.sh proves it: it builds every package a second time from a copy of the sources,
# with another umask and time zone, and compares the bytes.

# A SOURCE_DATE_EPOCH of the caller's wins. Otherwise the last commit's time: the same for every
# build of one commit, and later for every later one. Without a checkout of its own (a source
# archive; a parent directory's repository would not date these sources), the newest changelog
# entry's date, as Debian's own package builds take it: it belongs to the sources, so it survives
# a copy, which files' times do not, and it moves with each release, which a fixed date would not.
if(DEFINED ENV{SOURCE_DATE_EPOCH})
  set(VEK_SOURCE_DATE_EPOCH "$ENV{SOURCE_DATE_EPOCH}")
  set(vek_date_source "the environment's SOURCE_DATE_EPOCH")
  if(NOT VEK_SOURCE_DATE_EPOCH MATCHES "^[0-9]+$")
    message(FATAL_ERROR "SOURCE_DATE_EPOCH is '${VEK_SOURCE_DATE_EPOCH}', not a number of seconds")
  endif()
else()
  set(VEK_SOURCE_DATE_EPOCH "")
  find_package(Git QUIET)
  if(GIT_FOUND AND EXISTS ${CMAKE_SOURCE_DIR}/.git)
    execute_process(COMMAND ${GIT_EXECUTABLE} -C ${CMAKE_SOURCE_DIR} log -1 --no-show-signature --format=%ct
      OUTPUT_VARIABLE VEK_SOURCE_DATE_EPOCH OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    set(vek_date_source "the last commit's time")
  endif()
  if(NOT VEK_SOURCE_DATE_EPOCH MATCHES "^[0-9]+$")
    set(changelog ${CMAKE_SOURCE_DIR}/docs/debian/changelog.in)
    file(STRINGS ${changelog} trailer REGEX "^ -- .*>  " LIMIT_COUNT 1)
    string(REGEX REPLACE "^ -- .*>  " "" date "${trailer}")
    execute_process(COMMAND date -u -d "${date}" +%s
      OUTPUT_VARIABLE VEK_SOURCE_DATE_EPOCH OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    set(vek_date_source "the newest entry's date in ${changelog}, for want of a commit's time")
    if(NOT VEK_SOURCE_DATE_EPOCH MATCHES "^[0-9]+$")
      message(FATAL_ERROR "No date for the packages: '${date}' in ${changelog} does not read as a date; set SOURCE_DATE_EPOCH")
    endif()
  endif()
endif()
message(STATUS "SOURCE_DATE_EPOCH ${VEK_SOURCE_DATE_EPOCH}: ${vek_date_source}")

# What was built from the date is built again when the date changes.
set(VEK_SOURCE_DATE_EPOCH_FILE ${CMAKE_BINARY_DIR}/source-date-epoch)
file(WRITE ${VEK_SOURCE_DATE_EPOCH_FILE}.new "${VEK_SOURCE_DATE_EPOCH}\n")
configure_file(${VEK_SOURCE_DATE_EPOCH_FILE}.new ${VEK_SOURCE_DATE_EPOCH_FILE} COPYONLY)
