# Unit tests of the stand-in converter's pure parts and platform layer; link them with gtest and
# vek_standin_core (and, on POSIX, vek_test_support).
set(VEK_STANDIN_TEST_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/bulk_frames_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/conversion_job_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/escapes_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/frames_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/line_endings_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/request_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/scenario_test.cpp
)
if(NOT WIN32)
  list(APPEND VEK_STANDIN_TEST_SOURCES ${CMAKE_CURRENT_LIST_DIR}/file_names_posix_test.cpp
       ${CMAKE_CURRENT_LIST_DIR}/output_file_posix_test.cpp)
endif()
