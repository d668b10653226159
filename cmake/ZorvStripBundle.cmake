# cmake -DBUNDLE=<built .vst3 folder> -DOUT=<stripped .vst3 folder> -DSYMBOLS=<debug file>
#       -DOBJCOPY=<objcopy> -P ZorvStripBundle.cmake
#
# Makes the installable form of a VST3 bundle: a copy of BUNDLE at OUT whose shared object
# carries no debug information and no symbols beyond what it exports. The debug information is
# kept in SYMBOLS (for crash reports: gdb reads it with "symbol-file", or finds it through the
# object's debug link when it lies beside the object or under a debug-file directory). The copy
# is assembled beside OUT and moved into place, so OUT is always a whole bundle.
foreach(var BUNDLE OUT SYMBOLS OBJCOPY)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "ZorvStripBundle: ${var} is not set")
  endif()
endforeach()

get_filename_component(out_parent "${OUT}" DIRECTORY)
get_filename_component(out_name "${OUT}" NAME)
set(staging "${out_parent}/.${out_name}.part")
file(REMOVE_RECURSE "${staging}")
file(MAKE_DIRECTORY "${out_parent}")
file(COPY "${BUNDLE}/" DESTINATION "${staging}")

file(GLOB objects "${staging}/Contents/*-linux/*.so")
list(LENGTH objects count)
if(NOT count EQUAL 1)
  message(FATAL_ERROR "ZorvStripBundle: expected one shared object in ${BUNDLE}, found ${count}")
endif()
list(GET objects 0 object)

get_filename_component(symbols_dir "${SYMBOLS}" DIRECTORY)
file(MAKE_DIRECTORY "${symbols_dir}")
execute_process(COMMAND "${OBJCOPY}" --only-keep-debug "${object}" "${SYMBOLS}" COMMAND_ERROR_IS_FATAL ANY)
execute_process(COMMAND "${OBJCOPY}" --strip-debug --strip-unneeded "--add-gnu-debuglink=${SYMBOLS}" "${object}"
                COMMAND_ERROR_IS_FATAL ANY)

file(REMOVE_RECURSE "${OUT}")
file(RENAME "${staging}" "${OUT}")
