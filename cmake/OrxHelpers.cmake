# Shared build helpers.

# orx_add_subdirs([EXCEPT folders...]): adds every direct subfolder that has a CMakeLists.txt,
# except the given ones (added before, by name).
function(orx_add_subdirs)
  cmake_parse_arguments(S "" "" "EXCEPT" ${ARGN})
  file(GLOB children RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/*)
  list(SORT children)
  foreach(child ${children})
    if(NOT child IN_LIST S_EXCEPT AND IS_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/${child}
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
  # The precompiled GoogleTest and standard headers of the GoogleTest main
  # (tests/support/CMakeLists.txt). Qt's targets build position-independent code (-fPIC), and
  # the compiler takes a precompiled header only with the -fpic/-fpie it was made with.
  orx_links_qt(with_qt ${T_LIBS})
  if(NOT with_qt)
    target_precompile_headers(${name} REUSE_FROM orxgtestmain)
  endif()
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

# orx_links_qt(RESULT targets...): RESULT is true when one of the targets uses a Qt library,
# itself or through the libraries it passes on.
function(orx_links_qt result)
  set(found FALSE)
  foreach(lib ${ARGN})
    if(lib MATCHES "^Qt6::")
      set(found TRUE)
    elseif(TARGET ${lib})
      get_target_property(next ${lib} INTERFACE_LINK_LIBRARIES)
      if(next)
        # A static library's private libraries come as $<LINK_ONLY:...>: they pass on no
        # compile flags, so they do not count.
        list(FILTER next EXCLUDE REGEX "^\\$<")
        orx_links_qt(found ${next})
      endif()
    endif()
    if(found)
      break()
    endif()
  endforeach()
  set(${result} ${found} PARENT_SCOPE)
endfunction()

# orx_share_library_pch(): gives every C++ library of the program the precompiled standard
# headers it most includes, made once per set of flags (the compiler takes a precompiled header
# only with the flags it was made with): one for the libraries with default symbol visibility,
# one for those built with hidden visibility (the components). The tests have their own
# (tests/support). Called last, when every library exists.
function(orx_share_library_pch)
  set(headers <algorithm> <atomic> <cstdint> <cstring> <functional> <memory> <mutex> <new>
              <optional> <string> <string_view> <vector>)
  set(owner_source ${CMAKE_BINARY_DIR}/orx_std_pch.cpp)
  file(WRITE ${owner_source} "// Owner of the precompiled standard headers (orx_share_library_pch).\n")
  # The owners are libraries of their own, which depend on nothing, so that any library can
  # take their header without a dependency cycle.
  add_library(orx_std_pch OBJECT ${owner_source})
  add_library(orx_std_pch_hidden OBJECT ${owner_source})
  set_target_properties(orx_std_pch_hidden PROPERTIES CXX_VISIBILITY_PRESET hidden
                                                     VISIBILITY_INLINES_HIDDEN ON)
  foreach(owner orx_std_pch orx_std_pch_hidden)
    target_precompile_headers(${owner} PRIVATE ${headers})
  endforeach()

  orx_library_targets(libraries ${CMAKE_SOURCE_DIR})
  list(REMOVE_ITEM libraries orx_std_pch orx_std_pch_hidden)
  foreach(lib ${libraries})
    get_target_property(visibility ${lib} CXX_VISIBILITY_PRESET)
    if(visibility STREQUAL "hidden")
      target_precompile_headers(${lib} REUSE_FROM orx_std_pch_hidden)
    else()
      target_precompile_headers(${lib} REUSE_FROM orx_std_pch)
    endif()
  endforeach()
endfunction()

# orx_library_targets(RESULT dir): the libraries with C++ sources of their own defined in dir
# and its subfolders, without the tests' and the benchmarks'.
function(orx_library_targets result dir)
  set(found "")
  if(NOT dir MATCHES "^${CMAKE_SOURCE_DIR}/(tests|bench)(/|$)")
    get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(target ${targets})
      get_target_property(type ${target} TYPE)
      get_target_property(sources ${target} SOURCES)
      list(FILTER sources INCLUDE REGEX "\\.cpp$")
      if(type MATCHES "^(STATIC|SHARED|MODULE|OBJECT)_LIBRARY$" AND sources)
        list(APPEND found ${target})
      endif()
    endforeach()
  endif()
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(subdir ${subdirs})
    orx_library_targets(below ${subdir})
    list(APPEND found ${below})
  endforeach()
  set(${result} ${found} PARENT_SCOPE)
endfunction()
