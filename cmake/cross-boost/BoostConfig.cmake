# Boost::headers for cross-builds: the build machine's Boost headers, through an
# include directory that holds nothing but boost/, so that no other header of
# the build machine can reach the target's compiler.
set(VEK_HOST_BOOST_INCLUDE "/usr/include/boost" CACHE PATH "The build machine's boost/ header directory")
if(NOT EXISTS "${VEK_HOST_BOOST_INCLUDE}/version.hpp")
  set(Boost_FOUND FALSE)
  set(Boost_NOT_FOUND_MESSAGE "No Boost headers at ${VEK_HOST_BOOST_INCLUDE}")
  return()
endif()

set(_vek_boost_only "${CMAKE_BINARY_DIR}/boost-headers-only")
file(MAKE_DIRECTORY "${_vek_boost_only}")
if(NOT EXISTS "${_vek_boost_only}/boost")
  file(CREATE_LINK "${VEK_HOST_BOOST_INCLUDE}" "${_vek_boost_only}/boost" SYMBOLIC)
endif()

# find_package sets Boost_VERSION from BoostConfigVersion.cmake beside this file.
set(Boost_INCLUDE_DIRS "${_vek_boost_only}")

if(NOT TARGET Boost::headers)
  add_library(Boost::headers INTERFACE IMPORTED)
  set_target_properties(Boost::headers PROPERTIES INTERFACE_INCLUDE_DIRECTORIES "${_vek_boost_only}")
endif()
set(Boost_FOUND TRUE)
