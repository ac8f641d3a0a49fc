# The hardening Debian builds its own packages with (dpkg-buildflags, hardening=+all), for every
# Linux build: stack protector, fortified libc calls, read-only relocations bound at start, PIE.
option(VEK_HARDENING "Build with the stack protector, _FORTIFY_SOURCE, full RELRO and PIE" ON)
if(NOT VEK_HARDENING OR NOT CMAKE_SYSTEM_NAME STREQUAL "Linux" OR NOT CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
  return()
endif()

add_compile_options(-fstack-protector-strong)
# _FORTIFY_SOURCE only works with optimisation, and it would hide calls from the sanitizers'
# interceptors, so the fuzzing build goes without it. It is undefined first because some
# compilers define it themselves, and a second definition would warn in every file.
if(NOT VEK_BUILD_FUZZERS)
  add_compile_options("$<$<NOT:$<CONFIG:Debug>>:-U_FORTIFY_SOURCE;-D_FORTIFY_SOURCE=2>")
endif()
add_link_options(LINKER:-z,relro LINKER:-z,now)

include(CheckPIESupported)
check_pie_supported()
set(CMAKE_POSITION_INDEPENDENT_CODE ON)
