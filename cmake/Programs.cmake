# Reads programs.list, the one list of Gridora's programs, into
#   GRIDORA_PROGRAMS        the names, in the list's order
#   GRIDORA_MENU_PROGRAMS   those marked "menu"
#   GRIDORA_FAMILY_<NAME>   the folder that builds program NAME
# and checks that every program the build defines is listed in the folder
# the list names, and that every listed program is built.

set(GRIDORA_PROGRAM_LIST ${PROJECT_SOURCE_DIR}/programs.list)
set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
             ${GRIDORA_PROGRAM_LIST})
file(STRINGS ${GRIDORA_PROGRAM_LIST} _gridora_lines)
set(GRIDORA_PROGRAMS)
set(GRIDORA_MENU_PROGRAMS)
foreach(_line IN LISTS _gridora_lines)
  if(_line MATCHES "^[ \t]*(#|$)")
    continue()
  endif()
  if(NOT _line MATCHES "^([a-z][a-z0-9-]*)[ \t]+([a-z][a-z0-9_-]*)([ \t]+menu)?[ \t]*$")
    message(FATAL_ERROR "programs.list: cannot read the line '${_line}' (NAME FAMILY [menu])")
  endif()
  list(APPEND GRIDORA_PROGRAMS ${CMAKE_MATCH_1})
  set(GRIDORA_FAMILY_${CMAKE_MATCH_1} ${CMAKE_MATCH_2})
  if(CMAKE_MATCH_3)
    list(APPEND GRIDORA_MENU_PROGRAMS ${CMAKE_MATCH_1})
  endif()
endforeach()
# The same list as one C string, "name,name,...", for the tests.
string(REPLACE ";" "," GRIDORA_PROGRAMS_TEXT "${GRIDORA_PROGRAMS}")

# gridora_check_program(TARGET): TARGET is listed, with the calling folder
# as its family.
function(gridora_check_program target)
  if(NOT target IN_LIST GRIDORA_PROGRAMS)
    message(FATAL_ERROR "program ${target} is not in programs.list")
  endif()
  get_filename_component(folder ${CMAKE_CURRENT_SOURCE_DIR} NAME)
  if(NOT folder STREQUAL GRIDORA_FAMILY_${target})
    message(FATAL_ERROR "programs.list names ${GRIDORA_FAMILY_${target}} as the folder of "
                        "${target}, but ${folder} builds it")
  endif()
endfunction()

# gridora_check_all_programs(): called once every folder is read.
function(gridora_check_all_programs)
  foreach(p IN LISTS GRIDORA_PROGRAMS)
    if(NOT TARGET ${p})
      message(FATAL_ERROR "programs.list names ${p}, but no folder builds it")
    endif()
  endforeach()
endfunction()
