# The fuzz build (scripts/fuzz.sh; clang only). Included before the first library, so every library of
# ours in this build tree is instrumented for libFuzzer's coverage and checked by AddressSanitizer and
# UndefinedBehaviorSanitizer: the fuzz targets link the real library targets, never copies of their
# source lists, so their link lists follow the code.
#
# Adding a target is one line in a fuzz/ folder:
#   morvane_fuzz_target(<name> <source> [LIBS <libs>...] [SEEDS <globs under the testdata folder>...]
#                       [DICT <file>] [OPTIONS "<libFuzzer options>"])
# The source defines LLVMFuzzerTestOneInput. Written into <build>/fuzz for scripts/fuzz.sh:
#   targets         the fuzz targets this configuration defines, one a line (what the script builds
#                   and runs);
#   <name>.seeds    the test point files that seed its corpus;
#   <name>.dict     its libFuzzer dictionary, when it has one;
#   <name>.options  extra libFuzzer options (a tighter memory cap), when it has them.
if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  message(FATAL_ERROR "MORVANE_BUILD_FUZZ needs clang: configure with CC=clang-14 CXX=clang++-14 (scripts/fuzz.sh does)")
endif()
if(MORVANE_FUZZ_HANDOFFS AND MORVANE_POINTIO_ONLY)
  message(FATAL_ERROR "MORVANE_FUZZ_HANDOFFS needs the cloud and scene libraries: configure without MORVANE_POINTIO_ONLY")
endif()

set(MORVANE_FUZZ_SANITIZERS -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
add_compile_options(-fsanitize=fuzzer-no-link ${MORVANE_FUZZ_SANITIZERS})
add_link_options(${MORVANE_FUZZ_SANITIZERS})

set(MORVANE_FUZZ_DIR ${CMAKE_BINARY_DIR}/fuzz)
file(WRITE ${MORVANE_FUZZ_DIR}/targets "")

function(morvane_fuzz_target name source)
  cmake_parse_arguments(FUZZ "" "DICT;OPTIONS" "LIBS;SEEDS" ${ARGN})
  add_executable(${name} ${source})
  target_link_libraries(${name} PRIVATE ${FUZZ_LIBS})
  target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  set_target_properties(${name} PROPERTIES AUTOMOC OFF AUTOUIC OFF AUTORCC OFF)
  file(APPEND ${MORVANE_FUZZ_DIR}/targets "${name}\n")

  set(seeds "")
  foreach(pattern IN LISTS FUZZ_SEEDS)
    file(GLOB found ${MORVANE_TESTDATA_DIR}/${pattern})
    list(APPEND seeds ${found})
  endforeach()
  list(JOIN seeds "\n" seedText)
  file(WRITE ${MORVANE_FUZZ_DIR}/${name}.seeds "${seedText}\n")
  file(REMOVE ${MORVANE_FUZZ_DIR}/${name}.dict ${MORVANE_FUZZ_DIR}/${name}.options)
  if(FUZZ_DICT)
    configure_file(${FUZZ_DICT} ${MORVANE_FUZZ_DIR}/${name}.dict COPYONLY)
  endif()
  if(FUZZ_OPTIONS)
    file(WRITE ${MORVANE_FUZZ_DIR}/${name}.options "${FUZZ_OPTIONS}\n")
  endif()
endfunction()
