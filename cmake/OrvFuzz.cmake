# orv_add_fuzzer(NAME name SOURCES a.cpp ... LIBS lib ... CORPUS dir)
# A libFuzzer target with ORVBBS_FUZZ (clang): the parser's own sources
# compiled into it, instrumented for coverage with AddressSanitizer and
# UndefinedBehaviorSanitizer. In every other build the same target is linked
# with a driver that replays its seed corpus once, registered as a test
# (label "fuzz"), so that the targets keep building and their seeds keep
# passing. Fuzz targets find the tests/support/ helpers.
function(orv_add_fuzzer)
  cmake_parse_arguments(F "" "NAME;CORPUS" "SOURCES;LIBS" ${ARGN})
  add_executable(${F_NAME} ${F_SOURCES})
  target_include_directories(${F_NAME} PRIVATE ${PROJECT_SOURCE_DIR}/tests ${PROJECT_SOURCE_DIR}/lib
                             ${CMAKE_CURRENT_SOURCE_DIR}/..)
  target_link_libraries(${F_NAME} PRIVATE ${F_LIBS})
  if(ORVBBS_FUZZ)
    target_compile_options(${F_NAME} PRIVATE -fsanitize=fuzzer,address,undefined)
    target_link_options(${F_NAME} PRIVATE -fsanitize=fuzzer,address,undefined)
  else()
    target_sources(${F_NAME} PRIVATE ${PROJECT_SOURCE_DIR}/tests/support/fuzz_replay_main.cpp)
    set_target_properties(${F_NAME} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
    if(ORVBBS_TESTS)
      add_test(NAME fuzz_replay_${F_NAME} COMMAND ${F_NAME} ${CMAKE_CURRENT_SOURCE_DIR}/${F_CORPUS})
      set_tests_properties(fuzz_replay_${F_NAME} PROPERTIES LABELS fuzz TIMEOUT 120)
    endif()
  endif()
endfunction()
