# Included by CTest before the tests run (see corvane_gtest_suites in corvane.cmake): lists a GoogleTest
# program's cases and registers them, one test per suite, so that a suite's cases share one process and the
# program's start-up (libraries, Qt, fonts, the wired layers) is paid once per suite instead of once per case.
# A suite named in EACH_CASE keeps one process per case: its cases leave state behind that the next would read.
# A suite's failing cases are named in its output ("[  FAILED  ] Suite.Case"); ctest names the suite.

function(corvane_gtest_suites_impl)
  cmake_parse_arguments(ARG "" "EXECUTABLE;WORKING_DIR;PREFIX;CTEST_FILE" "EACH_CASE;PROPERTIES" ${ARGN})
  execute_process(COMMAND "${ARG_EXECUTABLE}" --gtest_list_tests
                  WORKING_DIRECTORY "${ARG_WORKING_DIR}" TIMEOUT 60
                  OUTPUT_VARIABLE listing RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "${ARG_EXECUTABLE} --gtest_list_tests failed (${result}):\n${listing}")
  endif()
  # Names never hold brackets or semicolons (they are C++ identifiers joined by '/' and '.'), only the
  # "# GetParam() = ..." comments may, and those are cut before the lines become a list.
  string(REGEX REPLACE "[ ]+#[^\n]*" "" listing "${listing}")
  string(REPLACE ";" "" listing "${listing}")
  string(REPLACE "\n" ";" lines "${listing}")

  set(suites)
  set(suite)
  foreach(line IN LISTS lines)
    if(line MATCHES "^  ([^ ]+)$")
      if(suite)
        list(APPEND cases_${suite} "${CMAKE_MATCH_1}")
      endif()
    elseif(line MATCHES "^([^ ]+)\\.$")
      set(suite "${CMAKE_MATCH_1}")
      list(APPEND suites "${suite}")
      set(cases_${suite})
    endif()
  endforeach()

  # Every case skipped and none failed: the summary's PASSED count is 0 and its skipped list is not followed
  # by a failed one. (One skipped case beside passing ones leaves the suite passed.)
  set(all_skipped "\\[  PASSED  \\] 0 tests\\.\n(\\[  SKIPPED \\][^\n]*\n)+(\n| YOU HAVE|$)")
  set(script "")
  set(names)
  foreach(suite IN LISTS suites)
    set(alone FALSE)
    foreach(pattern IN LISTS ARG_EACH_CASE)
      if(suite MATCHES "^(${pattern})$")
        set(alone TRUE)
      endif()
    endforeach()
    if(alone)
      foreach(case IN LISTS cases_${suite})
        set(name "${suite}.${case}")
        string(REGEX REPLACE "(^|[/.])DISABLED_" "\\1" shown "${name}")
        string(APPEND script "add_test([=[${shown}]=] [=[${ARG_EXECUTABLE}]=] [=[--gtest_filter=${name}]=] "
                             "--gtest_also_run_disabled_tests)\n"
                             "set_tests_properties([=[${shown}]=] PROPERTIES WORKING_DIRECTORY [=[${ARG_WORKING_DIR}]=] "
                             "SKIP_REGULAR_EXPRESSION [=[\\[  SKIPPED \\]]=])\n")
        if(name MATCHES "(^|[/.])DISABLED_")
          string(APPEND script "set_tests_properties([=[${shown}]=] PROPERTIES DISABLED TRUE)\n")
        endif()
        list(APPEND names "${shown}")
      endforeach()
    else()
      set(name "${ARG_PREFIX}/${suite}")
      string(APPEND script "add_test([=[${name}]=] [=[${ARG_EXECUTABLE}]=] [=[--gtest_filter=${suite}.*]=])\n"
                           "set_tests_properties([=[${name}]=] PROPERTIES WORKING_DIRECTORY [=[${ARG_WORKING_DIR}]=] "
                           "SKIP_REGULAR_EXPRESSION \"")
      string(REPLACE "\\" "\\\\" escaped "${all_skipped}")
      string(REPLACE "\n" "\\n" escaped "${escaped}")
      string(REPLACE "\"" "\\\"" escaped "${escaped}")
      string(REPLACE "$" "\\$" escaped "${escaped}")
      string(APPEND script "${escaped}\")\n")
      # A suite whose every case is disabled shows as disabled, as its cases did.
      set(enabled ${cases_${suite}})
      list(FILTER enabled EXCLUDE REGEX "^DISABLED_")
      if(suite MATCHES "(^|/)DISABLED_" OR NOT enabled)
        string(APPEND script "set_tests_properties([=[${name}]=] PROPERTIES DISABLED TRUE)\n")
      endif()
      list(APPEND names "${name}")
    endif()
  endforeach()
  if(names AND ARG_PROPERTIES)
    set(quoted)
    foreach(p IN LISTS ARG_PROPERTIES)
      string(APPEND quoted " [=[${p}]=]")
    endforeach()
    foreach(name IN LISTS names)
      string(APPEND script "set_tests_properties([=[${name}]=] PROPERTIES${quoted})\n")
    endforeach()
  endif()
  file(WRITE "${ARG_CTEST_FILE}" "${script}")
endfunction()
