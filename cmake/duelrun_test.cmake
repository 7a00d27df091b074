# duelrun_add_test(name SOURCES ... LIBS ... [FIXTURES f...]): one GoogleTest executable
# registered with ctest; each of its tests requires the named ctest fixtures (e.g. postgres).
function(duelrun_add_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS;FIXTURES" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gtest_main duelrun_warnings)
  set(properties TIMEOUT 120)
  if(ARG_FIXTURES)
    list(JOIN ARG_FIXTURES "\\;" fixtures)
    list(APPEND properties FIXTURES_REQUIRED "${fixtures}")
  endif()
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES ${properties})
endfunction()
