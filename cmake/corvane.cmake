# Shared precompiled headers for the libraries: parsing Qt's and the standard library's headers was about
# three quarters of a library file's compile time, optimised or not. A library that links Qt's widgets reads
# the widgets' header, one that links only Qt's core the core's; each is built once by its own small host,
# compiled as the libraries are (a precompiled header is read only under the flags it was made with).
set(corvane_pch_core
  <algorithm> <atomic> <cstdint> <cstring> <functional> <map> <memory> <mutex> <optional> <set> <string>
  <unordered_map> <vector>
  <QByteArray> <QDir> <QFile> <QFileInfo> <QHash> <QJsonArray> <QJsonDocument> <QJsonObject> <QList> <QMap>
  <QMutex> <QObject> <QRegularExpression> <QString> <QStringList> <QTextStream> <QThread> <QTimer> <QVariant>)
set(corvane_pch_widgets ${corvane_pch_core}
  <QAbstractItemModel> <QAction> <QApplication> <QCheckBox> <QComboBox> <QDialog> <QDialogButtonBox> <QDockWidget>
  <QFontMetrics> <QHBoxLayout> <QHeaderView> <QImage> <QKeyEvent> <QLabel> <QLineEdit> <QMainWindow> <QMenu>
  <QMouseEvent> <QPainter> <QPixmap> <QPlainTextEdit> <QPointer> <QPushButton> <QScrollBar> <QSortFilterProxyModel>
  <QStyledItemDelegate> <QToolBar> <QToolButton> <QTreeView> <QVBoxLayout> <QWidget>)
foreach(kind core widgets)
  set(host corvane_pch_${kind})
  file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/${host}.cpp CONTENT "void corvane_pch_${kind}_host() {}\n")
  if(CORVANE_SHARED_LIBS)
    add_library(${host} SHARED ${CMAKE_BINARY_DIR}/${host}.cpp)
  else()
    add_library(${host} STATIC ${CMAKE_BINARY_DIR}/${host}.cpp)
  endif()
  if(kind STREQUAL "widgets")
    target_link_libraries(${host} PRIVATE Qt6::Widgets)
  else()
    target_link_libraries(${host} PRIVATE Qt6::Core)
  endif()
  # No <target>_EXPORTS macro: a macro defined when the header was made must be defined where it is read.
  set_target_properties(${host} PROPERTIES AUTOMOC OFF DEFINE_SYMBOL "")
  list(TRANSFORM corvane_pch_${kind} REPLACE "^(<.*)>$" "$<$<COMPILE_LANGUAGE:CXX>:\\1$<ANGLE-R>>"
       OUTPUT_VARIABLE headers)
  target_precompile_headers(${host} PRIVATE ${headers})
endforeach()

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
  target_link_libraries(${name} PUBLIC ${ARG_DEPS})
  if(ARG_PCH)
    target_precompile_headers(${name} PRIVATE ${ARG_PCH})
  elseif(Qt6::Widgets IN_LIST ARG_DEPS OR Qt6::Core IN_LIST ARG_DEPS)
    if(Qt6::Widgets IN_LIST ARG_DEPS)
      target_precompile_headers(${name} REUSE_FROM corvane_pch_widgets)
    else()
      target_precompile_headers(${name} REUSE_FROM corvane_pch_core)
    endif()
    # The shared headers are C++ only.
    list(FILTER srcs INCLUDE REGEX "\\.c$")
    if(srcs)
      set_source_files_properties(${srcs} PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
    endif()
  endif()
endfunction()

# corvane_test(<subsystem-dir> LIBS <targets>... [EACH_CASE <suite regex>...])
# One GoogleTest executable per test directory, built from every .cpp in it. CTest runs it once per suite;
# the suites EACH_CASE matches (whole names) once per case (corvane_gtest_suites).
function(corvane_test name)
  cmake_parse_arguments(ARG "" "" "LIBS;EACH_CASE" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(NOT srcs)
    return()
  endif()
  add_executable(test_${name} ${srcs})
  # Qt's widgets for every test program, so that each one can read the shared precompiled header (or parse
  # its headers, should it ever not match).
  target_link_libraries(test_${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock GTest::gtest_main Qt6::Widgets)
  if(TARGET corvane_test_pch)
    target_precompile_headers(test_${name} REUSE_FROM corvane_test_pch)
  endif()
  target_include_directories(test_${name} PRIVATE ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  target_compile_definitions(test_${name} PRIVATE
    CORVANE_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    CORVANE_FIXTURE_DIR="${PROJECT_SOURCE_DIR}/tests/firmware")
  # The time limit catches a hang, not a slow machine: the heaviest tests take about a minute alone and
  # several times that on a fully loaded one.
  corvane_gtest_suites(test_${name} PREFIX ${name} EACH_CASE ${ARG_EACH_CASE}
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen" TIMEOUT 1500)
  # The directory's other tests (screenshots, X sessions, scripts) get the same allowance once it has added
  # them all.
  cmake_language(DEFER CALL corvane_raise_test_timeouts)
endfunction()

# A test's time limit catches a hang, not a busy machine: one that takes a minute alone has taken five on a
# loaded two-core machine. Raises every time limit of the current directory's tests to at least 900 s.
function(corvane_raise_test_timeouts)
  get_property(tests DIRECTORY PROPERTY TESTS)
  foreach(t IN LISTS tests)
    get_test_property(${t} TIMEOUT limit)
    if(limit AND limit LESS 900)
      set_tests_properties(${t} PROPERTIES TIMEOUT 900)
    endif()
  endforeach()
endfunction()

# corvane_gtest_suites(<target> PREFIX <name> [EACH_CASE <suite regex>...] [PROPERTIES <test properties>...])
# Registers the GoogleTest program <target> with CTest: one test "<name>/<suite>" per suite, or one per case
# ("<suite>.<case>") for the suites EACH_CASE matches. The program is listed when CTest starts (after the
# build, as the cases change), by cmake/gtest_suites.cmake.
set(CORVANE_GTEST_SUITES_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/gtest_suites.cmake)
function(corvane_gtest_suites target)
  cmake_parse_arguments(ARG "" "PREFIX" "EACH_CASE;PROPERTIES" ${ARGN})
  set(base "${CMAKE_CURRENT_BINARY_DIR}/${target}_suites")
  set(tests_file "${base}_tests.cmake")
  set(exe "$<TARGET_FILE:${target}>")
  file(GENERATE OUTPUT "${base}_include.cmake" CONTENT
"if(EXISTS [==[${exe}]==])
  if(NOT EXISTS [==[${tests_file}]==] OR NOT [==[${tests_file}]==] IS_NEWER_THAN [==[${exe}]==] OR
     NOT [==[${tests_file}]==] IS_NEWER_THAN \"\${CMAKE_CURRENT_LIST_FILE}\")
    include([==[${CORVANE_GTEST_SUITES_SCRIPT}]==])
    corvane_gtest_suites_impl(EXECUTABLE [==[${exe}]==] WORKING_DIR [==[${CMAKE_CURRENT_BINARY_DIR}]==]
      PREFIX [==[${ARG_PREFIX}]==] CTEST_FILE [==[${tests_file}]==]
      EACH_CASE [==[${ARG_EACH_CASE}]==] PROPERTIES [==[${ARG_PROPERTIES}]==])
  endif()
  include([==[${tests_file}]==])
else()
  add_test(${target}_NOT_BUILT ${target}_NOT_BUILT)
endif()
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${base}_include.cmake")
endfunction()

# corvane_links(<target> <library> <out>): whether <target> links <library>, directly or through others.
function(corvane_links target lib out)
  set(todo ${target})
  set(seen)
  while(todo)
    list(POP_FRONT todo t)
    if(t STREQUAL lib)
      set(${out} TRUE PARENT_SCOPE)
      return()
    endif()
    if(NOT TARGET ${t} OR t IN_LIST seen)
      continue()
    endif()
    list(APPEND seen ${t})
    get_target_property(imported ${t} IMPORTED)
    if(imported)
      continue()
    endif()
    get_target_property(direct ${t} LINK_LIBRARIES)
    get_target_property(interface ${t} INTERFACE_LINK_LIBRARIES)
    foreach(item IN LISTS direct interface)
      if(item AND NOT item MATCHES "-NOTFOUND$")
        string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" item "${item}")
        list(APPEND todo ${item})
      endif()
    endforeach()
  endwhile()
  set(${out} FALSE PARENT_SCOPE)
endfunction()
# corvane_program(<name> MAIN <object library>)
# The program, linked from the objects of <object library> and of every project library it links, with the
# outside libraries they link: one self-contained executable, as with static libraries, while the test
# programs load the shared ones. The objects and outside libraries stay on the target for the reach check.
function(corvane_program name)
  cmake_parse_arguments(ARG "" "MAIN" "" ${ARGN})
  set(todo ${ARG_MAIN})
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
        # An imported target found in a subdirectory is not seen from the program's directory.
        if(item MATCHES "::" AND NOT TARGET ${item})
          message(FATAL_ERROR "${item}: find it in the top-level CMakeLists.txt, beside the other dependencies")
        endif()
        list(APPEND external ${item})
      endif()
    endforeach()
  endwhile()

  set(objects $<TARGET_OBJECTS:${ARG_MAIN}>)
  foreach(lib IN LISTS libs)
    list(APPEND objects $<TARGET_OBJECTS:${lib}>)
  endforeach()
  add_executable(${name} ${objects})
  target_link_libraries(${name} PRIVATE ${external})
  set_target_properties(${name} PROPERTIES LINKER_LANGUAGE CXX AUTOMOC OFF CORVANE_OBJECTS "${objects}"
                                           CORVANE_EXTERNAL "${external}")
endfunction()

# corvane_reach_check(<program> ALLOW <list file>)
# Links <program> (made by corvane_program) a second time from the same objects with --gc-sections, and
# adds the test that compares the functions the linker removed with the allow-list (scripts/check-reach.py).
# Target update_reach_allow_list rewrites the list.
function(corvane_reach_check program)
  cmake_parse_arguments(ARG "" "ALLOW" "" ${ARGN})
  get_target_property(objects ${program} CORVANE_OBJECTS)
  get_target_property(external ${program} CORVANE_EXTERNAL)
  if(NOT objects)
    message(FATAL_ERROR "${program}: the reach check needs a program made by corvane_program")
  endif()
  set(reach ${program}_reach)
  set(log ${CMAKE_CURRENT_BINARY_DIR}/${reach}.gc.txt)
  add_executable(${reach} ${objects})
  target_link_libraries(${reach} PRIVATE ${external})
  set_target_properties(${reach} PROPERTIES LINKER_LANGUAGE CXX AUTOMOC OFF
    CXX_LINKER_LAUNCHER "${PROJECT_SOURCE_DIR}/scripts/link-logged.sh;${log}")
  # The default linker: the check reads its garbage-collection log (the test directory links with lld).
  get_target_property(options ${reach} LINK_OPTIONS)
  if(options)
    list(REMOVE_ITEM options -fuse-ld=lld)
    set_target_properties(${reach} PROPERTIES LINK_OPTIONS "${options}")
  endif()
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
