# Builds the fuzz target with clang and runs it briefly from the seed inputs.
# Called by ctest:  cmake -DSOURCE=<fuzz dir> -DBUILD=<dir> -DCLANGXX=<clang++>
#                         [-DRUNS=2000] -P run_smoke.cmake
if(NOT RUNS)
  set(RUNS 2000)
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -S ${SOURCE} -B ${BUILD} -DCMAKE_CXX_COMPILER=${CLANGXX}
                RESULT_VARIABLE rc OUTPUT_QUIET)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "configuring the fuzz build failed")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} --build ${BUILD} -j2 --target storage_fuzz
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "building the fuzz target failed:\n${out}")
endif()
set(corpus ${BUILD}/smoke-corpus)
file(REMOVE_RECURSE ${corpus})
file(MAKE_DIRECTORY ${corpus})
execute_process(COMMAND ${CMAKE_COMMAND} -E env CORVELLA_FUZZ_SEEDS=${corpus} ${BUILD}/storage_fuzz
                RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "writing the seed inputs failed")
endif()
execute_process(COMMAND ${BUILD}/storage_fuzz -runs=${RUNS} -seed=1 -timeout=20 -max_len=8192
                        -artifact_prefix=${BUILD}/ ${corpus}
                RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the fuzz target failed; the input is in ${BUILD}/")
endif()
