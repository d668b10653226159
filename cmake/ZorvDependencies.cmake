# Every dependency comes from Debian's packages (installed by scripts/setup.sh).
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(ZLIB REQUIRED)
find_package(fmt CONFIG REQUIRED)
find_package(nlohmann_json CONFIG REQUIRED)
pkg_check_modules(LIBZIP REQUIRED IMPORTED_TARGET libzip)
pkg_check_modules(FLAC REQUIRED IMPORTED_TARGET flac)
pkg_check_modules(FFTW3F REQUIRED IMPORTED_TARGET fftw3f)
# The DSP library's XML documents.
find_package(pugixml 1.11 CONFIG REQUIRED)
# The usage reports' transport (HTTPS through libcurl).
find_package(CURL REQUIRED)
find_path(PICOJSON_INCLUDE_DIR picojson.h PATH_SUFFIXES picojson REQUIRED)

add_library(zorv_picojson INTERFACE)
target_include_directories(zorv_picojson SYSTEM INTERFACE ${PICOJSON_INCLUDE_DIR})
# Integers in JSON keep their 64-bit value; reading them as double is explicit.
target_compile_definitions(zorv_picojson INTERFACE PICOJSON_USE_INT64)

if(ZORV_BUILD_TESTS)
  find_package(GTest REQUIRED)
  # The loopback HTTPS server of the transport tests.
  find_package(OpenSSL REQUIRED)
endif()
if(ZORV_BUILD_BENCH)
  find_package(benchmark REQUIRED)
endif()

# Warnings and sanitizers for our own code only (never for JUCE or Duktape sources).
add_library(zorv_warnings INTERFACE)
target_compile_options(zorv_warnings INTERFACE -Wall -Wextra -Wno-unused-parameter)
if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  # Debian 12's libstdc++ implements std::stable_sort with std::get_temporary_buffer, which
  # clang flags as deprecated in C++17 inside the library's own templates.
  target_compile_options(zorv_warnings INTERFACE -Wno-deprecated-declarations)
endif()
if(ZORV_WERROR)
  # Third-party headers (JUCE, picojson, Duktape) are SYSTEM includes and stay out of this.
  target_compile_options(zorv_warnings INTERFACE -Werror)
endif()

add_library(zorv_sanitize INTERFACE)
if(ZORV_SANITIZE AND NOT ZORV_FUZZ)
  target_compile_options(zorv_sanitize INTERFACE
    -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  target_link_options(zorv_sanitize INTERFACE -fsanitize=address,undefined)
endif()
if(ZORV_TSAN)
  if(ZORV_SANITIZE OR ZORV_FUZZ)
    message(FATAL_ERROR "ZORV_TSAN excludes ZORV_SANITIZE and ZORV_FUZZ: use two build folders")
  endif()
  target_compile_options(zorv_sanitize INTERFACE -fsanitize=thread -fno-omit-frame-pointer)
  target_link_options(zorv_sanitize INTERFACE -fsanitize=thread)
endif()
# The fuzz build: our code gets libFuzzer's coverage instrumentation and the same two
# sanitizers; the fuzz programs themselves link libFuzzer (tests/fuzz/CMakeLists.txt). With
# ZORV_SANITIZE too, the test programs of the same folder run on that instrumented code.
if(ZORV_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "ZORV_FUZZ needs clang (e.g. -DCMAKE_CXX_COMPILER=clang++-22)")
  endif()
  # The list is named relative to the build folder, where the compiler runs, so the option reads
  # the same in every clone and the compiler cache serves a clone in another folder.
  file(RELATIVE_PATH zorv_ignorelist ${PROJECT_BINARY_DIR} ${PROJECT_SOURCE_DIR}/tests/fuzz/coverage-ignorelist.txt)
  # Test programs (the property ZORV_NO_FUZZ_COVERAGE, set by tests/CMakeLists.txt) leave the
  # coverage out: only the code a fuzz program reads its input with needs it, and it took about
  # a tenth of every test batch's compile time.
  set(zorv_no_coverage "$<BOOL:$<TARGET_PROPERTY:ZORV_NO_FUZZ_COVERAGE>>")
  target_compile_options(zorv_sanitize INTERFACE
    "$<IF:${zorv_no_coverage},-fsanitize=address$<COMMA>undefined,-fsanitize=fuzzer-no-link$<COMMA>address$<COMMA>undefined>"
    -fno-sanitize-recover=undefined -fno-omit-frame-pointer
    "$<$<NOT:${zorv_no_coverage}>:-fsanitize-coverage-ignorelist=${zorv_ignorelist}>")
  target_link_options(zorv_sanitize INTERFACE -fsanitize=address,undefined)
endif()
# RealtimeSanitizer: every function marked ZORV_NONBLOCKING (framework/core/Realtime.h), and
# everything it calls, is checked at run time for allocation, locks, waits and other blocking
# calls; a report ends the program with an error.
if(ZORV_REALTIME_SANITIZE)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang" OR CMAKE_CXX_COMPILER_VERSION VERSION_LESS 20)
    message(FATAL_ERROR "ZORV_REALTIME_SANITIZE needs clang 20 or newer (scripts/test.sh uses clang-22)")
  endif()
  target_compile_options(zorv_sanitize INTERFACE -fsanitize=realtime -fno-omit-frame-pointer)
  target_link_options(zorv_sanitize INTERFACE -fsanitize=realtime)
endif()
