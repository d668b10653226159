# Runs zorv-smpgen from the command line: the list, "write", "all", and the exit status of wrong
# arguments (2) and of a folder it cannot write to (1).
# Usage: cmake -DTOOL=<zorv-smpgen> -DWORK=<scratch folder> -P SmpGenCommandLine.cmake
include(${CMAKE_CURRENT_LIST_DIR}/../ToolCommandLine.cmake)

expect(0 list)
foreach(instrument mallet pluck breathpad)
  string(FIND "${LAST_OUTPUT}" "${instrument}" found)
  if(found EQUAL -1)
    message(FATAL_ERROR "list lacks ${instrument}: ${LAST_OUTPUT}")
  endif()
endforeach()

expect(0 write mallet "${WORK}/one")
foreach(file samples/mallet-48.dvks samples/mallet-60.dvkr samples/mallet-72.dvks multisamples/mallet.dvkm)
  if(NOT EXISTS "${WORK}/one/${file}")
    message(FATAL_ERROR "write mallet did not write ${file}")
  endif()
endforeach()
expect(0 all "${WORK}/pack")
foreach(instrument mallet pluck breathpad)
  if(NOT EXISTS "${WORK}/pack/multisamples/${instrument}.dvkm")
    message(FATAL_ERROR "all did not write ${instrument}.dvkm")
  endif()
endforeach()

expect(2)
expect(2 write nosuch "${WORK}/two")
expect(2 all)
file(WRITE "${WORK}/blocker" "a file where a folder should be")
expect(1 all "${WORK}/blocker/pack")
