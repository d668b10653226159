include(${CMAKE_CURRENT_LIST_DIR}/ZorvReachedSources.cmake)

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
  zorv_library_pch(${name} SHARED)
  zorv_unity(${name})
endfunction()

# zorv_unity(<target> [BATCH <n>] [UNIQUE_ID <macro>]): the target's C++ sources compile in
# batches of <n> files (default ZORV_UNITY_BATCH), one translation unit a batch (a unity build):
# our own headers and the common headers then cost once a batch instead of once a file, which
# cut a library's compile time to about a third. Names local to a file (anonymous namespaces,
# file-level aliases) must therefore be unique within their target: any two files may meet in one
# batch as files come and go. With UNIQUE_ID, <macro> is defined anew before each file of a batch
# (the test files name their namespace with it). Batch 0 puts all of a target's sources into one
# unit (to check that no two of its files clash); 1 compiles file by file.
#
# The batches are our own generated files (<build>/unity/<target>/), not CMake's unity build:
# they include the sources by their path below the project folder, so the same commit makes the
# same batch files in any build folder and the compiler cache serves a clone in another folder
# (CMake's batches name every source by its absolute path). A source with compile settings of its
# own (per-file definitions, options, include folders, no common headers) or outside the project
# compiles alone. The batches are written when the configuration is complete (zorv_finish_target),
# after every folder has set its sources' properties.
#
# The sanitizer builds batch 16 files, the normal build 8: under the sanitizers' instrumentation a
# batch of 16 of the DSP library's files compiled in about four fifths of the time of its two
# halves (its first 64 files under AddressSanitizer: 39 against 49 processor-seconds; the small
# engine libraries and the framework, 13 batches against 23, took the same), and the whole
# ThreadSanitizer build (GCC, precompiled headers) on two processors with the compiler cache off
# took 215 s against 258. The normal build defaults to 8, the batches its benchmarks' figures
# were measured on; scripts/test.sh asks for 16 where it builds no benchmarks (fewer than four
# processors), where GCC then compiled the libraries' batches in 913 processor-seconds against 1,024.
if(ZORV_SANITIZE OR ZORV_FUZZ OR ZORV_REALTIME_SANITIZE OR ZORV_TSAN)
  set(zorv_unity_batch_default 16)
else()
  set(zorv_unity_batch_default 8)
endif()
set(ZORV_UNITY_BATCH ${zorv_unity_batch_default} CACHE STRING
  "Files per unity batch (0: one batch a target, 1: no unity build)")
function(zorv_unity target)
  cmake_parse_arguments(arg "" "BATCH;UNIQUE_ID" "" ${ARGN})
  if(NOT DEFINED arg_BATCH)
    set(arg_BATCH ${ZORV_UNITY_BATCH})
  endif()
  set_target_properties(${target} PROPERTIES ZORV_UNITY_BATCH "${arg_BATCH}" ZORV_UNITY_ID "${arg_UNIQUE_ID}")
  zorv_finish_later(${target})
endfunction()

# zorv_common_headers(<target> <header>...): headers (<...> names) that nearly every source of the
# target includes, put in front of each of its C++ sources. With ZORV_PRECOMPILE_HEADERS (the
# default) they are compiled once per target as a precompiled header; otherwise they are included
# as text from one generated header (<build>/common-headers/<target>.h).
#
# With clang, the sources do not take CMake's options for the header (-include-pch with absolute
# paths, which the compiler cache would hash as they are) but an -include of CMake's header by its
# path relative to the build folder, and clang reads the .pch beside it: the option then reads the
# same in every build folder, and the header is made outside the cache with a sum of its inputs
# that the cache hashes instead (cmake/ccache-clang.sh), so objects are still served to a clone in
# another folder (zorv_clang_pch_as_include). Under the sanitizers' instrumentation the
# precompiled header saved about 3 s of every unit's 9 to 60 (the AddressSanitizer build, compiled
# cold on twelve processors: 3,667 processor-seconds with the headers as text, 3,001 with them
# precompiled).
option(ZORV_PRECOMPILE_HEADERS "Precompile the common headers of each target (else include them as text)" ON)
#
# A precompiled header pays only where enough units read it: GCC took 5 s (the standard library,
# JSON and fmt) to 28 s (with JUCE's GUI or audio processor headers) of processor time to compile
# one, where a unit reading the same headers as text took 1 to 6 s more than with it. A target
# whose precompiled header fewer than ZORV_PCH_MIN_UNITS of its units would read (and that no
# other target takes, zorv_common_headers_of) includes its common headers as text instead
# (decided in zorv_finish_target, once its unity batches are known).
set(ZORV_PCH_MIN_UNITS 8 CACHE STRING "Fewest units that read a target's precompiled header (else the headers as text)")
function(zorv_common_headers target)
  if(ZORV_PRECOMPILE_HEADERS)
    # C++ only: CMake would otherwise make one for C too, where these headers do not compile.
    list(TRANSFORM ARGN REPLACE "^(<.*)>$" "$<$<COMPILE_LANGUAGE:CXX>:\\1$<ANGLE-R>>" OUTPUT_VARIABLE headers)
    target_precompile_headers(${target} PRIVATE ${headers})
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_LAUNCHER)
      target_compile_options(${target} PRIVATE -fpch-preprocess)
    endif()
    set_property(TARGET ${target} APPEND PROPERTY ZORV_PCH_HEADERS ${ARGN})
    zorv_finish_later(${target})
  else()
    set_property(TARGET ${target} APPEND PROPERTY ZORV_COMMON_HEADERS ${ARGN})
    zorv_finish_later(${target})
  endif()
endfunction()

# zorv_common_headers_of(<target> <other> <header>...): as zorv_common_headers, for a target whose
# common headers, macros and code generation flags are those of <other> (macros no header reads
# aside): with precompiled headers it takes <other>'s instead of compiling the same one again.
function(zorv_common_headers_of target other)
  if(ZORV_PRECOMPILE_HEADERS)
    set_target_properties(${target} PROPERTIES PRECOMPILE_HEADERS_REUSE_FROM ${other})
    set_target_properties(${other} PROPERTIES ZORV_PCH_TAKEN ON)
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_LAUNCHER)
      target_compile_options(${target} PRIVATE -fpch-preprocess)
    endif()
  else()
    zorv_common_headers(${target} ${ARGN})
  endif()
endfunction()

function(zorv_finish_later target)
  get_target_property(scheduled ${target} ZORV_FINISH_SCHEDULED)
  if(NOT scheduled)
    set_target_properties(${target} PROPERTIES ZORV_FINISH_SCHEDULED ON)
    cmake_language(EVAL CODE
      "cmake_language(DEFER DIRECTORY [[${PROJECT_SOURCE_DIR}]] CALL zorv_finish_target [[${target}]])")
  endif()
endfunction()

# zorv_write_batches(<list-var> <definitions-var>): part of zorv_finish_target (a macro: it adds
# to that function's units, index and number). The sources named in <list-var> (relative to the
# project folder) written into unity batches of ${batch} files; each batch gets the definitions
# in <definitions-var> (none where it is unset).
macro(zorv_write_batches list_var definitions_var)
  set(zorv_batch_members ${${list_var}})
  list(SORT zorv_batch_members)
  list(LENGTH zorv_batch_members zorv_batch_count)
  set(zorv_batch_size ${batch})
  if(batch EQUAL 0)
    set(zorv_batch_size ${zorv_batch_count})
  endif()
  set(zorv_batch_index 0)
  set(text)
  foreach(member IN LISTS zorv_batch_members)
    if(unique_id)
      string(APPEND text "#undef ${unique_id}\n#define ${unique_id} zorv_unit_${index}\n")
    endif()
    string(APPEND text "#include \"${member}\"\n")
    math(EXPR index "${index} + 1")
    math(EXPR zorv_batch_index "${zorv_batch_index} + 1")
    math(EXPR in_batch "${zorv_batch_index} % ${zorv_batch_size}")
    if(in_batch EQUAL 0 OR zorv_batch_index EQUAL zorv_batch_count)
      set(unit "${PROJECT_BINARY_DIR}/unity/${target}/unit_${number}.cpp")
      file(CONFIGURE OUTPUT "${unit}" CONTENT "// Generated: sources of ${target} compiled as one unit.\n${text}" @ONLY)
      if(unity_options)
        set_property(SOURCE "${unit}" TARGET_DIRECTORY ${target} PROPERTY COMPILE_OPTIONS "${unity_options}")
      endif()
      if(NOT "${${definitions_var}}" STREQUAL "")
        set_property(SOURCE "${unit}" TARGET_DIRECTORY ${target} PROPERTY COMPILE_DEFINITIONS "${${definitions_var}}")
      endif()
      list(APPEND units "${unit}")
      math(EXPR number "${number} + 1")
      set(text)
    endif()
  endforeach()
endmacro()

# Writes the target's unity batches and its common-headers file (see zorv_unity and
# zorv_common_headers) once the whole configuration has been read.
function(zorv_finish_target target)
  # A program that keeps only the library sources it reaches narrows the libraries first
  # (cmake/ZorvReachedSources.cmake), before any batch is written.
  zorv_apply_reached_sources()
  get_target_property(batch ${target} ZORV_UNITY_BATCH)
  get_target_property(unique_id ${target} ZORV_UNITY_ID)
  get_target_property(common ${target} ZORV_COMMON_HEADERS)
  get_target_property(sources ${target} SOURCES)
  get_target_property(target_dir ${target} SOURCE_DIR)
  get_target_property(unity_options ${target} ZORV_UNITY_OPTIONS)
  if(NOT batch AND NOT batch STREQUAL "0")
    set(batch 1)
  endif()

  set(alone)
  set(members)
  # Sources whose only setting of their own is a set of definitions, by that set: each set's
  # files compile in batches of their own that carry it (see below).
  set(defined_groups)
  foreach(source IN LISTS sources)
    # Objects of another target ($<TARGET_OBJECTS:...>) stay as they are.
    if(source MATCHES "^\\$<")
      list(APPEND alone "${source}")
      continue()
    endif()
    if(NOT IS_ABSOLUTE "${source}")
      set(source "${target_dir}/${source}")
    endif()
    set(own_settings OFF)
    foreach(property COMPILE_OPTIONS COMPILE_FLAGS INCLUDE_DIRECTORIES
                     SKIP_PRECOMPILE_HEADERS SKIP_UNITY_BUILD_INCLUSION HEADER_FILE_ONLY GENERATED)
      get_source_file_property(value "${source}" TARGET_DIRECTORY ${target} ${property})
      # Options every batched source of the target shares (ZORV_UNITY_OPTIONS) go to the batches.
      if(property STREQUAL "COMPILE_OPTIONS" AND unity_options AND "${value}" STREQUAL "${unity_options}")
        set(value)
      endif()
      if(value)
        set(own_settings ON)
      endif()
    endforeach()
    get_source_file_property(definitions "${source}" TARGET_DIRECTORY ${target} COMPILE_DEFINITIONS)
    if(NOT definitions)
      set(definitions)
    endif()
    file(RELATIVE_PATH relative "${PROJECT_SOURCE_DIR}" "${source}")
    if(batch EQUAL 1 OR own_settings OR NOT source MATCHES "\\.cpp$" OR relative MATCHES "^\\.\\./")
      list(APPEND alone "${source}")
    elseif(definitions)
      # Files with the same definitions (the test files that name a built file or folder,
      # zorv_path_definition) are batched together: compiled one by one they took about three
      # times as long.
      string(SHA1 key "${definitions}")
      if(NOT key IN_LIST defined_groups)
        list(APPEND defined_groups ${key})
        set(group_definitions_${key} "${definitions}")
        set(group_members_${key})
      endif()
      list(APPEND group_members_${key} "${relative}")
    else()
      list(APPEND members "${relative}")
    endif()
  endforeach()

  set(units)
  set(index 0)
  set(number 0)
  if(members)
    zorv_write_batches(members zorv_no_definitions)
  endif()
  foreach(key IN LISTS defined_groups)
    zorv_write_batches(group_members_${key} group_definitions_${key})
  endforeach()
  if(units)
    set_property(TARGET ${target} PROPERTY SOURCES ${alone} ${units})
    set_property(TARGET ${target} APPEND PROPERTY INCLUDE_DIRECTORIES "${PROJECT_SOURCE_DIR}")
  endif()

  zorv_drop_small_pch(${target} "${alone}" "${units}")
  zorv_clang_pch_as_include(${target} "${alone}" "${units}")
  get_target_property(common ${target} ZORV_COMMON_HEADERS)
  if(common)
    set(text "// Generated: the common headers of ${target}.\n#pragma once\n#pragma GCC system_header\n")
    foreach(header IN LISTS common)
      string(APPEND text "#include ${header}\n")
    endforeach()
    set(file "${PROJECT_BINARY_DIR}/common-headers/${target}.h")
    file(CONFIGURE OUTPUT "${file}" CONTENT "${text}" @ONLY)
    # Named relative to the build folder, where the compiler runs (it looks for -include files
    # there first): the option then reads the same in every build folder. One joined word, so
    # that no merging of repeated options can part it from its file.
    file(RELATIVE_PATH relative_file "${PROJECT_BINARY_DIR}" "${file}")
    foreach(source IN LISTS alone units)
      get_source_file_property(skip "${source}" TARGET_DIRECTORY ${target} SKIP_PRECOMPILE_HEADERS)
      if(source MATCHES "\\.cpp$" AND NOT skip)
        set_property(SOURCE "${source}" TARGET_DIRECTORY ${target} APPEND PROPERTY COMPILE_OPTIONS
          "-include${relative_file}")
      endif()
    endforeach()
  endif()
endfunction()

# zorv_clang_pch_as_include(<target> <alone sources> <units>): with clang, the target's sources
# that read its precompiled header (its own or the one it takes, zorv_common_headers_of) read it
# through "-include<header>", the header named relative to the build folder, and wait for the
# .pch beside it; see zorv_common_headers. Sources that skip the header keep skipping it.
function(zorv_clang_pch_as_include target alone units)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    return()
  endif()
  get_target_property(owner ${target} PRECOMPILE_HEADERS_REUSE_FROM)
  if(NOT owner)
    get_target_property(headers ${target} PRECOMPILE_HEADERS)
    if(NOT headers)
      return()
    endif()
    set(owner ${target})
  endif()
  get_target_property(owner_dir ${owner} BINARY_DIR)
  set(header "${owner_dir}/CMakeFiles/${owner}.dir/cmake_pch.hxx")
  file(RELATIVE_PATH relative "${PROJECT_BINARY_DIR}" "${header}")
  foreach(source IN LISTS alone units)
    get_source_file_property(skip "${source}" TARGET_DIRECTORY ${target} SKIP_PRECOMPILE_HEADERS)
    if(source MATCHES "\\.cpp$" AND NOT skip)
      set_property(SOURCE "${source}" TARGET_DIRECTORY ${target} PROPERTY SKIP_PRECOMPILE_HEADERS ON)
      set_property(SOURCE "${source}" TARGET_DIRECTORY ${target} APPEND PROPERTY COMPILE_OPTIONS
        "-include${relative}")
      set_property(SOURCE "${source}" TARGET_DIRECTORY ${target} APPEND PROPERTY OBJECT_DEPENDS "${header}.pch")
    endif()
  endforeach()
  if(owner STREQUAL target)
    # CMake makes the header only for a target with a source that takes it its own way: an
    # empty one (its object is empty; it is the one object served to no other folder).
    set(user "${PROJECT_BINARY_DIR}/common-headers/${target}-pch-user.cpp")
    file(CONFIGURE OUTPUT "${user}" CONTENT "// Generated: makes CMake compile the precompiled header of ${target}.\n")
    set_property(TARGET ${target} APPEND PROPERTY SOURCES "${user}")
    # The compiler cache needs clang's header without its time of making.
    set_property(TARGET ${target} APPEND PROPERTY COMPILE_OPTIONS "SHELL:-Xclang -fno-pch-timestamp")
  endif()
endfunction()

# zorv_drop_small_pch(<target> <alone sources> <units>): see zorv_common_headers; the headers then
# become the target's text common headers.
function(zorv_drop_small_pch target alone units)
  get_target_property(headers ${target} ZORV_PCH_HEADERS)
  get_target_property(taken ${target} ZORV_PCH_TAKEN)
  if(NOT headers OR taken)
    return()
  endif()
  set(readers 0)
  foreach(source IN LISTS alone units)
    get_source_file_property(skip "${source}" TARGET_DIRECTORY ${target} SKIP_PRECOMPILE_HEADERS)
    if(source MATCHES "\\.cpp$" AND NOT skip)
      math(EXPR readers "${readers} + 1")
    endif()
  endforeach()
  if(readers LESS ZORV_PCH_MIN_UNITS)
    set_property(TARGET ${target} PROPERTY PRECOMPILE_HEADERS "")
    set_property(TARGET ${target} APPEND PROPERTY ZORV_COMMON_HEADERS ${headers})
  endif()
endfunction()

# zorv_library_pch(<target> [SHARED] [<header>...]): the standard and third-party headers nearly every
# library source includes (and the given ones, such as JUCE's graphics for the GUI libraries) as
# the target's common headers (zorv_common_headers). Parsing them was most of a library file's
# compile time (about three quarters of a typical module file).
set(ZORV_LIBRARY_PCH <picojson.h> <fmt/format.h> <algorithm> <array> <atomic> <chrono> <cmath> <cstdint>
  <cstring> <functional> <map> <memory> <mutex> <optional> <string> <string_view> <unordered_map> <utility>
  <vector>)
#
# With SHARED, the target takes the precompiled header of the first target that asked for the
# same headers with SHARED (zorv_common_headers_of) instead of compiling its own: for libraries
# whose macros and code generation flags are the same (the plain libraries of zorv_library, the
# GUI libraries). Each such header took 5 to 15 s of processor time to compile, for a library of
# two to seven unity batches. A macro or flag that parts them later fails the build (GCC refuses
# an unfit precompiled header, -Winvalid-pch, and warnings are errors), it never goes unseen.
function(zorv_library_pch target)
  cmake_parse_arguments(arg "SHARED" "" "" ${ARGN})
  set(headers ${ZORV_LIBRARY_PCH} ${arg_UNPARSED_ARGUMENTS})
  set(owner)
  if(arg_SHARED)
    string(MD5 key "${headers}")
    get_property(owner GLOBAL PROPERTY ZORV_SHARED_PCH_${key})
    if(NOT owner)
      set_property(GLOBAL PROPERTY ZORV_SHARED_PCH_${key} ${target})
    endif()
  endif()
  if(owner)
    zorv_common_headers_of(${target} ${owner} ${headers})
  else()
    zorv_common_headers(${target} ${headers})
  endif()
  target_link_libraries(${target} PRIVATE zorv_picojson fmt::fmt)
endfunction()

# zorv_path_definition(<target> <macro> <path> [SOURCES <source>...]): <macro> names <path> (a
# file or folder of the source or build tree) in the code of the executable <target> (or only in
# the given sources), as an std::string made at run time from the path relative to the
# executable's folder (tests/support/ExecutablePath.h, which the code using it includes). The
# definition is then the same in every build folder at the same place in a clone, so the compiler
# cache serves the objects that use it across clones.
function(zorv_path_definition target macro path)
  cmake_parse_arguments(arg "" "" "SOURCES" ${ARGN})
  get_target_property(folder ${target} RUNTIME_OUTPUT_DIRECTORY)
  if(NOT folder)
    get_target_property(folder ${target} BINARY_DIR)
  endif()
  file(RELATIVE_PATH relative "${folder}" "${path}")
  if(relative STREQUAL "")
    set(relative ".")
  endif()
  set(definition "${macro}=::zorv::test::besideExecutable(\"${relative}\")")
  if(arg_SOURCES)
    set_property(SOURCE ${arg_SOURCES} TARGET_DIRECTORY ${target} APPEND PROPERTY COMPILE_DEFINITIONS "${definition}")
  else()
    target_compile_definitions(${target} PRIVATE "${definition}")
  endif()
endfunction()

# zorv_add_suite_tests(<target> [TIMEOUT <s>] [HEAVY <regex>] [PROPERTIES <name> <value>...]): ctest
# tests that run whole GoogleTest suites of the program <target> in one process, found when ctest
# runs (cmake/ZorvSuiteTests.cmake): a heavy or large suite alone ("<Suite>.*"), light ones in
# batches ("A.*:B.*"; `ctest -R Suite` selects either); TIMEOUT is for one such process (default
# 1800 s); suites whose name matches HEAVY run alone and start first.
function(zorv_add_suite_tests target)
  cmake_parse_arguments(arg "" "TIMEOUT;HEAVY" "PROPERTIES" ${ARGN})
  if(NOT arg_TIMEOUT)
    set(arg_TIMEOUT 1800)
  endif()
  set(properties)
  foreach(item IN LISTS arg_PROPERTIES)
    string(APPEND properties " [==[${item}]==]")
  endforeach()
  set(file "${CMAKE_CURRENT_BINARY_DIR}/${target}_suites.cmake")
  file(GENERATE OUTPUT "${file}" CONTENT
    "include([==[${PROJECT_SOURCE_DIR}/cmake/ZorvSuiteTests.cmake]==])\nzorv_suite_tests([==[$<TARGET_FILE:${target}>]==] ${arg_TIMEOUT} [==[${arg_HEAVY}]==]${properties})\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${file}")
endfunction()
