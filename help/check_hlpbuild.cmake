# Runs hlpbuild on small sources: topics that do not fit, a missing topic and
# a character the screen cannot show fail; a good source gives the exact
# block layout (21 lines of 60 characters and CR LF per topic).
#   cmake -DHLPBUILD=<path> -DWORK=<dir> -P check_hlpbuild.cmake
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})

function(expect_failure name text)
  file(WRITE ${WORK}/${name}.txt "${text}")
  execute_process(COMMAND ${HLPBUILD} --require 1 ${WORK}/${name}.hlp ${WORK}/${name}.txt
                  RESULT_VARIABLE rc ERROR_VARIABLE err)
  if(rc EQUAL 0 OR EXISTS ${WORK}/${name}.hlp)
    message(FATAL_ERROR "${name}: hlpbuild accepted it")
  endif()
  message(STATUS "${name}: ${err}")
endfunction()

string(REPEAT "x" 61 long)
expect_failure(long_line "@@ 1 t\n${long}\n")
string(REPEAT "line\n" 22 many)
expect_failure(too_many_lines "@@ 1 t\n${many}")
expect_failure(missing_topic "@@ 2 t\ntext\n")
expect_failure(tab "@@ 1 t\na\tb\n")
expect_failure(text_outside "stray\n@@ 1 t\ntext\n")
expect_failure(twice "@@ 1 t\na\n@@ 1 u\nb\n")

string(REPEAT "y" 60 full)
file(WRITE ${WORK}/good.txt "@@ 1 t\nFIRST\n\n@@ 3 t\n${full}\n")
execute_process(COMMAND ${HLPBUILD} --require 1,3 ${WORK}/good.hlp ${WORK}/good.txt RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "good: hlpbuild failed")
endif()
file(SIZE ${WORK}/good.hlp size)
if(NOT size EQUAL 3906)
  message(FATAL_ERROR "good: ${size} bytes, not 3 blocks of 1302")
endif()
file(READ ${WORK}/good.hlp hex HEX)
# Topic 1 starts with its first line padded to 60 and CR LF; topic 2 is blank;
# topic 3 starts at byte 2604 with the full line.
string(SUBSTRING "${hex}" 0 10 first)
string(SUBSTRING "${hex}" 120 4 crlf)
string(SUBSTRING "${hex}" 2604 2 blank)
string(SUBSTRING "${hex}" 5208 2 third)
string(SUBSTRING "${hex}" 5328 4 crlf3)
if(NOT first STREQUAL "4649525354" OR NOT crlf STREQUAL "0d0a" OR NOT blank STREQUAL "20"
   OR NOT third STREQUAL "79" OR NOT crlf3 STREQUAL "0d0a")
  message(FATAL_ERROR "good: wrong layout")
endif()
file(REMOVE_RECURSE ${WORK})
