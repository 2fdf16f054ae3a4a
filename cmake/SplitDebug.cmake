# Install-time helpers that split a program's debugging information off,
# as Debian's packaging does: the installed program is stripped, and the
# information goes to lib/debug/.build-id/XX/REST.debug, where debuggers
# look for it by the program's build id. Included by the install script.

# gridora_install_debug_info(PROGRAM ROOT): writes the debugging information
# of the built PROGRAM below ROOT (the installed prefix, DESTDIR included).
function(gridora_install_debug_info program root objcopy readelf)
  execute_process(COMMAND ${readelf} -n ${program} OUTPUT_VARIABLE notes RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0 OR NOT notes MATCHES "Build ID: ([0-9a-f][0-9a-f])([0-9a-f]+)")
    message(FATAL_ERROR "${program} has no build id: cannot place its debugging information")
  endif()
  set(dir ${root}/lib/debug/.build-id/${CMAKE_MATCH_1})
  set(out ${dir}/${CMAKE_MATCH_2}.debug)
  file(MAKE_DIRECTORY ${dir})
  message(STATUS "Installing: ${out}")
  execute_process(COMMAND ${objcopy} --only-keep-debug --compress-debug-sections ${program} ${out}
                  RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "objcopy --only-keep-debug ${program} failed")
  endif()
  file(CHMOD ${out} PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
  list(APPEND CMAKE_INSTALL_MANIFEST_FILES ${out})
  set(CMAKE_INSTALL_MANIFEST_FILES ${CMAKE_INSTALL_MANIFEST_FILES} PARENT_SCOPE)
endfunction()

# gridora_strip_installed(FILE STRIP): strips the installed program as
# Debian does (symbols, debugging information, comment and note sections;
# the build id stays).
function(gridora_strip_installed file strip)
  execute_process(COMMAND ${strip} --remove-section=.comment --remove-section=.note
                          --strip-unneeded ${file} RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "strip ${file} failed")
  endif()
endfunction()
