# JUCE for the GUI toolkit (framework/gui/toolkit), which draws with juce::Graphics on software
# images and shows a frame as a juce::Component.
#
# - zorv_juce_gui: what the toolkit library and its tests link. With the JUCE shell
#   (ZORV_WITH_JUCE=ON) or its in-process host alone (ZORV_SHELL_HOST) it is the shared host
#   library zorv_juce_host, so a test program holds one JUCE. Without either it is a static
#   library of the five JUCE modules the toolkit needs, compiled once with the same settings:
#   the toolkit's logic and drawing run under AddressSanitizer/UndefinedBehaviorSanitizer with
#   real JUCE graphics, not with a stand-in (JUCE's own code is not instrumented, like
#   everywhere else).
# - zorv_gui_library(<target>): settings of the GUI libraries (the toolkit, the GUI framework,
#   the engine's editor).
#
# The plug-in links the GUI libraries' archives (shell/CMakeLists.txt) but never zorv_juce_gui:
# their objects are compiled against the shared host JUCE's headers and macros, and the bundle
# resolves them against its own JUCE, compiled with JUCE's plug-in client. That is sound because
# every GUI source reads the same (same preprocessed text, same code generation flags) under
# both configurations: the macros that differ (JUCE_STANDALONE_APPLICATION, JUCE_PLUGINHOST_VST3,
# JUCE_MODULE_AVAILABLE_juce_audio_formats, JUCE_SHARED_CODE, JucePlugin_*) change nothing in
# the headers these sources include. The test juce_shared_objects_agree (tests/CMakeLists.txt)
# checks it on representative sources; a GUI source that starts to depend on one of those
# macros must be compiled into the plug-in itself again.
#
# In the JUCE shell's build the GUI libraries compile with hidden visibility, like the plug-in's
# own code (the bundle exports its VST3 entry points only, whatever the objects' visibility).
function(zorv_gui_library target)
  if(ZORV_WITH_JUCE)
    set_target_properties(${target} PROPERTIES
      C_VISIBILITY_PRESET hidden
      CXX_VISIBILITY_PRESET hidden
      VISIBILITY_INLINES_HIDDEN ON)
  endif()
endfunction()

if(ZORV_WITH_JUCE OR ZORV_SHELL_HOST)
  add_library(zorv_juce_gui INTERFACE)
  target_link_libraries(zorv_juce_gui INTERFACE zorv_juce_host)
  return()
endif()
find_package(JUCE 7.0.5 CONFIG REQUIRED)
add_library(zorv_juce_gui STATIC)
target_link_libraries(zorv_juce_gui
  PRIVATE
    juce::juce_core
    juce::juce_events
    juce::juce_data_structures
    juce::juce_graphics
    juce::juce_gui_basics
  PUBLIC
    juce::pkgconfig_JUCE_IMG_LINUX_DEPS
    Threads::Threads
    ${CMAKE_DL_LIBS})
target_compile_definitions(zorv_juce_gui PUBLIC
  JUCE_WEB_BROWSER=0
  JUCE_USE_CURL=0
  JUCE_DISPLAY_SPLASH_SCREEN=0
  JUCE_STANDALONE_APPLICATION=1
  JUCE_MODAL_LOOPS_PERMITTED=1)
# Consumers see the same headers and module macros, never the module sources again; JUCE's
# headers are SYSTEM includes so they stay out of our warnings.
target_compile_definitions(zorv_juce_gui INTERFACE
  $<TARGET_PROPERTY:zorv_juce_gui,COMPILE_DEFINITIONS>)
target_include_directories(zorv_juce_gui SYSTEM INTERFACE
  $<TARGET_PROPERTY:zorv_juce_gui,INCLUDE_DIRECTORIES>)
set_target_properties(zorv_juce_gui PROPERTIES
  POSITION_INDEPENDENT_CODE ON
  VISIBILITY_INLINES_HIDDEN ON
  C_VISIBILITY_PRESET hidden
  CXX_VISIBILITY_PRESET hidden)
