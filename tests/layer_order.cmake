# Fails when a file of src/ includes a header of a layer its own layer does
# not reach. The layers and what each links come from the corvella_layer
# lines of the top CMakeLists.txt; a layer reaches itself and, transitively,
# every layer it links. An include counts when its first path component is
# the folder of a layer ("storage/hbam.h").
#
#   cmake -DSOURCE_DIR=<top of the tree> -P layer_order.cmake
#
# With TEST_LINKS (a file of lines "test_x folder: lib lib ...", the link
# libraries of each test program) and TEST_FOLDERS (folders of tests/), it
# checks the test programs instead: each links no layer its folder's library
# does not reach, the files of each listed folder include none, and the
# shared fixture's headers reach no higher than their users: the dictionary
# for all but fixture/dbfixture.h, output for that one.

cmake_minimum_required(VERSION 3.25)

if(NOT SOURCE_DIR)
  message(FATAL_ERROR "layer_order.cmake: SOURCE_DIR is not set")
endif()

file(READ ${SOURCE_DIR}/CMakeLists.txt _top)
string(REGEX MATCH "foreach\\(sub ([a-z ]+)\\)" _m "${_top}")
if(NOT CMAKE_MATCH_1)
  message(FATAL_ERROR "no foreach(sub ...) list of layers in CMakeLists.txt")
endif()
string(REPLACE " " ";" _layers "${CMAKE_MATCH_1}")

# Direct links of each layer.
foreach(_l ${_layers})
  set(_links_${_l} "")
endforeach()
string(REGEX MATCHALL "\ncorvella_layer\\([^)]*\\)" _lines "${_top}")
foreach(_line ${_lines})
  string(REGEX REPLACE "\ncorvella_layer\\(([^)]*)\\)" "\\1" _args "${_line}")
  string(REGEX REPLACE "[ \t]+" ";" _args "${_args}")
  list(POP_FRONT _args _name)
  foreach(_dep ${_args})
    if(_dep IN_LIST _layers)
      list(APPEND _links_${_name} ${_dep})
    endif()
  endforeach()
endforeach()

# What each layer reaches: itself and the closure of its links.
foreach(_l ${_layers})
  set(_reach ${_l})
  set(_todo ${_links_${_l}})
  while(_todo)
    list(POP_FRONT _todo _d)
    if(NOT _d IN_LIST _reach)
      list(APPEND _reach ${_d})
      list(APPEND _todo ${_links_${_d}})
    endif()
  endwhile()
  set(_reach_${_l} ${_reach})
endforeach()

# Appends to _faults every include of a layer that `layer` does not reach
# in the files given. A test's helper header (one under tests/, such as
# "records/add_fixture.h") is checked as a file of its own folder instead.
function(check_includes layer)
  set(_found ${_faults})
  foreach(_f ${ARGN})
    file(STRINGS ${_f} _incs REGEX "^[ \t]*#[ \t]*include[ \t]*\"[a-z]+/")
    foreach(_inc ${_incs})
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([a-z]+)/.*" "\\1" _target "${_inc}")
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]*)\".*" "\\1" _header "${_inc}")
      if(_target IN_LIST _layers AND NOT _target IN_LIST _reach_${layer}
         AND NOT EXISTS ${SOURCE_DIR}/tests/${_header})
        file(RELATIVE_PATH _rel ${SOURCE_DIR} ${_f})
        string(STRIP "${_inc}" _inc)
        list(APPEND _found "${_rel} (layer ${layer}): ${_inc}")
      endif()
    endforeach()
  endforeach()
  set(_faults ${_found} PARENT_SCOPE)
endfunction()

# Stops with the faults found (what: what they are) or says that none was.
macro(finish none what ok)
  if(_checked EQUAL 0)
    message(FATAL_ERROR "${none}")
  endif()
  if(_faults)
    list(LENGTH _faults _n)
    string(REPLACE ";" "\n  " _text "${_faults}")
    message(FATAL_ERROR "${_n} ${what}:\n  ${_text}")
  endif()
  message(STATUS "${_checked} ${ok}")
endmacro()

set(_faults "")
set(_checked 0)

if(TEST_LINKS)
  file(STRINGS ${TEST_LINKS} _programs)
  foreach(_p ${_programs})
    string(REGEX MATCH "^([a-z_]+) ([a-z]+): (.*)$" _m "${_p}")
    set(_prog ${CMAKE_MATCH_1})
    set(_sub ${CMAKE_MATCH_2})
    string(REPLACE " " ";" _libs "${CMAKE_MATCH_3}")
    math(EXPR _checked "${_checked} + 1")
    foreach(_lib ${_libs})
      if(_lib IN_LIST _layers AND NOT _lib IN_LIST _reach_${_sub})
        list(APPEND _faults "${_prog} (layer ${_sub}) links ${_lib}")
      endif()
    endforeach()
  endforeach()
  foreach(_sub ${TEST_FOLDERS})
    file(GLOB _files ${SOURCE_DIR}/tests/${_sub}/*.h ${SOURCE_DIR}/tests/${_sub}/*.cpp)
    check_includes(${_sub} ${_files})
  endforeach()
  file(GLOB _files ${SOURCE_DIR}/tests/fixture/*.h)
  list(REMOVE_ITEM _files ${SOURCE_DIR}/tests/fixture/dbfixture.h)
  check_includes(dictionary ${_files})
  check_includes(output ${SOURCE_DIR}/tests/fixture/dbfixture.h)
  finish("no test programs listed in ${TEST_LINKS}"
         "link(s) or include(s) of a layer above the test's own"
         "test programs: every link and include stays within their layers")
  return()
endif()

foreach(_l ${_layers})
  file(GLOB _files ${SOURCE_DIR}/src/${_l}/*.h ${SOURCE_DIR}/src/${_l}/*.cpp)
  list(LENGTH _files _n)
  math(EXPR _checked "${_checked} + ${_n}")
  check_includes(${_l} ${_files})
endforeach()

finish("no source files found under ${SOURCE_DIR}/src"
       "include(s) of a header above the including layer"
       "files: every include stays within the layers below")
