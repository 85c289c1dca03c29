# Run by CTest (through the include file of lumo_discover_tests): asks a GoogleTest program for
# its cases and writes one CTest test per test suite into LUMO_TEST_LIST. A suite runs in a
# process of its own (its cases one after another, as the suite's fixture expects); a process per
# case would cost a program start each, which is most of the run. Each test is named and labelled
# after the folder of its source file below tests/ ("platform/core/ClockTest", label
# "platform/core"), so that label filters select folders even though one program holds several.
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

set(script "")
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
  # As long as before for one case, plus half a minute for every further case.
  math(EXPR timeout "300 + 30 * ${last_case}")
  set(disabled FALSE)
  if(suite MATCHES "(^|/)DISABLED_")
    set(disabled TRUE)
  endif()
  # The Bluetooth connect table's real-clock sample mostly waits on the clock: started first, it
  # overlaps the table's virtual-clock tests, which keep the cores busy, instead of running alone
  # after them (a fresh clone has no timings of earlier runs to order tests by). A play that failed
  # there is played once more, and on a loaded machine each round of its plays takes up to about
  # two and a half minutes (280 s seen for a test with a second play, three busy loops beside it):
  # ten minutes.
  set(cost 0)
  if(suite MATCHES "^BluetoothConnectTableRealClock")
    set(cost 1000)
    set(timeout 600)
  endif()
  string(APPEND script
    "add_test([=[${test}]=] \"${LUMO_TEST_PROGRAM}\" [==[--gtest_filter=${suite}.*]==])\n"
    "set_tests_properties([=[${test}]=] PROPERTIES LABELS [==[${labels}]==] TIMEOUT ${timeout} "
    "WORKING_DIRECTORY \"${LUMO_TEST_BUILD_DIR}\" ENVIRONMENT [==[${LUMO_TEST_ENVIRONMENT}]==] "
    "DISABLED ${disabled} COST ${cost})\n")
endforeach()
file(WRITE ${LUMO_TEST_LIST} "${script}")
