# orv_add_gtest(NAME name SOURCES a.cpp ... LIBS lib ...)
# One GoogleTest executable per module, registered with CTest.
# Tests find the built programs through ORVBBS_BIN (build/bin) and the
# sources through ORVBBS_SOURCE_DIR.
function(orv_add_gtest)
  cmake_parse_arguments(T "" "NAME" "SOURCES;LIBS" ${ARGN})
  find_package(GTest REQUIRED)
  add_executable(${T_NAME} ${T_SOURCES})
  set_target_properties(${T_NAME} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main pthread)
  target_include_directories(${T_NAME} PRIVATE ${CMAKE_SOURCE_DIR}/tests)
  target_compile_definitions(${T_NAME} PRIVATE
    ORVBBS_BIN="${CMAKE_BINARY_DIR}/bin"
    ORVBBS_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
  include(GoogleTest)
  gtest_discover_tests(${T_NAME} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300)
endfunction()

# orv_add_script_test(NAME name COMMAND script args...)
# A shell test (end-to-end or tmux smoke test) run from the build directory.
function(orv_add_script_test)
  cmake_parse_arguments(T "" "NAME" "COMMAND" ${ARGN})
  add_test(NAME ${T_NAME} COMMAND ${T_COMMAND})
  set_tests_properties(${T_NAME} PROPERTIES TIMEOUT 600
    ENVIRONMENT "ORVBBS_BIN=${CMAKE_BINARY_DIR}/bin;ORVBBS_SOURCE_DIR=${CMAKE_SOURCE_DIR}")
endfunction()
