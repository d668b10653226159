# Runs zorv-wtgen from the command line: the set list, both file forms of "write", "all", and
# the exit status of wrong arguments (2) and of a file it cannot write (1).
# Usage: cmake -DTOOL=<zorv-wtgen> -DWORK=<scratch folder> -P WtGenCommandLine.cmake
include(${CMAKE_CURRENT_LIST_DIR}/../ToolCommandLine.cmake)

expect(0 list)
foreach(set basic-shapes pwm vowels)
  string(FIND "${LAST_OUTPUT}" "${set}" found)
  if(found EQUAL -1)
    message(FATAL_ERROR "list lacks ${set}: ${LAST_OUTPUT}")
  endif()
endforeach()

expect(0 write pwm "${WORK}/pwm.wav" --rows 16 --length 512)
file(SIZE "${WORK}/pwm.wav" size)
if(NOT size EQUAL 32826) # 58 header bytes + 16 x 512 floats
  message(FATAL_ERROR "pwm.wav has ${size} bytes")
endif()
expect(0 write pwm "${WORK}/pwm16.wav" --rows 16 --length 512 --pcm16)
file(SIZE "${WORK}/pwm16.wav" size)
if(NOT size EQUAL 16428) # 44 header bytes + 16 x 512 16-bit samples
  message(FATAL_ERROR "pwm16.wav has ${size} bytes")
endif()
expect(0 all "${WORK}/pack/wavetables" --rows 16 --length 512)
foreach(file basic-shapes.dvks basic-shapes.dvkr pwm.dvks vowels.dvkr)
  if(NOT EXISTS "${WORK}/pack/wavetables/${file}")
    message(FATAL_ERROR "all did not write ${file}")
  endif()
endforeach()
file(READ "${WORK}/pack/wavetables/pwm.dvks" description)
# The JSON writer escapes "/" as "\/".
string(REPLACE "\\/" "/" description "${description}")
string(FIND "${description}" "\"wavetables/pwm.dvkr\"" named)
if(named EQUAL -1)
  message(FATAL_ERROR "the description does not name its frames: ${description}")
endif()

expect(2)
expect(2 frobnicate)
expect(2 write no-such-set "${WORK}/x.wav")
expect(2 write pwm "${WORK}/x.txt")
expect(2 write pwm "${WORK}/x.wav" --rows 100)
expect(2 write pwm "${WORK}/x.wav" --length 2k)
expect(2 write pwm "${WORK}/x.wav" --rows)
expect(2 all "${WORK}/out" --format mp3)
expect(1 write pwm "${WORK}/missing/folder/x.wav")
file(REMOVE_RECURSE "${WORK}")
