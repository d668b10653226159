# The library instruments' data, built into <build>/content/library/ as part of ALL (target
# zorv_library):
#   1. zorv-libgen writes the generated data (the drum synthesizer's 44 recordings, made from
#      formulas) into <build>/content/library-generated/DrumSynth/Noises/;
#   2. this file, run as a script (-P), copies every file of content/library/ (the instruments'
#      text content: the drum synthesizer's models, LFO banks, ... whatever is there) and the
#      generated files into a fresh <build>/content/library/, so a file removed from the
#      sources is gone from the build too.
# The folder is rebuilt when a file of content/library/ changes, is added or removed (the glob
# is checked at every build), when zorv-libgen is rebuilt, or when this file changes.
#
# It is not packed: scripts/install.sh copies it to "<data folder>/Library" beside the data
# pack, where each instrument finds its content folder ("Library/DrumSynth" for the drum
# synthesizer: its models "<Instrument>/<Model>.adss|.adsm" and "Noises/").

if(CMAKE_SCRIPT_MODE_FILE)
  # Script mode: -DSOURCE=<content/library> -DGENERATED=<generated files> -DOUT=<library folder>
  foreach(var SOURCE GENERATED OUT)
    if(NOT DEFINED ${var})
      message(FATAL_ERROR "ZorvLibrary.cmake: ${var} is not set")
    endif()
  endforeach()
  # Built under a temporary name first, so a failed run never leaves half a library.
  file(REMOVE_RECURSE "${OUT}.part")
  file(MAKE_DIRECTORY "${OUT}.part")
  if(IS_DIRECTORY "${SOURCE}")
    file(COPY "${SOURCE}/" DESTINATION "${OUT}.part")
  endif()
  if(IS_DIRECTORY "${GENERATED}")
    file(COPY "${GENERATED}/" DESTINATION "${OUT}.part")
  endif()
  file(REMOVE_RECURSE "${OUT}")
  file(RENAME "${OUT}.part" "${OUT}")
  return()
endif()

set(ZORV_LIBRARY_SOURCE_DIR ${PROJECT_SOURCE_DIR}/content/library)
set(ZORV_LIBRARY_DIR ${PROJECT_BINARY_DIR}/content/library)
set(zorv_library_generated_dir ${PROJECT_BINARY_DIR}/content/library-generated)
set(zorv_library_recordings_stamp ${PROJECT_BINARY_DIR}/content/library-recordings.stamp)
set(zorv_library_stamp ${PROJECT_BINARY_DIR}/content/library.stamp)

add_custom_command(OUTPUT ${zorv_library_recordings_stamp}
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${zorv_library_generated_dir}
  COMMAND zorv-libgen all ${zorv_library_generated_dir}
  COMMAND ${CMAKE_COMMAND} -E touch ${zorv_library_recordings_stamp}
  DEPENDS zorv-libgen
  COMMENT "Generating the drum synthesizer's recordings"
  VERBATIM)

file(GLOB_RECURSE zorv_library_files CONFIGURE_DEPENDS LIST_DIRECTORIES false ${ZORV_LIBRARY_SOURCE_DIR}/*)
add_custom_command(OUTPUT ${zorv_library_stamp}
  COMMAND ${CMAKE_COMMAND} -DSOURCE=${ZORV_LIBRARY_SOURCE_DIR} -DGENERATED=${zorv_library_generated_dir}
          -DOUT=${ZORV_LIBRARY_DIR} -P ${CMAKE_CURRENT_LIST_FILE}
  COMMAND ${CMAKE_COMMAND} -E touch ${zorv_library_stamp}
  DEPENDS ${zorv_library_files} ${zorv_library_recordings_stamp} ${CMAKE_CURRENT_LIST_FILE}
  COMMENT "Writing the library instruments' data into content/library"
  VERBATIM)
add_custom_target(zorv_library ALL DEPENDS ${zorv_library_stamp})

# The drum synthesizer's tests write their recordings with zorv-libgen's formulas and load the
# built library (the shipped models with the generated recordings).
if(TARGET zorv_dsp_tests)
  add_dependencies(zorv_dsp_tests zorv_library)
  zorv_path_definition(zorv_dsp_tests ZORV_LIBRARY_DIR ${ZORV_LIBRARY_DIR}
    SOURCES ${PROJECT_SOURCE_DIR}/tests/dsp/instruments/drumsynth/DrumSynthLibraryTest.cpp)
endif()
