# Cross-build for 64-bit Windows with mingw-w64 (POSIX threads model), tests run under Wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(VEK_MINGW_PREFIX x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${VEK_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${VEK_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${VEK_MINGW_PREFIX}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${VEK_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Static runtime, so that the .exe files run without the compiler's DLLs. The linker would stamp
# the time of the link into the PE header; it writes 0 instead, so that two links give the same
# bytes (strip, at packaging, writes SOURCE_DATE_EPOCH there: cmake/packaging.cmake).
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++ -Wl,--no-insert-timestamp")

# Boost is header-only here; the host's headers serve, but only they: see
# cmake/cross-boost/BoostConfig.cmake.
set(Boost_DIR ${CMAKE_CURRENT_LIST_DIR}/../cross-boost CACHE PATH "Boost headers for the cross-build")

# Debian's wine64 keeps its launcher off the PATH.
find_program(VEK_WINE NAMES wine64 wine PATHS /usr/lib/wine /usr/lib64/wine NO_CMAKE_FIND_ROOT_PATH)
if(VEK_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${VEK_WINE})
endif()
