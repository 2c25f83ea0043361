# libFuzzer targets. A target NAME is one source file, NAME_fuzzer.cpp, whose
# LLVMFuzzerTestOneInput checks what the system promises for any input; beside it, corpus/NAME/
# holds its seed inputs and NAME.dict the words its parser looks for, and NAME.options, when
# there is one, the libFuzzer options of all its runs, one a line ("#" starts a comment line).
# ctest runs each target for RUNS inputs from its seeds (tests/fuzz/run-bounded); tools/fuzz
# runs one for a chosen time.
include_guard(GLOBAL)
add_custom_target(oculon_fuzz_targets)

function(oculon_add_fuzz_target name)
  cmake_parse_arguments(ARG "" "RUNS" "LIBRARIES" ${ARGN})
  if(NOT ARG_RUNS)
    message(FATAL_ERROR "fuzz target ${name}: RUNS, the inputs of its bounded run, is missing")
  endif()
  set(target ${name}_fuzzer)
  set(corpus ${CMAKE_CURRENT_SOURCE_DIR}/corpus/${name})
  set(dictionary ${CMAKE_CURRENT_SOURCE_DIR}/${name}.dict)
  foreach(needed IN ITEMS ${CMAKE_CURRENT_SOURCE_DIR}/${target}.cpp ${corpus} ${dictionary})
    if(NOT EXISTS ${needed})
      message(FATAL_ERROR "fuzz target ${name}: ${needed} is missing")
    endif()
  endforeach()

  add_executable(${target} ${target}.cpp)
  target_link_libraries(${target} PRIVATE ${ARG_LIBRARIES} project_options)
  target_link_options(${target} PRIVATE -fsanitize=fuzzer)
  add_dependencies(oculon_fuzz_targets ${target})

  set(options_file ${CMAKE_CURRENT_SOURCE_DIR}/${name}.options)
  set(options "")
  if(EXISTS ${options_file})
    file(STRINGS ${options_file} options REGEX "^-")
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${options_file})
  endif()

  add_test(NAME ${target}
           COMMAND ${PROJECT_SOURCE_DIR}/tests/fuzz/run-bounded $<TARGET_FILE:${target}> ${ARG_RUNS}
                   ${corpus} ${dictionary} ${CMAKE_CURRENT_BINARY_DIR}/bounded/${name} ${options})
  set_tests_properties(${target} PROPERTIES TIMEOUT 600)
endfunction()
