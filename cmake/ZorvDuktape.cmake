# zorv_duktape: Duktape 2.7 built from the sources Debian ships in duktape-dev, with our
# configuration, as a static library. Nothing of Duktape is kept in the repository: at configure
# time the three installed files are copied into the build tree, and the copy of duk_config.h
# gets our overrides inserted at its "__OVERRIDE_DEFINES__" marker (duk_config.h is a generated
# file that #undefs every option it does not enable, so compile definitions cannot switch
# options on; the marker is the place the file itself offers for that).
#
# Our overrides:
# - DUK_USE_INTERRUPT_COUNTER + DUK_USE_EXEC_TIMEOUT_CHECK: the executor asks the heap's
#   user data whether the running script's deadline has passed (see engine/script/ScriptHeap.h).
#   The user data of every heap we create starts with a function pointer that answers this;
#   heaps created without user data never time out.
# - zorv_duk_request_interrupt (appended to our copy of duktape.c, where Duktape's internal
#   structures are visible): makes the executor run its interrupt, and so the timeout check,
#   before the next bytecode instruction. Our allocator calls it every few MiB a heap
#   allocates: a loop whose every turn spends long inside Duktape's own native functions
#   (`while (true) { new Array(1e6).join("x"); }`) runs few instructions, and the counter alone
#   would reach its check only after hours.
# - ZORV_DUK_REGEXP_STEP_LIMIT: the backtracking budget of one regular-expression match (see
#   below). Duktape keeps it as a constant inside duktape.c, DUK_RE_EXECUTE_STEPS_LIMIT, with no
#   configuration option: our copy of duktape.c has that definition replaced by ours, and the
#   configure step fails when the definition is not found as expected (another Duktape release).
# The fatal handler needs no option: every heap is created with its own fatal handler
# (duk_create_heap), which turns a fatal error into a C++ exception. For that exception to
# unwind through Duktape's frames, duktape.c is compiled with -fexceptions.
#
# Duktape is compiled without our warnings and without the sanitizers (it is not our code);
# its headers are included as system headers so they do not warn in our code either.

find_path(ZORV_DUKTAPE_SOURCE_DIR duktape.c PATHS /usr/share/duktape NO_DEFAULT_PATH REQUIRED)

set(_zorv_duk_src ${ZORV_DUKTAPE_SOURCE_DIR})
set(_zorv_duk_gen ${CMAKE_BINARY_DIR}/generated/duktape)
set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
  ${_zorv_duk_src}/duktape.c ${_zorv_duk_src}/duktape.h ${_zorv_duk_src}/duk_config.h)

file(READ ${_zorv_duk_src}/duk_config.h _zorv_duk_config)
set(_zorv_duk_marker "/* __OVERRIDE_DEFINES__ */")
string(FIND "${_zorv_duk_config}" "${_zorv_duk_marker}" _zorv_duk_marker_at)
if(_zorv_duk_marker_at EQUAL -1)
  message(FATAL_ERROR "duk_config.h in ${_zorv_duk_src} has no override marker")
endif()
set(_zorv_duk_overrides [=[/* __OVERRIDE_DEFINES__ */
/* Zorv Synth overrides (added by cmake/ZorvDuktape.cmake). */
#define DUK_USE_INTERRUPT_COUNTER
#define DUK_USE_EXEC_TIMEOUT_CHECK(udata) \
	((udata) != NULL && (*(duk_bool_t (**)(void *)) (udata))((udata)))
/* Steps one regular-expression match may take (one exec, test, match, search or split, and
 * each match of a global replace) before it fails with RangeError "regexp step limit". The
 * executor never checks the script's deadline, so a backtracking pattern such as /^(a+)+$/ on
 * a long input would hold the thread for as long as Duktape's own limit of 1e9 steps allows
 * (about 15 s). 1e7 steps take 0.1 to 0.4 s: a pattern that scans takes a few steps per
 * character of its input, and a script looping over failing matches meets its deadline
 * between them. */
#define ZORV_DUK_REGEXP_STEP_LIMIT 10000000L
]=])
string(REPLACE "${_zorv_duk_marker}" "${_zorv_duk_overrides}" _zorv_duk_config "${_zorv_duk_config}")
# Written through configure_file so that an unchanged result keeps its time stamp.
file(WRITE ${_zorv_duk_gen}/duk_config.h.in "${_zorv_duk_config}")
configure_file(${_zorv_duk_gen}/duk_config.h.in ${_zorv_duk_gen}/duk_config.h COPYONLY)
configure_file(${_zorv_duk_src}/duktape.h ${_zorv_duk_gen}/duktape.h COPYONLY)
file(READ ${_zorv_duk_src}/duktape.c _zorv_duk_source)
set(_zorv_duk_steps_stock "#define DUK_RE_EXECUTE_STEPS_LIMIT 1000000000L /* 1e9 */")
string(FIND "${_zorv_duk_source}" "${_zorv_duk_steps_stock}" _zorv_duk_steps_at)
if(_zorv_duk_steps_at EQUAL -1)
  message(FATAL_ERROR "duktape.c in ${_zorv_duk_src} does not define DUK_RE_EXECUTE_STEPS_LIMIT as "
    "expected (\"${_zorv_duk_steps_stock}\"): the regular-expression step budget cannot be set")
endif()
string(REPLACE "${_zorv_duk_steps_stock}" "#define DUK_RE_EXECUTE_STEPS_LIMIT ZORV_DUK_REGEXP_STEP_LIMIT"
  _zorv_duk_source "${_zorv_duk_source}")
string(APPEND _zorv_duk_source [=[

/* Zorv Synth addition (cmake/ZorvDuktape.cmake): the running thread of the heap takes its
 * interrupt, and with it DUK_USE_EXEC_TIMEOUT_CHECK, before its next bytecode instruction.
 * Safe to call from the heap's allocator at any time: it only resets a countdown. */
DUK_EXTERNAL void zorv_duk_request_interrupt(duk_context *ctx) {
	duk_hthread *thr = (duk_hthread *) ctx;
	if (thr != NULL && thr->heap != NULL && thr->heap->curr_thread != NULL) {
		thr->heap->curr_thread->interrupt_counter = 0;
	}
}
]=])
file(WRITE ${_zorv_duk_gen}/duktape.c.in "${_zorv_duk_source}")
configure_file(${_zorv_duk_gen}/duktape.c.in ${_zorv_duk_gen}/duktape.c COPYONLY)

add_library(zorv_duktape STATIC ${_zorv_duk_gen}/duktape.c)
set_target_properties(zorv_duktape PROPERTIES C_STANDARD 99 C_EXTENSIONS ON)
target_compile_options(zorv_duktape PRIVATE -w -fexceptions)
target_include_directories(zorv_duktape SYSTEM BEFORE PUBLIC ${_zorv_duk_gen})
target_link_libraries(zorv_duktape PUBLIC m)
