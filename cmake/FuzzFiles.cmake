# What scripts/fuzz.sh needs beside a fuzz target, written into <build>/fuzz:
#   <name>.seeds    the test point files that seed its corpus (globs under MORVANE_TESTDATA_DIR);
#   <name>.dict     its libFuzzer dictionary, when it has one;
#   <name>.options  extra libFuzzer options (a tighter memory cap), when it has them.
function(morvane_fuzz_files name)
  cmake_parse_arguments(FUZZ "" "DICT;OPTIONS" "SEEDS" ${ARGN})
  set(dir ${CMAKE_BINARY_DIR}/fuzz)
  set(seeds "")
  foreach(pattern IN LISTS FUZZ_SEEDS)
    file(GLOB found ${MORVANE_TESTDATA_DIR}/${pattern})
    list(APPEND seeds ${found})
  endforeach()
  list(JOIN seeds "\n" seedText)
  file(WRITE ${dir}/${name}.seeds "${seedText}\n")
  if(FUZZ_DICT)
    configure_file(${FUZZ_DICT} ${dir}/${name}.dict COPYONLY)
  endif()
  if(FUZZ_OPTIONS)
    file(WRITE ${dir}/${name}.options "${FUZZ_OPTIONS}\n")
  endif()
endfunction()
