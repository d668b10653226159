# The factory data pack "data.dvkz", built into <build>/content/data.dvkz as part of ALL:
#   1. zorv-wtgen writes the factory wavetables (sample descriptions and their frames) into
#      <build>/content/generated/wavetables/;
#   2. zorv-fxgen writes the custom shaper's factory curves into
#      <build>/content/generated/panelPresets/@CustomShaper/ and the convolver's factory
#      impulses (sample descriptions and their frames) into <build>/content/generated/impulses/;
#   3. zorv-smpgen writes the sampler's factory instruments (samples and the multisamples that
#      map them) into <build>/content/generated/samples/ and .../multisamples/;
#   4. zorv-skingen draws the skin's bitmaps into <build>/content/generated/ui/, and the DejaVu
#      fonts of Debian's fonts-dejavu-core (scripts/setup.sh installs it) are copied into
#      <build>/content/generated/ui/fonts/ with their copyright text, named as the skin names
#      them (no "-" in a name: the style sheet's font specs use "-" before the size);
#   5. this file, run as a script (-P), copies content/ (without README.md, the demo score in
#      demo/, the library instruments' data in library/ (cmake/ZorvLibrary.cmake installs it
#      beside the pack) and names beginning with ".") and the generated files into a fresh
#      staging folder and packs it with zorv-pack.
# The pack is rebuilt when a file of content/ changes, is added or removed (the glob is checked
# at every build), when a generator tool is rebuilt, or when this file changes.
#
# Installed, the pack lives in the product's data folder "$XDG_DATA_HOME/Brannoway/Zorv Synth"
# (XDG_DATA_HOME when it is an absolute path, else ~/.local/share), beside the user's own
# content; scripts/install.sh puts it there.

if(CMAKE_SCRIPT_MODE_FILE)
  # Script mode: -DPACK_TOOL=<zorv-pack> -DCONTENT=<content/> -DGENERATED=<generated files>
  #              -DSTAGE=<staging folder> -DPACK=<data.dvkz>
  foreach(var PACK_TOOL CONTENT GENERATED STAGE PACK)
    if(NOT DEFINED ${var})
      message(FATAL_ERROR "ZorvContent.cmake: ${var} is not set")
    endif()
  endforeach()
  file(REMOVE_RECURSE "${STAGE}")
  file(MAKE_DIRECTORY "${STAGE}")
  file(GLOB_RECURSE sources LIST_DIRECTORIES false RELATIVE "${CONTENT}" "${CONTENT}/*")
  foreach(source IN LISTS sources)
    get_filename_component(name "${source}" NAME)
    if(name STREQUAL "README.md" OR source MATCHES "(^|/)\\." OR source MATCHES "^(demo|library)/")
      continue()
    endif()
    get_filename_component(folder "${STAGE}/${source}" DIRECTORY)
    file(MAKE_DIRECTORY "${folder}")
    file(COPY_FILE "${CONTENT}/${source}" "${STAGE}/${source}")
  endforeach()
  if(IS_DIRECTORY "${GENERATED}")
    file(COPY "${GENERATED}/" DESTINATION "${STAGE}")
  endif()
  # Packed under a temporary name first, so a failed run never leaves a broken data.dvkz.
  execute_process(COMMAND "${PACK_TOOL}" pack "${STAGE}" "${PACK}.part"
                  RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE errors)
  if(NOT status EQUAL 0)
    file(REMOVE "${PACK}.part")
    message(FATAL_ERROR "zorv-pack failed (${status}): ${output}${errors}")
  endif()
  file(RENAME "${PACK}.part" "${PACK}")
  return()
endif()

set(ZORV_CONTENT_SOURCE_DIR ${PROJECT_SOURCE_DIR}/content)
set(ZORV_CONTENT_BINARY_DIR ${PROJECT_BINARY_DIR}/content)
set(ZORV_DATA_PACK ${ZORV_CONTENT_BINARY_DIR}/data.dvkz)
set(zorv_generated_dir ${ZORV_CONTENT_BINARY_DIR}/generated)
set(zorv_wavetables_stamp ${ZORV_CONTENT_BINARY_DIR}/wavetables.stamp)

add_custom_command(OUTPUT ${zorv_wavetables_stamp}
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${zorv_generated_dir}/wavetables
  COMMAND zorv-wtgen all ${zorv_generated_dir}/wavetables --format dvks --pack-folder wavetables
  COMMAND ${CMAKE_COMMAND} -E touch ${zorv_wavetables_stamp}
  DEPENDS zorv-wtgen
  COMMENT "Generating the factory wavetables"
  VERBATIM)

set(zorv_curves_stamp ${ZORV_CONTENT_BINARY_DIR}/curves.stamp)
add_custom_command(OUTPUT ${zorv_curves_stamp}
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${zorv_generated_dir}/panelPresets/@CustomShaper
  COMMAND zorv-fxgen all ${zorv_generated_dir}/panelPresets/@CustomShaper
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${zorv_generated_dir}/impulses
  COMMAND zorv-fxgen impulses ${zorv_generated_dir}/impulses
  COMMAND ${CMAKE_COMMAND} -E touch ${zorv_curves_stamp}
  DEPENDS zorv-fxgen
  COMMENT "Generating the custom shaper's factory curves and the convolver's factory impulses"
  VERBATIM)

set(zorv_instruments_stamp ${ZORV_CONTENT_BINARY_DIR}/instruments.stamp)
add_custom_command(OUTPUT ${zorv_instruments_stamp}
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${zorv_generated_dir}/samples ${zorv_generated_dir}/multisamples
  COMMAND zorv-smpgen all ${zorv_generated_dir}
  COMMAND ${CMAKE_COMMAND} -E touch ${zorv_instruments_stamp}
  DEPENDS zorv-smpgen
  COMMENT "Generating the sampler's factory instruments"
  VERBATIM)

# The skin's fonts: DejaVu from the system's fonts-dejavu-core, copied at build time.
find_path(ZORV_DEJAVU_FONT_DIR DejaVuSans.ttf PATHS /usr/share/fonts/truetype/dejavu NO_DEFAULT_PATH)
find_file(ZORV_DEJAVU_COPYRIGHT copyright PATHS /usr/share/doc/fonts-dejavu-core NO_DEFAULT_PATH)
if(NOT ZORV_DEJAVU_FONT_DIR OR NOT ZORV_DEJAVU_COPYRIGHT)
  message(FATAL_ERROR "The skin's fonts come from Debian's fonts-dejavu-core: run scripts/setup.sh")
endif()
set(zorv_skin_dir ${zorv_generated_dir}/ui)
set(zorv_skin_stamp ${ZORV_CONTENT_BINARY_DIR}/skin.stamp)
set(zorv_skin_fonts DejaVuSans DejaVuSans-Bold DejaVuSansCondensed)
set(zorv_font_commands)
foreach(font IN LISTS zorv_skin_fonts)
  string(REPLACE "-" "" stem "${font}")
  list(APPEND zorv_font_commands COMMAND ${CMAKE_COMMAND} -E copy ${ZORV_DEJAVU_FONT_DIR}/${font}.ttf
       ${zorv_skin_dir}/fonts/${stem}.ttf)
  list(APPEND zorv_font_files ${ZORV_DEJAVU_FONT_DIR}/${font}.ttf)
endforeach()
add_custom_command(OUTPUT ${zorv_skin_stamp}
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${zorv_skin_dir}
  COMMAND zorv-skingen all ${zorv_skin_dir}
  # The editor's larger scales ("uiScales" and "uiScalesFolders" of pluginDescription.json).
  COMMAND zorv-skingen all ${zorv_skin_dir}/x1.25 1.25
  COMMAND zorv-skingen all ${zorv_skin_dir}/x1.5 1.5
  COMMAND zorv-skingen all ${zorv_skin_dir}/x2 2
  COMMAND ${CMAKE_COMMAND} -E make_directory ${zorv_skin_dir}/fonts
  ${zorv_font_commands}
  COMMAND ${CMAKE_COMMAND} -E copy ${ZORV_DEJAVU_COPYRIGHT} ${zorv_skin_dir}/fonts/DejaVu-copyright.txt
  COMMAND ${CMAKE_COMMAND} -E touch ${zorv_skin_stamp}
  DEPENDS zorv-skingen ${zorv_font_files} ${ZORV_DEJAVU_COPYRIGHT}
  COMMENT "Drawing the factory skin's bitmaps and copying its fonts"
  VERBATIM)

file(GLOB_RECURSE zorv_content_files CONFIGURE_DEPENDS LIST_DIRECTORIES false ${ZORV_CONTENT_SOURCE_DIR}/*)
list(FILTER zorv_content_files EXCLUDE REGEX "^${ZORV_CONTENT_SOURCE_DIR}/(demo|library)/")
add_custom_command(OUTPUT ${ZORV_DATA_PACK}
  COMMAND ${CMAKE_COMMAND} -DPACK_TOOL=$<TARGET_FILE:zorv-pack> -DCONTENT=${ZORV_CONTENT_SOURCE_DIR}
          -DGENERATED=${zorv_generated_dir} -DSTAGE=${ZORV_CONTENT_BINARY_DIR}/stage -DPACK=${ZORV_DATA_PACK}
          -P ${CMAKE_CURRENT_LIST_FILE}
  DEPENDS ${zorv_content_files} ${zorv_wavetables_stamp} ${zorv_curves_stamp} ${zorv_instruments_stamp}
          ${zorv_skin_stamp} zorv-pack ${CMAKE_CURRENT_LIST_FILE}
  COMMENT "Packing the factory data pack data.dvkz"
  VERBATIM)
add_custom_target(zorv_content ALL DEPENDS ${ZORV_DATA_PACK})

# The content tests load the built pack and the content/ folder, and check what zorv-wtgen and
# zorv-fxgen write through their libraries.
if(TARGET zorv_engine_tests)
  target_link_libraries(zorv_engine_tests PRIVATE zorv_wtgen zorv_fxgen zorv_smpgen)
  add_dependencies(zorv_engine_tests zorv_content)
  file(GLOB zorv_content_tests CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/tests/engine/content/ContentPack*Test.cpp
       ${PROJECT_SOURCE_DIR}/tests/engine/content/Factory*Test.cpp ${PROJECT_SOURCE_DIR}/tests/engine/content/FactoryRig.cpp)
  zorv_path_definition(zorv_engine_tests ZORV_DATA_PACK ${ZORV_DATA_PACK} SOURCES ${zorv_content_tests})
  zorv_path_definition(zorv_engine_tests ZORV_CONTENT_SOURCE ${ZORV_CONTENT_SOURCE_DIR} SOURCES ${zorv_content_tests})
endif()

# The factory front panel's tests open the editor on the built pack.
if(TARGET zorv_engine_gui_tests)
  add_dependencies(zorv_engine_gui_tests zorv_content)
  zorv_path_definition(zorv_engine_gui_tests ZORV_DATA_PACK ${ZORV_DATA_PACK}
    SOURCES ${PROJECT_SOURCE_DIR}/tests/engine/gui/frontend/FactoryFrontPanelTest.cpp
            ${PROJECT_SOURCE_DIR}/tests/engine/gui/frontend/FactoryPanelInputTest.cpp)
endif()

if(ZORV_BUILD_TESTS AND NOT ZORV_REALTIME_SANITIZE)
  # The install scripts, run in a scratch home (they never touch the real one).
  add_test(NAME ContentPack.InstallScripts
    COMMAND bash ${PROJECT_SOURCE_DIR}/tests/scripts/InstallScriptsTest.sh ${PROJECT_SOURCE_DIR}
            ${PROJECT_BINARY_DIR}/install-scripts-test)
endif()
