# Run by CTest (through the include file of lumo_discover_tests): asks a GoogleTest program for
# its cases and writes one CTest test per test suite into LUMO_TEST_LIST. A suite runs in a
# process of its own (its cases one after another, as the suite's fixture expects); a process per
# case would cost a program start each, which is most of the run. Each test is named and labelled
# after the folder of its source file below tests/ ("platform/core/ClockTest", label
# "platform/core"), so that label filters select folders even though one program holds several.
# The quick suites of a folder outside e2e (those cmake/test-costs.txt does not list: under 5 s in
# the run it was written from) run together, as one test "FOLDER/QuickSuites": a program start
# under the sanitizers costs about half a CPU second, and most unit suites take less than that.
#
# In: LUMO_TEST_PROGRAM, LUMO_TEST_LIST, LUMO_TEST_SOURCE_DIR, LUMO_TEST_BUILD_DIR,
#     LUMO_TEST_ENVIRONMENT.

set(json ${LUMO_TEST_LIST}.json)
foreach(assignment ${LUMO_TEST_ENVIRONMENT})
  if(assignment MATCHES "^([^=]+)=(.*)$")
    set(ENV{${CMAKE_MATCH_1}} "${CMAKE_MATCH_2}")
  endif()
endforeach()
execute_process(
  COMMAND ${LUMO_TEST_PROGRAM} --gtest_list_tests --gtest_output=json:${json}
  WORKING_DIRECTORY ${LUMO_TEST_BUILD_DIR}
  TIMEOUT 60 RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0 OR NOT EXISTS ${json})
  message(FATAL_ERROR "Listing the cases of ${LUMO_TEST_PROGRAM} failed (${rc}):\n${out}\n${err}")
endif()
file(READ ${json} listing)
file(REMOVE ${json})

# The seconds each test took in a recent run (cmake/test-costs.txt, "SECONDS NAME" a line): CTest
# starts the longest first, so that on a fresh clone, which has no timings of its own yet, a long
# test does not start last and run on alone after the others have ended.
set(costs "")
if(EXISTS "${LUMO_TEST_SOURCE_DIR}/cmake/test-costs.txt")
  file(STRINGS "${LUMO_TEST_SOURCE_DIR}/cmake/test-costs.txt" costs REGEX "^[0-9.]+ ")
endif()
function(lumo_test_cost test out)
  set(cost 0)
  foreach(line ${costs})
    if(line MATCHES "^([0-9.]+) (.*)$" AND CMAKE_MATCH_2 STREQUAL test)
      set(cost ${CMAKE_MATCH_1})
      break()
    endif()
  endforeach()
  set(${out} ${cost} PARENT_SCOPE)
endfunction()

# add_lumo_test(TEST FILTER CASES LABELS): one CTest test running the cases FILTER selects.
function(add_lumo_test test filter cases labels)
  # Five minutes for one case, plus half a minute for every further case.
  math(EXPR timeout "270 + 30 * ${cases}")
  set(disabled FALSE)
  if(test MATCHES "(^|/)DISABLED_")
    set(disabled TRUE)
  endif()
  lumo_test_cost("${test}" cost)
  # The Bluetooth connect table's real-clock sample mostly waits on the clock: started first, it
  # overlaps the table's virtual-clock tests, which keep the cores busy, instead of running alone
  # after them. A play that failed there is played once more, and on a loaded machine each round
  # of its plays takes up to about two and a half minutes (280 s seen for a test with a second
  # play, three busy loops beside it): ten minutes.
  if(test MATCHES "/BluetoothConnectTableRealClock")
    set(cost 1000)
    set(timeout 600)
  endif()
  string(APPEND script
    "add_test([=[${test}]=] \"${LUMO_TEST_PROGRAM}\" [==[--gtest_filter=${filter}]==])\n"
    "set_tests_properties([=[${test}]=] PROPERTIES LABELS [==[${labels}]==] TIMEOUT ${timeout} "
    "COST ${cost} WORKING_DIRECTORY \"${LUMO_TEST_BUILD_DIR}\" ENVIRONMENT [==[${LUMO_TEST_ENVIRONMENT}]==] "
    "DISABLED ${disabled})\n")
  set(script "${script}" PARENT_SCOPE)
  if(test MATCHES "^e2e/.*Table")
    list(APPEND tables "[=[${test}]=]")
    set(tables "${tables}" PARENT_SCOPE)
  endif()
endfunction()

set(script "")
set(tables "")
set(quick_folders "")
string(JSON suites LENGTH "${listing}" testsuites)
math(EXPR last_suite "${suites} - 1")
foreach(i RANGE 0 ${last_suite})
  if(i GREATER last_suite)
    break()
  endif()
  string(JSON suite GET "${listing}" testsuites ${i} name)
  string(JSON cases LENGTH "${listing}" testsuites ${i} testsuite)
  math(EXPR last_case "${cases} - 1")
  set(labels "")
  foreach(j RANGE 0 ${last_case})
    if(j GREATER last_case)
      break()
    endif()
    string(JSON file GET "${listing}" testsuites ${i} testsuite ${j} file)
    # The compiler saw the file relative to the build folder or by its full path.
    get_filename_component(file "${file}" ABSOLUTE BASE_DIR "${LUMO_TEST_BUILD_DIR}")
    file(RELATIVE_PATH rel "${LUMO_TEST_SOURCE_DIR}/tests" "${file}")
    get_filename_component(label "${rel}" DIRECTORY)
    list(APPEND labels "${label}")
  endforeach()
  list(REMOVE_DUPLICATES labels)
  list(GET labels 0 folder)
  set(test "${folder}/${suite}")
  # An end-to-end suite of one test for each of several values (a model each, say) runs as one
  # CTest test per value, so that its values' plays run side by side as other suites do (a unit
  # suite's cases are too quick to be worth a program start each).
  set(values "")
  foreach(j RANGE 0 ${last_case})
    if(j GREATER last_case)
      break()
    endif()
    string(JSON value ERROR_VARIABLE none GET "${listing}" testsuites ${i} testsuite ${j} value_param)
    string(JSON case GET "${listing}" testsuites ${i} testsuite ${j} name)
    if(NOT none STREQUAL "NOTFOUND" OR NOT case MATCHES "/([^/]+)$")
      set(values "")
      break()
    endif()
    list(APPEND values "${CMAKE_MATCH_1}")
  endforeach()
  list(REMOVE_DUPLICATES values)
  list(LENGTH values count)
  if(folder MATCHES "^e2e" AND count GREATER 1 AND last_case GREATER_EQUAL 8)
    math(EXPR per_value "(${last_case} + 1) / ${count}")
    foreach(value ${values})
      add_lumo_test("${test}/${value}" "${suite}.*/${value}" ${per_value} "${labels}")
    endforeach()
    continue()
  endif()
  lumo_test_cost("${test}" listed_cost)
  if(NOT folder MATCHES "^e2e" AND NOT suite MATCHES "^DISABLED_" AND listed_cost EQUAL 0)
    string(MAKE_C_IDENTIFIER "${folder}" key)
    if(NOT DEFINED quick_${key})
      list(APPEND quick_folders "${folder}")
      set(quick_${key} "")
      set(quick_cases_${key} 0)
      set(quick_labels_${key} "")
    endif()
    list(APPEND quick_${key} "${suite}.*")
    math(EXPR quick_cases_${key} "${quick_cases_${key}} + ${cases}")
    list(APPEND quick_labels_${key} ${labels})
  else()
    add_lumo_test("${test}" "${suite}.*" ${cases} "${labels}")
  endif()
endforeach()
foreach(folder ${quick_folders})
  string(MAKE_C_IDENTIFIER "${folder}" key)
  list(LENGTH quick_${key} suites_here)
  list(REMOVE_DUPLICATES quick_labels_${key})
  if(suites_here EQUAL 1)
    string(REGEX REPLACE "\\.\\*$" "" suite "${quick_${key}}")
    add_lumo_test("${folder}/${suite}" "${quick_${key}}" ${quick_cases_${key}} "${quick_labels_${key}}")
  else()
    list(JOIN quick_${key} ":" filter)
    # Quick by definition: a group's time-out is that of one suite of ten cases.
    add_lumo_test("${folder}/QuickSuites" "${filter}" 10 "${quick_labels_${key}}")
  endif()
endforeach()
# `make test-table` (LUMO_TABLE=all) plays the generated tables whole: an hour each (CTest's own
# --timeout does not reach a test that has a time-out of its own).
if(tables)
  list(JOIN tables " " names)
  string(APPEND script
    "if(\"\$ENV{LUMO_TABLE}\" STREQUAL \"all\")\n"
    "  set_tests_properties(${names} PROPERTIES TIMEOUT 3600)\n"
    "endif()\n")
endif()
file(WRITE ${LUMO_TEST_LIST} "${script}")
