# corvane_library(<name> [DEPS <targets>...] [PCH <headers>...])
# One library per subsystem directory; its sources are every .cpp/.c in the directory
# (and below, when RECURSE is given), so new modules join without touching the list.
# The libraries are shared (CORVANE_SHARED_LIBS): the program and the many test programs, galleries and
# benchmarks then load one copy each instead of linking their own, which was most of the build's time.
function(corvane_library name)
  cmake_parse_arguments(ARG "RECURSE" "" "DEPS;PCH" ${ARGN})
  if(ARG_RECURSE)
    file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  else()
    file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  endif()
  if(CORVANE_SHARED_LIBS)
    add_library(${name} SHARED ${srcs})
  else()
    add_library(${name} STATIC ${srcs})
  endif()
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  foreach(dep IN LISTS ARG_DEPS)
    # Libraries join lower layers first, so a dependency not defined yet is one that closes a cycle
    # (static libraries may, shared ones may not): its users link it, the library itself leaves the
    # symbols to the loader.
    if(CORVANE_SHARED_LIBS AND dep MATCHES "^corvane_" AND NOT TARGET ${dep})
      target_link_libraries(${name} INTERFACE ${dep})
    else()
      target_link_libraries(${name} PUBLIC ${dep})
    endif()
  endforeach()
  if(ARG_PCH)
    target_precompile_headers(${name} PRIVATE ${ARG_PCH})
  endif()
  set_property(GLOBAL APPEND PROPERTY CORVANE_LIBRARIES ${name})
endfunction()

# corvane_test(<subsystem-dir> LIBS <targets>...)
# One GoogleTest executable per test directory, built from every .cpp in it.
function(corvane_test name)
  cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(NOT srcs)
    return()
  endif()
  add_executable(test_${name} ${srcs})
  target_link_libraries(test_${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  target_include_directories(test_${name} PRIVATE ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  target_compile_definitions(test_${name} PRIVATE
    CORVANE_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    CORVANE_FIXTURE_DIR="${PROJECT_SOURCE_DIR}/tests/firmware")
  # The time limit catches a hang, not a slow machine: the heaviest tests take about a minute alone and
  # several times that on a fully loaded one.
  gtest_discover_tests(test_${name}
    DISCOVERY_MODE PRE_TEST
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen" TIMEOUT 1500)
endfunction()

# corvane_reach_check(<program> ALLOW <list file>)
# Links <program> a second time from the same objects, every project object included as the shared
# libraries load them all, with --gc-sections, and adds the test that compares the functions the linker
# removed with the allow-list (scripts/check-reach.py). Target update_reach_allow_list rewrites the list.
function(corvane_reach_check program)
  cmake_parse_arguments(ARG "" "ALLOW" "" ${ARGN})
  # The project libraries the program links, and everything else it links.
  get_property(project_libs GLOBAL PROPERTY CORVANE_LIBRARIES)
  set(todo ${program})
  set(libs)
  set(external)
  while(todo)
    list(POP_FRONT todo t)
    get_target_property(direct ${t} LINK_LIBRARIES)
    get_target_property(interface ${t} INTERFACE_LINK_LIBRARIES)
    foreach(item IN LISTS direct interface)
      if(NOT item OR item MATCHES "-NOTFOUND$")
        continue()
      endif()
      string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" item "${item}")
      set(own FALSE)
      if(TARGET ${item})
        get_target_property(type ${item} TYPE)
        get_target_property(imported ${item} IMPORTED)
        get_target_property(dir ${item} SOURCE_DIR)
        if(NOT imported AND type MATCHES "^(STATIC|SHARED|OBJECT)_LIBRARY$" AND dir MATCHES "^${PROJECT_SOURCE_DIR}/")
          set(own TRUE)
        endif()
      endif()
      if(own)
        if(NOT item IN_LIST libs)
          list(APPEND libs ${item})
          list(APPEND todo ${item})
        endif()
      elseif(NOT item IN_LIST external)
        list(APPEND external ${item})
      endif()
    endforeach()
  endwhile()

  set(reach ${program}_reach)
  set(objects $<TARGET_OBJECTS:${program}>)
  foreach(lib IN LISTS libs)
    list(APPEND objects $<TARGET_OBJECTS:${lib}>)
  endforeach()
  set(log ${CMAKE_CURRENT_BINARY_DIR}/${reach}.gc.txt)
  add_executable(${reach} ${objects})
  target_link_libraries(${reach} PRIVATE ${external})
  set_target_properties(${reach} PROPERTIES LINKER_LANGUAGE CXX AUTOMOC OFF
    CXX_LINKER_LAUNCHER "${PROJECT_SOURCE_DIR}/scripts/link-logged.sh;${log}")
  # No debug sections: the check reads the symbol table only.
  target_link_options(${reach} PRIVATE -Wl,--gc-sections -Wl,--print-gc-sections -Wl,--strip-debug)
  set(list_file ${CMAKE_CURRENT_BINARY_DIR}/${reach}.objects.txt)
  file(GENERATE OUTPUT ${list_file} CONTENT "$<JOIN:${objects},\n>\n")

  find_package(Python3 REQUIRED COMPONENTS Interpreter)
  set(check ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/scripts/check-reach.py --build-dir ${CMAKE_BINARY_DIR}
            --objects ${list_file}
            --gc-log ${log} --binary $<TARGET_FILE:${reach}> --allow ${ARG_ALLOW})
  add_test(NAME ${program}_reach_check COMMAND ${check})
  add_custom_target(update_reach_allow_list COMMAND ${check} --write DEPENDS ${reach} VERBATIM)
endfunction()
