# Builds the fuzz targets with clang and runs each briefly from its seed inputs.
# Called by ctest:  cmake -DSOURCE=<fuzz dir> -DBUILD=<dir> -DCLANGXX=<clang++>
#                         [-DSECONDS=5] -P run_smoke.cmake
if(NOT SECONDS)
  set(SECONDS 5)
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -S ${SOURCE} -B ${BUILD} -DCMAKE_CXX_COMPILER=${CLANGXX}
                RESULT_VARIABLE rc OUTPUT_QUIET)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "configuring the fuzz build failed")
endif()
set(targets storage_fuzz records_fuzz import_ascii_fuzz import_merge_fuzz import_tabwright_fuzz
            import_dif_fuzz import_dbase2_fuzz import_dbase3_fuzz)
execute_process(COMMAND ${CMAKE_COMMAND} --build ${BUILD} -j2 --target ${targets}
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "building the fuzz targets failed:\n${out}")
endif()
foreach(target ${targets})
  set(corpus ${BUILD}/smoke-corpus-${target})
  file(REMOVE_RECURSE ${corpus})
  file(MAKE_DIRECTORY ${corpus})
  execute_process(COMMAND ${CMAKE_COMMAND} -E env CORVELLA_FUZZ_SEEDS=${corpus} ${BUILD}/${target}
                  RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "writing the seed inputs of ${target} failed")
  endif()
  execute_process(COMMAND ${CMAKE_COMMAND} -E env ASAN_OPTIONS=detect_leaks=0
                          ${BUILD}/${target} -max_total_time=${SECONDS} -seed=1 -timeout=20
                          -max_len=8192 -artifact_prefix=${BUILD}/${target}- ${corpus}
                  RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "the fuzz target ${target} failed; the input is in ${BUILD}/")
  endif()
endforeach()
