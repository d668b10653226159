# Run by ctest (through a directory's TEST_INCLUDE_FILES, see zorv_add_suite_tests in
# cmake/ZorvSources.cmake): lists the tests of a GoogleTest program and adds ctest tests that each
# run whole test suites in one process: a heavy suite alone, light ones in batches.
#
# A process per suite instead of per test: most of a short test's time was the start of its
# process (about a second of processor time for the engine's program under AddressSanitizer,
# spent mapping the binary, running the parameterised suites' generators, recording the
# allocations of the test registry and, at exit, freeing it and looking for leaks), paid once per
# test; the suites are about a sixth as many. Light suites (those not named heavy, of at most
# kZorvBatchTests tests) go on in batches of up to kZorvBatchSuites suites that are next to each
# other in the program's listing (mostly of one file), one process a batch: most of the programs'
# 900 suites take less than their start. A batch is named by its filter ("A.*:B.*"), so
# `ctest -R A` still selects suite A; a failing test shows in its batch's output by name. Each
# process still gets its own data folder (tests/support/TestMain.cpp); the suites of a batch share
# it, as the tests of a suite do.
set(kZorvBatchSuites 6)
set(kZorvBatchTests 24)

# One ctest test for the suites (each "Suite." with its trailing dot), of `cost` tests.
function(_zorv_suite_batch program timeout cost suites)
  list(TRANSFORM suites APPEND "*")
  string(JOIN ":" filter ${suites})
  add_test("${filter}" "${program}" "--gtest_filter=${filter}")
  set_tests_properties("${filter}" PROPERTIES TIMEOUT ${timeout} COST ${cost} ${ARGN})
endfunction()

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
  # Without timings of an earlier run, ctest starts the tests of higher cost first: the suites
  # named heavy (the factory matrices, minutes each under the sanitizers), then those with the
  # most tests (batches count their suites' tests), so that none of them is left to run alone at
  # the end.
  set(batch)
  set(batch_cost 0)
  foreach(suite IN LISTS suites)
    set(count ${count_${suite}})
    if((heavy AND suite MATCHES "${heavy}") OR count GREATER kZorvBatchTests)
      set(cost ${count})
      if(heavy AND suite MATCHES "${heavy}")
        math(EXPR cost "${cost} + 100000")
      endif()
      _zorv_suite_batch("${program}" ${timeout} ${cost} "${suite}" ${ARGN})
      continue()
    endif()
    list(LENGTH batch size)
    math(EXPR after "${batch_cost} + ${count}")
    if(size GREATER_EQUAL kZorvBatchSuites OR after GREATER kZorvBatchTests)
      _zorv_suite_batch("${program}" ${timeout} ${batch_cost} "${batch}" ${ARGN})
      set(batch)
      set(batch_cost 0)
    endif()
    list(APPEND batch "${suite}")
    math(EXPR batch_cost "${batch_cost} + ${count}")
  endforeach()
  if(batch)
    _zorv_suite_batch("${program}" ${timeout} ${batch_cost} "${batch}" ${ARGN})
  endif()
endfunction()
