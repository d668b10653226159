# Runs zorv-libgen from the command line: the list, "write", "all", and the exit status of wrong
# arguments (2) and of a folder it cannot write to (1).
# Usage: cmake -DTOOL=<zorv-libgen> -DWORK=<scratch folder> -P LibGenCommandLine.cmake
include(${CMAKE_CURRENT_LIST_DIR}/../ToolCommandLine.cmake)

expect(0 list)
string(REGEX MATCHALL "\n" lines "${LAST_OUTPUT}")
list(LENGTH lines count)
if(NOT count EQUAL 44)
  message(FATAL_ERROR "list names ${count} recordings, expected 44: ${LAST_OUTPUT}")
endif()

expect(0 write OP03 "${WORK}/OP03.wav")
file(SIZE "${WORK}/OP03.wav" size)
# 45,061 stereo 16-bit frames after the header.
if(size LESS 180244)
  message(FATAL_ERROR "write OP03 wrote ${size} bytes")
endif()
expect(0 all "${WORK}/library")
foreach(name NoiseBand100Hz NoiseBand11 OP00 RD11 CY06)
  if(NOT EXISTS "${WORK}/library/DrumSynth/Noises/${name}.wav")
    message(FATAL_ERROR "all did not write ${name}.wav")
  endif()
endforeach()

expect(2)
expect(2 write nosuch "${WORK}/nosuch.wav")
expect(2 all)
file(WRITE "${WORK}/blocker" "a file where a folder should be")
expect(1 all "${WORK}/blocker/library")
expect(1 write OP03 "${WORK}/blocker/OP03.wav")
file(REMOVE_RECURSE "${WORK}")
