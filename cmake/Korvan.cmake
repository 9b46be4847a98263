# Build helpers shared by every folder.

# Adds each listed folder that has a CMakeLists.txt of its own.
function(korvan_add_subdirectories)
  foreach(dir IN LISTS ARGN)
    if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/CMakeLists.txt)
      add_subdirectory(${dir})
    endif()
  endforeach()
endfunction()

# korvan_form_edit(IN OUT EDIT...): writes form file IN to OUT with cmake/form_edit.py's EDITs
# (OBJECT.PROPERTY=VALUE, -OBJECT.PROPERTY), at configure time; configure runs again when IN
# changes. python3 (a dependency of the project) reads the form: the Windows builds configure
# without a native compiler, so none of the project's own programs can. Debian's own is preferred
# to whatever PATH finds first (a version manager's shim starts in seconds, not milliseconds).
macro(korvan_find_python)
  find_program(KORVAN_PYTHON3 NAMES python3 HINTS /usr/bin REQUIRED)
endmacro()
function(korvan_form_edit in out)
  korvan_find_python()
  execute_process(COMMAND ${KORVAN_PYTHON3} ${PROJECT_SOURCE_DIR}/cmake/form_edit.py edit ${in} ${out} ${ARGN}
                  RESULT_VARIABLE status ERROR_VARIABLE why)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "cannot make ${out} from ${in}: ${why}")
  endif()
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${in})
endfunction()

# korvan_form_value(VAR FORM OBJECT PROPERTY): VAR is the property's value as stored in FORM (a
# string decoded), or empty when FORM does not store it.
function(korvan_form_value var form object property)
  korvan_find_python()
  execute_process(COMMAND ${KORVAN_PYTHON3} ${PROJECT_SOURCE_DIR}/cmake/form_edit.py get ${form} ${object} ${property}
                  RESULT_VARIABLE status OUTPUT_VARIABLE value ERROR_QUIET)
  if(NOT status EQUAL 0)
    set(value "")
  endif()
  string(REGEX REPLACE "\n$" "" value "${value}")
  set(${var} "${value}" PARENT_SCOPE)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${form})
endfunction()

# Whether scripts/sandbox can make its namespaces here (as root, or through an unprivileged user
# namespace). Where it cannot, the suites that need it are still listed, and ctest reports each
# as skipped (the sandbox exits with 77 and says why); the build itself never needs it.
if(NOT WIN32 AND KORVAN_TESTS)
  execute_process(COMMAND ${PROJECT_SOURCE_DIR}/scripts/sandbox --available
                  RESULT_VARIABLE korvan_sandbox_status ERROR_VARIABLE korvan_sandbox_why
                  OUTPUT_QUIET)
  if(korvan_sandbox_status EQUAL 0)
    set(KORVAN_SANDBOX_AVAILABLE ON)
  else()
    set(KORVAN_SANDBOX_AVAILABLE OFF)
    string(STRIP "${korvan_sandbox_why}" korvan_sandbox_why)
    message(WARNING "${korvan_sandbox_why}\nThe suites that need the sandbox will be skipped.")
  endif()
endif()

# The end-to-end rows' hosts file (tests/e2e/hosts.sh): the query's host of the maker's form at
# 127.0.0.1; made again whenever the form changes.
if(NOT WIN32 AND KORVAN_TESTS)
  set(KORVAN_E2E_HOSTS ${CMAKE_BINARY_DIR}/e2e-hosts)
  execute_process(COMMAND bash ${PROJECT_SOURCE_DIR}/tests/e2e/hosts.sh
                  OUTPUT_FILE ${KORVAN_E2E_HOSTS} RESULT_VARIABLE korvan_hosts_status)
  if(NOT korvan_hosts_status EQUAL 0)
    message(FATAL_ERROR "tests/e2e/hosts.sh could not make the end-to-end hosts file")
  endif()
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
               ${PROJECT_SOURCE_DIR}/launcher/Unit1.dfm ${PROJECT_SOURCE_DIR}/tests/e2e/hosts)
endif()

# korvan_test(NAME SOURCES a.cpp ... LIBS lib ... [WINE | WINE_ONLY] [SANDBOX] [HOSTS file])
# A GoogleTest program. Natively its cases join ctest one by one; SANDBOX runs them in a private
# network namespace (scripts/sandbox), with HOSTS as its /etc/hosts. WINE also builds it in the
# win64 build, and the native ctest then runs that .exe under Wine inside the sandbox; WINE_ONLY
# (tests of Windows code) builds it in the win64 build only.
function(korvan_test name)
  cmake_parse_arguments(T "WINE;WINE_ONLY;SANDBOX" "HOSTS" "SOURCES;LIBS" ${ARGN})
  if(T_WINE_ONLY)
    set(T_WINE ON)
  endif()
  if(WIN32 AND NOT T_WINE)
    return()
  endif()
  if(NOT WIN32 AND T_WINE_ONLY)
    # Windows code only: nothing to build here, the win64 build's program runs under Wine.
    korvan_wine_test(${name})
    return()
  endif()
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  if(WIN32)
    return()
  endif()
  set(sandbox ${PROJECT_SOURCE_DIR}/scripts/sandbox)
  set(prefix)
  if(T_SANDBOX OR T_HOSTS)
    set(prefix ${sandbox})
    if(T_HOSTS)
      list(APPEND prefix --hosts ${T_HOSTS})
    endif()
    list(APPEND prefix --)
  endif()
  if(prefix AND NOT KORVAN_SANDBOX_AVAILABLE)
    # Its cases cannot even be listed here: one test for the whole program, reported as skipped.
    add_test(NAME ${name} COMMAND ${prefix} $<TARGET_FILE:${name}>)
    set_tests_properties(${name} PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 600)
  else()
    # gtest_discover_tests takes the sandbox prefix from this target property, for the listing
    # and for every discovered case alike. Rows are named by their tables' name generators; the
    # printed values stay out of the names.
    if(prefix)
      set_target_properties(${name} PROPERTIES CROSSCOMPILING_EMULATOR "${prefix}")
    endif()
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 NO_PRETTY_VALUES
                         PROPERTIES TIMEOUT 120 SKIP_RETURN_CODE 77)
  endif()
  if(T_WINE)
    korvan_wine_test(${name} ${T_HOSTS})
  endif()
endfunction()

# korvan_test_setup(TEST...): what every test run through the sandbox gets. Its name
# (KORVAN_TEST_NAME), under which scripts/sandbox records its wall and CPU time for the summary of
# scripts/test.sh; and its cost, the seconds it took in a measured run (tests/costs.txt), so that
# a parallel ctest starts the long ones first and the run does not end waiting on one of them.
# A test the table does not name (a new one) starts among the short ones until the table is made
# again (tests/costs.txt says how).
file(STRINGS ${CMAKE_CURRENT_LIST_DIR}/../tests/costs.txt korvan_cost_lines REGEX "^[^#]")
foreach(line IN LISTS korvan_cost_lines)
  string(REGEX MATCH "^([^ ]+) +([0-9.]+)$" _ "${line}")
  if(CMAKE_MATCH_1)
    set(KORVAN_COST_${CMAKE_MATCH_1} ${CMAKE_MATCH_2})
  endif()
endforeach()
function(korvan_test_setup)
  foreach(test IN LISTS ARGN)
    set_property(TEST ${test} APPEND PROPERTY ENVIRONMENT KORVAN_TEST_NAME=${test})
    if(DEFINED KORVAN_COST_${test})
      set_property(TEST ${test} PROPERTY COST ${KORVAN_COST_${test}})
    endif()
  endforeach()
endfunction()

# korvan_wine_test(NAME [HOSTS]): natively, runs the win64 build's NAME.exe under Wine in the
# sandbox, when KORVAN_WIN64_DIR names that build.
function(korvan_wine_test name)
  if(NOT KORVAN_WIN64_DIR)
    return()
  endif()
  file(RELATIVE_PATH rel ${CMAKE_BINARY_DIR} ${CMAKE_CURRENT_BINARY_DIR})
  set(exe ${KORVAN_WIN64_DIR}/${rel}/${name}.exe)
  set(wprefix ${PROJECT_SOURCE_DIR}/scripts/sandbox --wine)
  if(ARGC GREATER 1)
    list(APPEND wprefix --hosts ${ARGV1})
  endif()
  add_test(NAME wine.${name} COMMAND ${wprefix} -- wine ${exe})
  set_tests_properties(wine.${name} PROPERTIES TIMEOUT 600 LABELS wine
                                               SKIP_RETURN_CODE 77)
  korvan_test_setup(wine.${name})
endfunction()

# korvan_e2e_cases(GROUP SCRIPT CASE...): one Wine test wine.GROUP.CASE per case, running
# `bash SCRIPT CASE <win64 build> <shots folder>` in the sandbox with Wine, a virtual display and
# the end-to-end hosts file (KORVAN_E2E_HOSTS); skipped (77) where no sandbox can be made.
function(korvan_e2e_cases group script)
  if(NOT KORVAN_WIN64_DIR)
    return()
  endif()
  foreach(case IN LISTS ARGN)
    add_test(NAME wine.${group}.${case}
             COMMAND ${PROJECT_SOURCE_DIR}/scripts/sandbox --wine --display
                     --hosts ${KORVAN_E2E_HOSTS} --
                     bash ${script} ${case} ${KORVAN_WIN64_DIR} ${CMAKE_CURRENT_BINARY_DIR}/shots)
    set_tests_properties(wine.${group}.${case} PROPERTIES TIMEOUT 240 LABELS wine
                                                         SKIP_RETURN_CODE 77)
    korvan_test_setup(wine.${group}.${case})
  endforeach()
endfunction()

# korvan_fuzz(NAME SOURCES a.cpp ... LIBS lib ...): a libFuzzer target; scripts/fuzz.sh runs it.
function(korvan_fuzz name)
  cmake_parse_arguments(F "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${F_SOURCES})
  target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  target_link_libraries(${name} PRIVATE ${F_LIBS})
endfunction()

# korvan_bench(NAME SOURCES a.cpp ... LIBS lib ...): a Google Benchmark program.
function(korvan_bench name)
  cmake_parse_arguments(B "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${B_SOURCES})
  target_link_libraries(${name} PRIVATE ${B_LIBS} benchmark::benchmark)
endfunction()
