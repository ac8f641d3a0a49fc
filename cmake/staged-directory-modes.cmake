# Run by cpack once it has installed what it packs into its staging directory, before it packs it
# (CPACK_PRE_BUILD_SCRIPTS, cmake/packaging.cmake). The install gives every file the mode it names,
# but the directories that it makes on the way only what the builder's umask lets through; each
# staged directory is made 0755 here, so that the packages do not depend on the umask.
file(GLOB_RECURSE staged LIST_DIRECTORIES true ${CPACK_TEMPORARY_DIRECTORY}/*)
foreach(path IN LISTS staged)
  if(IS_DIRECTORY ${path} AND NOT IS_SYMLINK ${path})
    file(CHMOD ${path} PERMISSIONS
      OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  endif()
endforeach()
