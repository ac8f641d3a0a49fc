# Read by CTest before each run: asks the end-to-end binary whether it can have a network of its
# own here. Where it cannot, its cases share the machine's port 8086 and must run one at a time;
# this says so once per run and gives them a common RESOURCE_LOCK.
# Expects VEK_ISOLATION_PROBE (the command, a list) and VEK_ISOLATED_TESTS (test names, a list).
execute_process(COMMAND ${VEK_ISOLATION_PROBE} RESULT_VARIABLE vek_probe_status ERROR_VARIABLE vek_probe_reason
                OUTPUT_QUIET ERROR_STRIP_TRAILING_WHITESPACE)
if(NOT vek_probe_status EQUAL 0)
  message(NOTICE "End-to-end tests: no private network namespace here (${vek_probe_reason}); "
                 "they run one at a time on the machine's port 8086.")
  foreach(vek_test IN LISTS VEK_ISOLATED_TESTS)
    set_tests_properties("${vek_test}" PROPERTIES RESOURCE_LOCK port_8086)
  endforeach()
endif()
