# Shared build helpers.

# orx_add_subdirs(): adds every direct subfolder that has a CMakeLists.txt.
function(orx_add_subdirs)
  file(GLOB children RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/*)
  list(SORT children)
  foreach(child ${children})
    if(IS_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/${child}
       AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${child}/CMakeLists.txt)
      add_subdirectory(${child})
    endif()
  endforeach()
endfunction()

# orx_add_gtest(NAME SOURCES... [LIBS libs...] [TIMEOUT seconds] [LABELS labels...])
# A GoogleTest executable in build/tests, each test case registered with CTest (with the
# given CTest labels).
# Every test has a time-out so that a threaded test fails instead of hanging. The main is
# tests/support/GTestMain.cpp: the executable fails when its tests leave a thread running.
function(orx_add_gtest name)
  cmake_parse_arguments(T "" "TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 120)
  endif()
  # Instrumented code runs several times slower: ThreadSanitizer about ten times.
  if(ORX_SANITIZER STREQUAL "thread")
    math(EXPR T_TIMEOUT "${T_TIMEOUT} * 10")
  elseif(ORX_SANITIZER)
    math(EXPR T_TIMEOUT "${T_TIMEOUT} * 4")
  endif()
  add_executable(${name} ${T_SOURCES} ${T_UNPARSED_ARGUMENTS})
  target_link_libraries(${name} PRIVATE ${T_LIBS} orxgtestmain GTest::gtest GTest::gmock Threads::Threads)
  target_compile_definitions(${name} PRIVATE
    ORX_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
    ORX_BIN_DIR="${ORX_BIN_DIR}"
    ORX_SAMPLES_DIR="${CMAKE_SOURCE_DIR}/../shared/samples")
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  set(properties TIMEOUT ${T_TIMEOUT})
  if(T_LABELS)
    list(APPEND properties LABELS "${T_LABELS}")
  endif()
  gtest_discover_tests(${name}
    WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/tests
    DISCOVERY_TIMEOUT 300
    PROPERTIES ${properties})
endfunction()
