# Targets are made from folders and the layer table (cmake/layers.md): drop a .cpp into a folder
# the table names and it is built into that row's library or program. scripts/layers.py reads
# the table and writes the calls below; it runs again whenever a source file appears or goes.

set(LUMO_UNITY ON CACHE BOOL "Compile the files of a target in batches (one translation unit each)")
set(LUMO_UNITY_BATCH 16 CACHE STRING "Files per batch at most")
set(LUMO_TEST_FOLDERS "" CACHE STRING "Regex of the test folders (below tests/) to build; empty: all")
option(LUMO_FUZZ_DRIVER "Build the fuzz targets with fuzz/driver (no libFuzzer) and edge coverage" OFF)

# What the fuzz targets explore (reader libraries, platform parsers, the request layer, the
# sandbox's request reading): the folders whose libraries are built with coverage for them.
set(LUMO_FUZZ_COVERED "^(src/(readers|platform|foundation)|sim)(/|$)")

# The folders whose code runs for every audio sample or pixel (the headset jack's stand-in, the
# readers' modems and line decoders, picture coding): in the debug builds of the sanitizers they
# are compiled with -O1, still instrumented. At -O0 the modems alone took about a fifth of the CPU
# time of an end-to-end play of a reader that keeps its audio engine running on the virtual clock.
# The fuzz driver too: it reads every edge counter of a fuzz target after each input.
set(LUMO_HOT_FOLDERS "^(src/(platform/(audio|media)|readers/(rivar/modem|ruiyu))|fuzz/driver)$")

# Files compiled alone because a file-local name collides with one of a neighbour in the same batch.
# Rename the helper (or fold the repetition) and drop the line.
set(LUMO_NO_UNITY
  src/platform/core/Device.cpp
  src/platform/ui/UiDriver.cpp
  src/shell/home/Model6ViewController.cpp)
# Folders compiled file by file: the test support library must keep one object per file, so that a
# program links only what it uses. (Elsewhere, files that share a file-local name are put in
# different batches by scripts/layers.py.)
set(LUMO_NO_UNITY_FOLDERS tests/support)

find_package(Python3 REQUIRED COMPONENTS Interpreter)

if(LUMO_UNITY)
  # In a batch every source file is an included file, for which GCC warns about a class that
  # uses a type of the file's anonymous namespace; the warning matters only for real headers.
  # (GCC only: clang, which the test builds use, knows no such warning and would warn about it.)
  add_compile_options($<$<CXX_COMPILER_ID:GNU>:-Wno-subobject-linkage>)
endif()

# The libraries and programs link these (one list for the whole project: an unused shared
# library costs nothing at build time, and the linker drops it from a program that uses none of
# its symbols). libcurl, libxml2, zbar, libsndfile and cairo/pango are loaded at run time by the
# first transfer, the first parsed XML document, the first bar-code scan, the first sound file and
# the first view snapshot (src/platform/net/CurlLibrary, src/foundation/protocol/XmlDocument,
# src/platform/media/QrCode, src/platform/audio/WavFile, src/platform/ui/ViewSnapshot, through
# src/platform/core/SharedLibrary): only their headers here; a folder that calls them directly
# links them in its target.cmake. The application links neither cpp-httplib nor libssl (the
# simulated wallet posts through the HTTP client).
add_library(lumo_external INTERFACE)
target_link_libraries(lumo_external INTERFACE
  PkgConfig::LIBPLIST PkgConfig::SQLITE3
  PkgConfig::QRENCODE PkgConfig::PNG PkgConfig::JPEG PkgConfig::DUKTAPE
  PkgConfig::HTTPLIB ${GIF_LIBRARIES} OpenSSL::SSL OpenSSL::Crypto nlohmann_json::nlohmann_json
  fmt::fmt Threads::Threads ${CMAKE_DL_LIBS})
target_include_directories(lumo_external INTERFACE ${GIF_INCLUDE_DIRS} ${HTTPLIB_INCLUDE_DIR}
  ${CURL_INCLUDE_DIRS} ${LIBXML2_INCLUDE_DIRS} ${ZBAR_INCLUDE_DIRS} ${SNDFILE_INCLUDE_DIRS}
  ${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR})
target_compile_definitions(lumo_external INTERFACE LUMO_SOURCE_DIR="${CMAKE_SOURCE_DIR}")

function(lumo_unity_skip_list out)
  set(skip ${LUMO_NO_UNITY})
  foreach(folder ${LUMO_NO_UNITY_FOLDERS})
    file(GLOB_RECURSE alone RELATIVE ${CMAKE_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/${folder}/*.cpp)
    list(APPEND skip ${alone})
  endforeach()
  list(JOIN skip "," joined)
  set(${out} "${joined}" PARENT_SCOPE)
endfunction()

# Links `name` with the object library `target`, made once of one generated source file (written
# only when its text changes, so that nothing is rebuilt for nothing).
function(lumo_link_generated_object name target text)
  if(NOT TARGET ${target})
    set(src ${CMAKE_BINARY_DIR}/${target}.cpp)
    file(WRITE ${src}.new "${text}")
    file(COPY_FILE ${src}.new ${src} ONLY_IF_DIFFERENT)
    add_library(${target} OBJECT ${src})
  endif()
  target_link_libraries(${name} PRIVATE ${target})
endfunction()

# What every program links besides its own code:
# - With LUMO_FUZZ_DRIVER the covered libraries count the hits of each edge in a byte of their own
#   (inline, no call: a call per basic block was up to a twentieth of an end-to-end play's CPU)
#   and hand the counters over at start: fuzz/driver reads them, every other program links this
#   empty receiver.
# - The address sanitizer's runtime of clang 14 takes the 16 bytes before a dynamic TLS block
#   that starts 16 bytes past a page boundary for a block header of older C libraries. With this
#   C library they are the allocator's own bytes: the leak checker at exit then scans a range
#   made of them and crashes ("Tracer caught signal 11"), in about one start in forty of an
#   end-to-end test program. Calls to __tls_get_addr are not followed: with this C library the
#   runtime cannot size the blocks in any other case either, and scans none of them.
# - The freed memory the address sanitizer holds back to catch a use after free is 16 MB a
#   process instead of 256: an end-to-end test starts a lumo and a sandbox per play, and each
#   filled its quarantine with fresh pages, a third of the suite's CPU time in page faults and
#   system time (MEASUREMENTS.md). A use after free is still caught while 16 MB of other frees
#   have not pushed the block out, which covers an object freed and used within one command.
function(lumo_link_program_stubs name)
  if(LUMO_FUZZ_DRIVER AND NOT LUMO_FUZZ)
    lumo_link_generated_object(${name} lumo_coverage_stub
      "extern \"C\" __attribute__((weak)) void __sanitizer_cov_8bit_counters_init(char*, char*) {}\n")
  endif()
  if(LUMO_SANITIZE MATCHES "address")
    lumo_link_generated_object(${name} lumo_sanitizer_defaults
      "extern \"C\" const char* __asan_default_options() { return \"intercept_tls_get_addr=0:quarantine_size_mb=16\"; }\n")
  endif()
endfunction()

# Runs scripts/layers.py and evaluates what it writes.
function(lumo_layers)
  # Any added or removed source file re-runs the configuration (and so the table).
  file(GLOB_RECURSE watched CONFIGURE_DEPENDS
    ${CMAKE_SOURCE_DIR}/src/*.cpp ${CMAKE_SOURCE_DIR}/sim/*.cpp ${CMAKE_SOURCE_DIR}/app/*.cpp
    ${CMAKE_SOURCE_DIR}/tools/*.cpp ${CMAKE_SOURCE_DIR}/bench/*.cpp ${CMAKE_SOURCE_DIR}/fuzz/*.cpp
    ${CMAKE_SOURCE_DIR}/tests/*.cpp)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
    ${CMAKE_SOURCE_DIR}/cmake/layers.md ${CMAKE_SOURCE_DIR}/scripts/layers.py)
  set(args cmake "--tests=${LUMO_TEST_FOLDERS}" --batch ${LUMO_UNITY_BATCH})
  if(LUMO_UNITY)
    lumo_unity_skip_list(skip)
    list(APPEND args --unity-dir ${CMAKE_BINARY_DIR}/unity "--no-unity=${skip}")
  endif()
  execute_process(COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/scripts/layers.py ${args}
    WORKING_DIRECTORY ${CMAKE_SOURCE_DIR} OUTPUT_VARIABLE calls RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "scripts/layers.py cmake failed")
  endif()
  set(script ${CMAKE_BINARY_DIR}/layers.cmake)
  file(WRITE ${script}.new "${calls}")
  file(COPY_FILE ${script}.new ${script} ONLY_IF_DIFFERENT)
  include(${script})
  # lumo_platform: the whole platform layer, for whoever wants all of it.
  get_property(libraries GLOBAL PROPERTY LUMO_LIBRARIES)
  list(FILTER libraries INCLUDE REGEX "^lumo_platform_")
  add_library(lumo_platform INTERFACE)
  target_link_libraries(lumo_platform INTERFACE ${libraries})
  # lumo_tests: every test program of this configuration.
  get_property(programs GLOBAL PROPERTY LUMO_TEST_PROGRAMS)
  add_custom_target(lumo_tests DEPENDS ${programs})
endfunction()

# The sources of a target: batch files and files compiled alone; the original files stay listed
# (as headers) so that tools see them.
macro(lumo_target_sources name)
  target_sources(${name} PRIVATE ${ARG_ORIGINALS})
  if(LUMO_UNITY)
    set(batched ${ARG_ORIGINALS})
    list(REMOVE_ITEM batched ${ARG_SOURCES})
    set_source_files_properties(${batched} TARGET_DIRECTORY ${name} PROPERTIES HEADER_FILE_ONLY ON)
  endif()
endmacro()

function(lumo_layer_library name)
  cmake_parse_arguments(ARG "" "FOLDER" "DEPS;SOURCES;ORIGINALS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  lumo_target_sources(${name})
  set_property(GLOBAL APPEND PROPERTY LUMO_LIBRARIES ${name})
  if(name STREQUAL "lumo_test_support")
    # Linked by every test program, before the libraries the program's own folders may use; it
    # links only what all of them have, so that a program builds no library it does not need.
    target_link_libraries(${name} PUBLIC lumo_platform_core GTest::gtest GTest::gmock)
    target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR}/tests)
  else()
    target_link_libraries(${name} PUBLIC ${ARG_DEPS} lumo_external)
  endif()
  # A folder may add settings of its own library (libraries only it calls).
  set(lib ${name})
  if(EXISTS ${CMAKE_SOURCE_DIR}/${ARG_FOLDER}/target.cmake)
    include(${CMAKE_SOURCE_DIR}/${ARG_FOLDER}/target.cmake)
  endif()
  if(ARG_FOLDER MATCHES "${LUMO_HOT_FOLDERS}" AND CMAKE_BUILD_TYPE STREQUAL "Debug")
    target_compile_options(${name} PRIVATE -O1)
  endif()
  if(ARG_FOLDER MATCHES "${LUMO_FUZZ_COVERED}")
    if(LUMO_FUZZ)
      target_compile_options(${name} PRIVATE -fsanitize=fuzzer-no-link)
    elseif(LUMO_FUZZ_DRIVER)
      # A counter per edge, read by fuzz/driver (never read in the other programs).
      target_compile_options(${name} PRIVATE -fsanitize-coverage=inline-8bit-counters)
    endif()
  endif()
endfunction()

# Executables: app/X -> X, sim/X/main.cpp and tools/X -> lumo-X, bench/X.cpp -> bench_X,
# fuzz/X.cpp -> fuzz_X.
function(lumo_layer_program name)
  cmake_parse_arguments(ARG "" "FOLDER" "DEPS;SOURCES;ORIGINALS" ${ARGN})
  if(ARG_FOLDER STREQUAL "bench")
    if(NOT LUMO_BENCH OR NOT benchmark_FOUND)
      return()
    endif()
    set(out bench)
  elseif(ARG_FOLDER STREQUAL "fuzz")
    if(NOT LUMO_FUZZ AND NOT LUMO_FUZZ_DRIVER)
      return()
    endif()
    set(out fuzz)
  else()
    set(out bin)
  endif()
  add_executable(${name} ${ARG_SOURCES})
  lumo_target_sources(${name})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} lumo_external)
  if(out STREQUAL "bin")
    # The programs bind every symbol at start and keep their relocated tables read-only (full
    # RELRO): no table of function addresses stays writable while the program runs, and the
    # first screen does not stop to look up each library function it calls for the first time.
    target_link_options(${name} PRIVATE LINKER:-z,relro LINKER:-z,now)
  endif()
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/${out})
  if(out STREQUAL "bench")
    target_link_libraries(${name} PRIVATE benchmark::benchmark)
  elseif(out STREQUAL "fuzz" AND LUMO_FUZZ)
    target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  elseif(out STREQUAL "fuzz")
    target_link_libraries(${name} PRIVATE lumo_fuzz_driver)
  endif()
  lumo_link_program_stubs(${name})
  # A folder may add settings of its own executable (libraries only it links).
  set(exe ${name})
  if(EXISTS ${CMAKE_SOURCE_DIR}/${ARG_FOLDER}/target.cmake)
    include(${CMAKE_SOURCE_DIR}/${ARG_FOLDER}/target.cmake)
  endif()
endfunction()

# One GoogleTest program per group of test folders (cmake/layers.md), its cases registered one by
# one with CTest, each labelled with the folder of its source file (cmake/TestDiscovery.cmake).
function(lumo_layer_test name)
  cmake_parse_arguments(ARG "" "FOLDER" "DEPS;SOURCES;ORIGINALS" ${ARGN})
  if(NOT LUMO_TESTS)
    return()
  endif()
  add_executable(${name} ${ARG_SOURCES})
  lumo_target_sources(${name})
  list(REMOVE_ITEM ARG_DEPS lumo_test_support)
  target_link_libraries(${name} PRIVATE lumo_test_support ${ARG_DEPS} lumo_external)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  lumo_link_program_stubs(${name})
  lumo_discover_tests(${name})
  set_property(GLOBAL APPEND PROPERTY LUMO_TEST_PROGRAMS ${name})
endfunction()

# Registers the cases of a test program when CTest runs (after the program is built): its list
# is read again whenever the program is newer than the list.
function(lumo_discover_tests name)
  set(exe ${CMAKE_BINARY_DIR}/tests/${name})
  set(list_file ${CMAKE_BINARY_DIR}/${name}_tests.cmake)
  set(include_file ${CMAKE_BINARY_DIR}/${name}_include.cmake)
  file(WRITE ${include_file}
    "if(EXISTS \"${exe}\")\n"
    "  if(NOT EXISTS \"${list_file}\" OR \"${exe}\" IS_NEWER_THAN \"${list_file}\")\n"
    "    set(LUMO_TEST_PROGRAM \"${exe}\")\n"
    "    set(LUMO_TEST_LIST \"${list_file}\")\n"
    "    set(LUMO_TEST_SOURCE_DIR \"${CMAKE_SOURCE_DIR}\")\n"
    "    set(LUMO_TEST_BUILD_DIR \"${CMAKE_BINARY_DIR}\")\n"
    "    set(LUMO_TEST_ENVIRONMENT \"LUMO_BIN_DIR=${CMAKE_BINARY_DIR}/bin\")\n"
    "    include(\"${CMAKE_SOURCE_DIR}/cmake/TestDiscovery.cmake\")\n"
    "  endif()\n"
    "  include(\"${list_file}\")\n"
    "else()\n"
    "  add_test(${name}_NOT_BUILT ${name}_NOT_BUILT)\n"
    "endif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${include_file})
endfunction()
