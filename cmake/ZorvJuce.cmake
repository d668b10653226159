# JUCE for the VST3 shell, the host tools and their tests.
#
# - zorv_juce_host: ONE static library of the JUCE modules that the host tools and tests share
#   (VST3 hosting on, no window needed). Everything that links it gets JUCE's include paths
#   and the same configuration macros, so the modules are compiled once per build tree.
# - zorv_juce_common: the objects of the JUCE modules that the host library and the plug-in
#   share (below).
# - zorv_add_vst3(<target> ...): a VST3 plug-in built with JUCE's plug-in client and our
#   common settings.
# - zorv_use_vst3_bundle(<consumer> <plugin-target> <MACRO>): makes <consumer> build after the
#   plug-in and see the bundle folder as the string macro <MACRO>.
# - zorv_strip_vst3(<plugin-target>): the installable form of a plug-in's bundle, stripped.
# - cmake/ZorvJuceVst3Wrapper.cmake: JUCE's VST3 wrapper as our plug-ins compile it (patched).

find_package(JUCE 7.0.5 CONFIG REQUIRED)
# Our VST3 plug-ins compile JUCE's VST3 wrapper with one change (see the file).
include(ZorvJuceVst3Wrapper)

# Debian's JUCE decodes FLAC and Ogg/Vorbis with the system libraries but does not link them.
pkg_check_modules(ZORV_JUCE_CODECS REQUIRED IMPORTED_TARGET flac vorbisenc vorbisfile vorbis ogg)

# Settings every JUCE target of ours shares (the plug-ins and the host library alike).
set(ZORV_JUCE_COMMON_DEFINITIONS
  JUCE_WEB_BROWSER=0
  JUCE_USE_CURL=0
  JUCE_DISPLAY_SPLASH_SCREEN=0
  JUCE_VST3_CAN_REPLACE_VST2=0
  JUCE_PLUGINHOST_VST=0
  JUCE_PLUGINHOST_LADSPA=0
  JUCE_PLUGINHOST_LV2=0
  JUCE_PLUGINHOST_AU=0)

# --- The shared JUCE library of the host tools and tests -------------------------------------
add_library(zorv_juce_host STATIC)
target_link_libraries(zorv_juce_host
  PRIVATE
    juce::juce_core
    juce::juce_events
    juce::juce_data_structures
    juce::juce_graphics
    juce::juce_gui_basics
    juce::juce_audio_basics
    juce::juce_audio_formats
    juce::juce_audio_processors
  PUBLIC
    juce::pkgconfig_JUCE_IMG_LINUX_DEPS
    PkgConfig::ZORV_JUCE_CODECS
    Threads::Threads
    ${CMAKE_DL_LIBS})
target_compile_definitions(zorv_juce_host PUBLIC
  ${ZORV_JUCE_COMMON_DEFINITIONS}
  JUCE_STANDALONE_APPLICATION=1
  JUCE_PLUGINHOST_VST3=1
  # Lets a test pump the message loop for a while (HostSession::pumpMessages).
  JUCE_MODAL_LOOPS_PERMITTED=1)
# Consumers compile against the same headers and module macros (JUCE_MODULE_AVAILABLE_*,
# JUCE_GLOBAL_MODULE_SETTINGS_INCLUDED, ...) as the library itself, but never the module
# sources again. The include folders are SYSTEM so JUCE's headers do not trip our warnings.
target_compile_definitions(zorv_juce_host INTERFACE
  $<TARGET_PROPERTY:zorv_juce_host,COMPILE_DEFINITIONS>)
target_include_directories(zorv_juce_host SYSTEM INTERFACE
  $<TARGET_PROPERTY:zorv_juce_host,INCLUDE_DIRECTORIES>)
# Line tables are enough for JUCE's own code: it compiles faster and links smaller.
target_compile_options(zorv_juce_host PRIVATE $<$<CONFIG:RelWithDebInfo>:-g1>)
# In the sanitizer builds this library is test infrastructure only (the in-process host of the
# shell's tests, compiled without sanitizers): its own modules (juce_gui_basics,
# juce_audio_processors, juce_audio_formats) compile unoptimised there, in about a third of the
# time at -O1. The modules shared with the plug-in (zorv_juce_common: the graphics the GUI tests
# draw with among them) keep the build's optimisation. A normal build whose host library serves
# only the tests and the test host (the test command's on fewer than four processors, which
# builds no benchmarks) may ask for the same (ZORV_UNOPTIMISED_HOST_JUCE): with GCC, about 80 s
# of processor time less than at -O2 (juce_gui_basics 108 s to 51 s, juce_audio_processors 52 s to
# 32 s). The plug-in compiles its own JUCE and is untouched. With the JUCE shell, juce_gui_basics
# is not among the host library's own modules: it takes the plug-in's (below).
option(ZORV_UNOPTIMISED_HOST_JUCE
  "Compile the host library's own JUCE modules unoptimised (test infrastructure; not with the benchmarks)" OFF)
if(ZORV_UNOPTIMISED_HOST_JUCE AND ZORV_BUILD_BENCH)
  message(FATAL_ERROR "ZORV_UNOPTIMISED_HOST_JUCE: the benchmarks time the host library's JUCE; build them without it")
endif()
if(ZORV_SANITIZE OR ZORV_FUZZ OR ZORV_REALTIME_SANITIZE OR ZORV_TSAN OR ZORV_UNOPTIMISED_HOST_JUCE)
  target_compile_options(zorv_juce_host PRIVATE -O0)
endif()
# With clang (the sanitizer builds' in-process host, ZORV_SHELL_HOST): JUCE 7.0.5's audio
# processor headers hold a constructor template that never compiles when instantiated
# (AudioPluginInstance from a channel layout array, passed to an AudioProcessor constructor that
# takes no such array; nothing instantiates it), and clang 21 and newer reject it where it is
# defined. Template bodies are then parsed only where they are instantiated, in JUCE's sources
# and in every source that includes its headers.
target_compile_options(zorv_juce_host PUBLIC $<$<CXX_COMPILER_ID:Clang>:-fdelayed-template-parsing>)
# This library compiles only JUCE's module sources: clang 22's warnings about them (deprecated
# standard library calls and literal operators in JUCE and the VST3 SDK) are not ours to mend.
target_compile_options(zorv_juce_host PRIVATE $<$<CXX_COMPILER_ID:Clang>:-w>)
set_target_properties(zorv_juce_host PROPERTIES
  POSITION_INDEPENDENT_CODE ON
  VISIBILITY_INLINES_HIDDEN ON
  C_VISIBILITY_PRESET hidden
  CXX_VISIBILITY_PRESET hidden)

# --- JUCE modules shared with the plug-in -------------------------------------------------------
# These modules read the same (same preprocessed text, same code generation flags) under the
# host library's configuration and under the plug-in's (JUCE's plug-in client, JucePlugin_*
# macros): the macros that differ only matter to juce_gui_basics, juce_audio_processors and the
# plug-in client, which each build compiles itself. So they are compiled once, in the object
# library zorv_juce_common (cmake/juce-common/, with the host library's macros), and both the
# host library and the plug-in (shell/CMakeLists.txt) take its objects instead of compiling
# the module sources again. The test juce_shared_objects_agree (tests/CMakeLists.txt) keeps
# the claim checked.
set(ZORV_JUCE_COMMON_SOURCES)
foreach(module juce_core juce_events juce_data_structures juce_graphics juce_gui_extra juce_audio_basics)
  list(APPEND ZORV_JUCE_COMMON_SOURCES ${JUCE_MODULES_DIR}/${module}/${module}.cpp)
endforeach()
# A source file's properties belong to the folder whose target compiles it: this leaves the
# object library (its own folder) compiling these sources.
set_source_files_properties(${ZORV_JUCE_COMMON_SOURCES} PROPERTIES HEADER_FILE_ONLY ON)
add_subdirectory(${PROJECT_SOURCE_DIR}/cmake/juce-common ${PROJECT_BINARY_DIR}/juce-common)
target_sources(zorv_juce_host PRIVATE $<TARGET_OBJECTS:zorv_juce_common>)

# With the JUCE shell, the host library takes juce_gui_basics as the plug-in compiles it
# (zorv_synth_juce_gui, shell/CMakeLists.txt says why that is sound) instead of compiling it
# again; without it (the sanitizer builds) it compiles its own.
set(ZORV_JUCE_GUI_SOURCES ${JUCE_MODULES_DIR}/juce_gui_basics/juce_gui_basics.cpp)
if(ZORV_WITH_JUCE)
  set_source_files_properties(${ZORV_JUCE_GUI_SOURCES} PROPERTIES HEADER_FILE_ONLY ON)
  target_sources(zorv_juce_host PRIVATE $<TARGET_OBJECTS:zorv_synth_juce_gui>)
endif()
# JUCE's audio processor module as the plug-in compiles it (zorv_synth_juce_processors): the
# plug-in and the test fixture plug-in take it (the host library compiles its own, with VST3
# hosting on).
set(ZORV_JUCE_PROCESSORS_SOURCES ${JUCE_MODULES_DIR}/juce_audio_processors/juce_audio_processors.cpp)

# --- VST3 plug-ins ----------------------------------------------------------------------------
# zorv_add_vst3(<target> PRODUCT_NAME <name> VERSION <x.y.z> [other juce_add_plugin arguments...]
#               [SOURCES <files...>] [MODULES <juce module targets...>])
# A VST3 instrument with our common flags. Defaults: company "Brannoway", a synth that takes
# MIDI, no editor keyboard focus and no copy step (COPY_PLUGIN_AFTER_BUILD reads HOME when
# configuring; bundles are installed by script). MODULES defaults to juce_audio_processors
# (the plug-in client is added by JUCE). The plug-in's own code gets our warnings; JUCE's
# module sources, compiled into <target>, do not.
# The bundle folder (".../VST3/<name>.vst3", may hold a generator expression) is stored in
# the target property ZORV_VST3_BUNDLE.
function(zorv_add_vst3 target)
  cmake_parse_arguments(ARG "" "" "SOURCES;MODULES" ${ARGN})
  if(NOT ARG_MODULES)
    set(ARG_MODULES juce::juce_audio_processors)
  endif()
  juce_add_plugin(${target}
    COMPANY_NAME "Brannoway"
    IS_SYNTH TRUE
    NEEDS_MIDI_INPUT TRUE
    NEEDS_MIDI_OUTPUT FALSE
    IS_MIDI_EFFECT FALSE
    EDITOR_WANTS_KEYBOARD_FOCUS FALSE
    COPY_PLUGIN_AFTER_BUILD FALSE
    FORMATS VST3
    ${ARG_UNPARSED_ARGUMENTS})
  target_sources(${target} PRIVATE ${ARG_SOURCES})
  set(own_options "-Wall;-Wextra;-Wno-unused-parameter")
  set_source_files_properties(${ARG_SOURCES} TARGET_DIRECTORY ${target} PROPERTIES COMPILE_OPTIONS "${own_options}")
  # Our sources still compile in unity batches (zorv_unity), with these options on each batch.
  set_target_properties(${target} PROPERTIES ZORV_UNITY_OPTIONS "${own_options}")
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR})
  target_compile_definitions(${target} PUBLIC ${ZORV_JUCE_COMMON_DEFINITIONS})
  target_link_libraries(${target} PRIVATE ${ARG_MODULES} PkgConfig::ZORV_JUCE_CODECS)

  get_target_property(bundle ${target}_VST3 JUCE_PLUGIN_ARTEFACT_FILE)
  set_target_properties(${target} PROPERTIES ZORV_VST3_BUNDLE "${bundle}")
endfunction()

# zorv_use_vst3_bundle(<consumer> <plugin-target> <MACRO>): <consumer> is built after the
# plug-in's bundle and sees its folder as the string macro <MACRO>.
function(zorv_use_vst3_bundle consumer plugin macro)
  get_target_property(bundle ${plugin} ZORV_VST3_BUNDLE)
  if(NOT bundle)
    message(FATAL_ERROR "${plugin} was not added with zorv_add_vst3")
  endif()
  add_dependencies(${consumer} ${plugin}_VST3)
  if(bundle MATCHES "\\$<")
    # The built bundle's folder, as JUCE names it: resolved here for the build's one
    # configuration, so the macro can name it relative to the consumer.
    get_target_property(folder ${plugin} LIBRARY_OUTPUT_DIRECTORY)
    get_target_property(product ${plugin} JUCE_PRODUCT_NAME)
    string(REPLACE "$<GENEX_EVAL:$<TARGET_PROPERTY:${plugin},LIBRARY_OUTPUT_DIRECTORY>>" "${folder}" bundle "${bundle}")
    string(REPLACE "$<TARGET_PROPERTY:${plugin},JUCE_PRODUCT_NAME>" "${product}" bundle "${bundle}")
    string(REPLACE "$<CONFIG>" "${CMAKE_BUILD_TYPE}" bundle "${bundle}")
    if(bundle MATCHES "\\$<")
      message(FATAL_ERROR "zorv_use_vst3_bundle: cannot resolve the bundle folder ${bundle}")
    endif()
  endif()
  zorv_path_definition(${consumer} ${macro} ${bundle})
endfunction()

# zorv_strip_vst3(<plugin-target>): after every link of the plug-in, a copy of its bundle at
# <binary dir>/installable/<name>.vst3 whose shared object has no debug information and no
# symbols beyond its exports; the debug information goes to <binary dir>/symbols/<name>.so.debug
# (the object's debug link names it). The plug-in is compiled once, in the build's own
# configuration (RelWithDebInfo: optimised, NDEBUG); only the copy is stripped, so JUCE is not
# compiled a second time. The target property ZORV_VST3_BUNDLE then names the copy: the bundle
# tests run on the bundle that gets installed. ZORV_VST3_BUILT_BUNDLE keeps the built one,
# ZORV_VST3_SYMBOLS names the symbols file.
function(zorv_strip_vst3 plugin)
  get_target_property(bundle ${plugin} ZORV_VST3_BUNDLE)
  get_filename_component(name "${bundle}" NAME_WE)
  set(out "${CMAKE_CURRENT_BINARY_DIR}/installable/${name}.vst3")
  set(symbols "${CMAKE_CURRENT_BINARY_DIR}/symbols/${name}.so.debug")
  add_custom_command(TARGET ${plugin}_VST3 POST_BUILD
    COMMAND ${CMAKE_COMMAND} "-DBUNDLE=${bundle}" "-DOUT=${out}" "-DSYMBOLS=${symbols}"
            "-DOBJCOPY=${CMAKE_OBJCOPY}" -P "${PROJECT_SOURCE_DIR}/cmake/ZorvStripBundle.cmake"
    COMMENT "Stripping a copy of ${name}.vst3 (symbols in ${symbols})"
    VERBATIM)
  set_target_properties(${plugin} PROPERTIES ZORV_VST3_BUNDLE "${out}" ZORV_VST3_BUILT_BUNDLE "${bundle}"
                                             ZORV_VST3_SYMBOLS "${symbols}")
endfunction()
