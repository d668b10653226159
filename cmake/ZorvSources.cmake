# zorv_collect_sources(<out-var> <folder>...): every .cpp/.c below the folders.
function(zorv_collect_sources out)
  set(result)
  foreach(dir IN LISTS ARGN)
    file(GLOB_RECURSE found CONFIGURE_DEPENDS
      ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*.cpp
      ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*.c)
    list(APPEND result ${found})
  endforeach()
  set(${out} ${result} PARENT_SCOPE)
endfunction()

# zorv_library(<name> <folders>...): a static library of our own code.
function(zorv_library name)
  zorv_collect_sources(srcs ${ARGN})
  if(NOT srcs)
    # A library with no sources yet still exists so others can link it.
    set(srcs ${PROJECT_SOURCE_DIR}/cmake/empty.cpp)
  endif()
  add_library(${name} STATIC ${srcs})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE zorv_warnings PUBLIC zorv_sanitize)
  zorv_library_pch(${name})
endfunction()

# zorv_library_pch(<target> [<header>...]): the standard and third-party headers nearly every
# library source includes (and the given ones, such as JUCE's graphics for the GUI libraries),
# compiled once per library and included into each of its files. Parsing them was most of a
# library file's compile time (about three quarters of a typical module file).
set(ZORV_LIBRARY_PCH <picojson.h> <fmt/format.h> <algorithm> <array> <atomic> <chrono> <cmath> <cstdint>
  <cstring> <functional> <map> <memory> <mutex> <optional> <string> <string_view> <unordered_map> <utility>
  <vector>)
function(zorv_library_pch target)
  # C++ only: CMake would otherwise make one for C too, where these headers do not compile.
  set(all ${ZORV_LIBRARY_PCH} ${ARGN})
  list(TRANSFORM all REPLACE "^(<.*)>$" "$<$<COMPILE_LANGUAGE:CXX>:\\1$<ANGLE-R>>"
       OUTPUT_VARIABLE headers)
  target_precompile_headers(${target} PRIVATE ${headers})
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_LAUNCHER)
    target_compile_options(${target} PRIVATE -fpch-preprocess)
  endif()
  target_link_libraries(${target} PRIVATE zorv_picojson fmt::fmt)
endfunction()
