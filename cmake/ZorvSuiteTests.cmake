# Run by ctest (through a directory's TEST_INCLUDE_FILES, see zorv_add_suite_tests in
# cmake/ZorvSources.cmake): lists the tests of a GoogleTest program and adds one ctest test per
# test suite, which runs that suite's tests in one process.
#
# A process per suite instead of per test: most of a short test's time was the start of its
# process (about a second of processor time for the engine's program under AddressSanitizer,
# spent mapping the binary and recording the allocations of the test registry), paid once per
# test; the suites are about a sixth as many. Each process still gets its own data folder
# (tests/support/TestMain.cpp). A failing test shows in its suite's output by name.
function(zorv_suite_tests program timeout heavy)
  get_filename_component(name "${program}" NAME)
  if(NOT EXISTS "${program}")
    add_test("${name}_NOT_BUILT" "${name}_NOT_BUILT")
    return()
  endif()
  execute_process(COMMAND "${program}" --gtest_list_tests OUTPUT_VARIABLE listing
    RESULT_VARIABLE result ERROR_VARIABLE errors TIMEOUT 120)
  if(NOT result EQUAL 0)
    add_test("${name}_LIST_FAILED" "${program}" --gtest_list_tests)
    return()
  endif()
  string(REPLACE "\n" ";" lines "${listing}")
  set(suites)
  foreach(line IN LISTS lines)
    # Suite lines start in the first column ("Suite." or "Prefix/Suite.  # TypeParam = ..."),
    # its tests' lines with two spaces.
    if(line MATCHES "^([^ #][^ ]*\\.)")
      set(suite "${CMAKE_MATCH_1}")
      list(APPEND suites "${suite}")
      set(count_${suite} 0)
    elseif(line MATCHES "^  [^ ]" AND suite)
      math(EXPR count_${suite} "${count_${suite}} + 1")
    endif()
  endforeach()
  foreach(suite IN LISTS suites)
    add_test("${suite}*" "${program}" "--gtest_filter=${suite}*")
    # Without timings of an earlier run, ctest starts the tests of higher cost first: the suites
    # named heavy (the factory matrices, minutes each under the sanitizers), then those with the
    # most tests, so that none of them is left to run alone at the end.
    set(cost ${count_${suite}})
    if(heavy AND suite MATCHES "${heavy}")
      math(EXPR cost "${cost} + 100000")
    endif()
    set_tests_properties("${suite}*" PROPERTIES TIMEOUT ${timeout} COST ${cost} ${ARGN})
  endforeach()
endfunction()
