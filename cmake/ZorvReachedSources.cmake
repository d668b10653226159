# zorv_keep_reached_sources(<program> LIBRARIES <library>... [ROOTS <target>...]
#                           [BUILT_TYPES <header> <qualified class>...]): the libraries keep only
# the sources that <program> can reach, so that a program which uses a small part of them (the
# ThreadSanitizer build's concurrency program) does not compile the rest. Reached are the
# sources of <program> and of the ROOTS targets (its support libraries), the headers they include
# (quoted #include lines, through each other) and every library source that implements a reached
# header, whose includes are followed in turn; cmake/reached_sources.py walks them and says what
# a source implements (its header of the same name, the headers of the classes whose members it
# defines and those that declare the free functions it defines). The walk runs once the whole
# configuration has been read (from the first zorv_finish_target, before any unity batch is
# written), and every file it reads becomes a dependency of the configuration, so an include
# added or removed later takes effect in the next build. A library left with nothing compiles
# cmake/empty.cpp. Needs Python 3 (scripts/setup.sh installs it).
#
# The registries name every type they create (the library's module factory families, the
# engine's creators table: any library source that instantiates createFactoryModule or
# creatorLine). Their includes are not followed; they are compiled with ZORV_BUILT_TYPES, the
# qualified classes of BUILT_TYPES, so that their creators construct only those types and stop
# the program for the others (dsp/core/base/BuiltTypes.h). BUILT_TYPES are the types the
# program's tests create by name, each with its header, which is reached like a source of the
# program. A header that is gone, or that no longer declares its class, fails the configuration.
#
# Whatever the walk misses shows as an undefined reference when the program links, never as
# code left out silently: the libraries register nothing through static constructors (their
# registries are explicit calls), so each source is needed only where a symbol of it is.
function(zorv_keep_reached_sources program)
  cmake_parse_arguments(arg "" "" "LIBRARIES;ROOTS;BUILT_TYPES" ${ARGN})
  set(headers)
  set(types)
  list(LENGTH arg_BUILT_TYPES count)
  math(EXPR odd "${count} % 2")
  if(odd)
    message(FATAL_ERROR "zorv_keep_reached_sources: BUILT_TYPES takes pairs of a header and its class")
  endif()
  while(arg_BUILT_TYPES)
    list(POP_FRONT arg_BUILT_TYPES header type)
    string(REGEX REPLACE "^.*::" "" plain "${type}")
    set(file "${PROJECT_SOURCE_DIR}/${header}")
    if(NOT EXISTS "${file}")
      message(FATAL_ERROR "zorv_keep_reached_sources: the header ${header} of ${type} does not exist")
    endif()
    file(STRINGS "${file}" declared REGEX "(class|struct)[ \t]+${plain}([ \t:{]|$)")
    if(NOT declared)
      message(FATAL_ERROR "zorv_keep_reached_sources: ${header} does not declare ${plain} (${type})")
    endif()
    list(APPEND headers "${header}")
    list(APPEND types "${type}")
  endwhile()
  set_property(GLOBAL PROPERTY ZORV_REACHED_PROGRAM "${program}")
  set_property(GLOBAL PROPERTY ZORV_REACHED_LIBRARIES "${arg_LIBRARIES}")
  set_property(GLOBAL PROPERTY ZORV_REACHED_ROOTS "${arg_ROOTS}")
  set_property(GLOBAL PROPERTY ZORV_REACHED_HEADERS "${headers}")
  set_property(GLOBAL PROPERTY ZORV_REACHED_TYPES "${types}")
endfunction()

# The sources of <target> as paths relative to the project folder (objects of other targets and
# files outside the project left out).
function(zorv_reached_target_sources target out)
  get_target_property(sources ${target} SOURCES)
  get_target_property(folder ${target} SOURCE_DIR)
  set(result)
  foreach(source IN LISTS sources)
    if(source MATCHES "^\\$<")
      continue()
    endif()
    if(NOT IS_ABSOLUTE "${source}")
      set(source "${folder}/${source}")
    endif()
    file(RELATIVE_PATH relative "${PROJECT_SOURCE_DIR}" "${source}")
    if(NOT relative MATCHES "^\\.\\./")
      list(APPEND result "${relative}")
    endif()
  endforeach()
  set(${out} ${result} PARENT_SCOPE)
endfunction()

# The walk of zorv_keep_reached_sources, once (called by zorv_finish_target): the rules of what a
# source implements are cmake/reached_sources.py's.
function(zorv_apply_reached_sources)
  get_property(program GLOBAL PROPERTY ZORV_REACHED_PROGRAM)
  get_property(done GLOBAL PROPERTY ZORV_REACHED_DONE)
  if(NOT program OR done)
    return()
  endif()
  set_property(GLOBAL PROPERTY ZORV_REACHED_DONE ON)
  get_property(libraries GLOBAL PROPERTY ZORV_REACHED_LIBRARIES)
  get_property(roots GLOBAL PROPERTY ZORV_REACHED_ROOTS)
  get_property(headers GLOBAL PROPERTY ZORV_REACHED_HEADERS)
  get_property(types GLOBAL PROPERTY ZORV_REACHED_TYPES)

  set(request)
  foreach(header IN LISTS headers)
    string(APPEND request "root ${header}\n")
  endforeach()
  foreach(target IN ITEMS ${program} ${roots})
    zorv_reached_target_sources(${target} sources)
    foreach(source IN LISTS sources)
      string(APPEND request "root ${source}\n")
    endforeach()
  endforeach()
  foreach(library IN LISTS libraries)
    zorv_reached_target_sources(${library} sources_${library})
    foreach(source IN LISTS sources_${library})
      string(APPEND request "library ${library} ${source}\n")
    endforeach()
  endforeach()
  set(folder "${PROJECT_BINARY_DIR}/reached/${program}")
  file(WRITE "${folder}/request.txt" "${request}")
  find_package(Python3 REQUIRED COMPONENTS Interpreter)
  execute_process(COMMAND ${Python3_EXECUTABLE} "${PROJECT_SOURCE_DIR}/cmake/reached_sources.py"
      "${PROJECT_SOURCE_DIR}" "${folder}/request.txt" "${folder}/answer.txt"
    RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "cmake/reached_sources.py failed for ${program}")
  endif()
  file(STRINGS "${folder}/answer.txt" answer)
  set(read)
  foreach(line IN LISTS answer)
    if(line MATCHES "^(reached|registry|read) (.*)$")
      string(MAKE_C_IDENTIFIER "${CMAKE_MATCH_2}" id)
      set(${CMAKE_MATCH_1}_${id} ON)
      if(CMAKE_MATCH_1 STREQUAL "read")
        list(APPEND read "${PROJECT_SOURCE_DIR}/${CMAKE_MATCH_2}")
      endif()
    endif()
  endforeach()
  # An include added or removed anywhere the walk read takes effect in the next build.
  set_property(DIRECTORY "${PROJECT_SOURCE_DIR}" APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
    ${read} "${PROJECT_SOURCE_DIR}/cmake/reached_sources.py")

  list(JOIN types " " built)
  foreach(library IN LISTS libraries)
    set(kept)
    foreach(source IN LISTS sources_${library})
      string(MAKE_C_IDENTIFIER "${source}" id)
      if(reached_${id})
        list(APPEND kept "${PROJECT_SOURCE_DIR}/${source}")
        if(registry_${id})
          set_property(SOURCE "${PROJECT_SOURCE_DIR}/${source}" TARGET_DIRECTORY ${library} APPEND PROPERTY
            COMPILE_DEFINITIONS "ZORV_BUILT_TYPES=\"${built}\"")
        endif()
      endif()
    endforeach()
    if(NOT kept)
      set(kept "${PROJECT_SOURCE_DIR}/cmake/empty.cpp")
    endif()
    list(LENGTH sources_${library} all)
    list(LENGTH kept compiled)
    message(STATUS "${library}: ${compiled} of ${all} sources reached by ${program}")
    set_property(TARGET ${library} PROPERTY SOURCES ${kept})
  endforeach()
endfunction()
