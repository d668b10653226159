# Shared by the generators' command-line checks (tools/*/…CommandLine.cmake, run with cmake -P):
# starts the scratch folder WORK afresh and defines expect(<status> <arguments>...), which runs
# TOOL with the arguments, fails the check unless it exits with <status>, and leaves its standard
# output in LAST_OUTPUT.
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")
get_filename_component(TOOL_NAME "${TOOL}" NAME)

function(expect status)
  execute_process(COMMAND "${TOOL}" ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL ${status})
    message(FATAL_ERROR "${TOOL_NAME} ${ARGN}: exit ${rc}, expected ${status}: ${out} ${err}")
  endif()
  set(LAST_OUTPUT "${out}" PARENT_SCOPE)
endfunction()
