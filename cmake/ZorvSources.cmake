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
endfunction()
