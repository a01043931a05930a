# add_unit_test(<target> [SCALE <n>] [TIMEOUT <seconds>] [SANDBOX_ARGS <args>...])
#
# Registers a test executable that runs inside its own throw-away unit
# (unit-sandbox), with the system's pacing sped up by UNIT_TIME_SCALE (50
# unless SCALE says otherwise). SANDBOX_ARGS go to unit-sandbox, for example
# --services or --modemsim. A test that hangs is ended after TIMEOUT seconds
# (600 by default); unit-sandbox takes its whole unit down with it.
function(add_unit_test target)
  cmake_parse_arguments(UT "" "SCALE;TIMEOUT" "SANDBOX_ARGS" ${ARGN})
  if(NOT UT_SCALE)
    set(UT_SCALE 50)
  endif()
  if(NOT UT_TIMEOUT)
    set(UT_TIMEOUT 600)
  endif()
  add_test(NAME ${target}
           COMMAND ${UNIT_SANDBOX} ${UT_SANDBOX_ARGS} -- $<TARGET_FILE:${target}>)
  set_tests_properties(${target} PROPERTIES
                       ENVIRONMENT "UNIT_TIME_SCALE=${UT_SCALE}"
                       TIMEOUT ${UT_TIMEOUT})
endfunction()
