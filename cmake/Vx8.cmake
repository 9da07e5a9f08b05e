# Shared build helpers.

# Warnings are errors in our own code.
function(vx8_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Werror)
endfunction()

# vx8_core_library(NAME sources... [DEPS libs...])
# A subsystem's static library; it joins vx8core, which apps and tests link.
function(vx8_core_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${ARG_DEPS})
  vx8_warnings(${name})
  target_link_libraries(vx8core INTERFACE ${name})
endfunction()

# vx8_test(NAME sources... [LIBS libs...])
# One GoogleTest executable; each test case becomes one CTest test.
function(vx8_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE vx8_test_support ${ARG_LIBS} GTest::gtest GTest::gmock)
  vx8_warnings(${name})
  # The test main (tests/support/TestMain.cpp) supplies the folders and the
  # offscreen platform as environment defaults.
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST)
endfunction()

# vx8_bench(NAME sources... [LIBS libs...])
function(vx8_bench name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} benchmark::benchmark benchmark::benchmark_main)
  vx8_warnings(${name})
endfunction()

# vx8_gui_library(NAME sources... [DEPS libs...])
# A ui/ folder's Qt Widgets library; it joins vx8gui. Only ui/ folders and
# apps/ may include Qt.
function(vx8_gui_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  set_target_properties(${name} PROPERTIES AUTOMOC ON AUTOUIC ON AUTORCC ON)
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC vx8core Qt6::Widgets ${ARG_DEPS})
  vx8_warnings(${name})
  target_link_libraries(vx8gui INTERFACE ${name})
endfunction()

# vx8_core_folder(NAME [DEPS libs...])
# Builds every .cpp under the current folder (ui/ sub-folders excepted) as
# the subsystem's library, so adding a file needs no edit here. Dependencies
# that do not exist yet are skipped; a folder without sources builds nothing.
function(vx8_core_folder name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} *.cpp)
  list(FILTER sources EXCLUDE REGEX "(^|/)ui/")
  if(NOT sources)
    return()
  endif()
  set(deps "")
  foreach(dep IN LISTS ARG_DEPS)
    if(TARGET ${dep})
      list(APPEND deps ${dep})
    endif()
  endforeach()
  vx8_core_library(${name} SOURCES ${sources} DEPS ${deps})
endfunction()
