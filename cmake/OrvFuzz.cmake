# orv_add_fuzzer(NAME name SOURCES a.cpp ... LIBS lib ...)
# A libFuzzer target (ORVBBS_FUZZ, clang): the parser's own sources compiled
# into it, instrumented for coverage with AddressSanitizer and
# UndefinedBehaviorSanitizer. Fuzz targets find tests/support/ helpers.
function(orv_add_fuzzer)
  cmake_parse_arguments(F "" "NAME" "SOURCES;LIBS" ${ARGN})
  add_executable(${F_NAME} ${F_SOURCES})
  target_compile_options(${F_NAME} PRIVATE -fsanitize=fuzzer,address,undefined)
  target_link_options(${F_NAME} PRIVATE -fsanitize=fuzzer,address,undefined)
  target_include_directories(${F_NAME} PRIVATE ${PROJECT_SOURCE_DIR}/tests ${PROJECT_SOURCE_DIR}/lib)
  target_link_libraries(${F_NAME} PRIVATE ${F_LIBS})
endfunction()
