# How Gridora installs and how its Debian packages are made.
#
# Components: "gridora" is everything a user needs (the default component
# of every install rule), "dbgsym" the debugging information of the
# optimised programs, "tree" what only a plain install gets (the licence
# text, which a Debian system has in /usr/share/common-licenses). A plain
# `cmake --install` installs all three; `cpack -G DEB` makes the packages
# gridora and gridora-dbgsym.

# The maintainer named in the package, its changelog and its copyright file.
set(GRIDORA_MAINTAINER "" CACHE STRING
    "The packages' maintainer as \"Name <address>\" (empty: $DEBFULLNAME <$DEBEMAIL> when \
DEBEMAIL is set, else the project's own)")
set(GRIDORA_PACKAGE_MAINTAINER "${GRIDORA_MAINTAINER}")
if(NOT GRIDORA_PACKAGE_MAINTAINER)
  if(DEFINED ENV{DEBEMAIL} AND NOT "$ENV{DEBEMAIL}" STREQUAL "")
    set(name "$ENV{DEBFULLNAME}")
    if(NOT name)
      set(name "The Gridora developers")
    endif()
    set(GRIDORA_PACKAGE_MAINTAINER "${name} <$ENV{DEBEMAIL}>")
  else()
    set(GRIDORA_PACKAGE_MAINTAINER "The Gridora developers <gridora@example.org>")
  endif()
endif()
if(NOT GRIDORA_PACKAGE_MAINTAINER MATCHES "^[^<>@]*[^<>@ ] <[^<>@ ]+@([^<>@ ]+\\.[^<>@ .]+)>$"
   OR CMAKE_MATCH_1 MATCHES "(^|\\.)(localhost|localdomain)$")
  message(FATAL_ERROR "GRIDORA_MAINTAINER \"${GRIDORA_PACKAGE_MAINTAINER}\" is not of the form "
                      "\"Name <user@host.domain>\" with a host other than localhost")
endif()

# Every id of a desktop entry and AppStream component starts so.
set(GRIDORA_APP_ID_PREFIX org.gridora)
# gridora_app_id(PROGRAM VAR): PROGRAM's desktop and AppStream id.
function(gridora_app_id program var)
  string(REPLACE "-" "_" id ${program})
  set(${var} ${GRIDORA_APP_ID_PREFIX}.${id} PARENT_SCOPE)
endfunction()

# Private helpers such as the menu entries' start wrapper.
set(GRIDORA_INSTALL_PKGLIBDIR lib/gridora)
file(RELATIVE_PATH GRIDORA_BIN_FROM_PKGLIB "${CMAKE_INSTALL_PREFIX}/${GRIDORA_INSTALL_PKGLIBDIR}"
     "${CMAKE_INSTALL_FULL_BINDIR}")
file(RELATIVE_PATH GRIDORA_PKGLIB_FROM_BIN "${CMAKE_INSTALL_FULL_BINDIR}"
     "${CMAKE_INSTALL_PREFIX}/${GRIDORA_INSTALL_PKGLIBDIR}")

# gridora_install_program(TARGET): installs the program. An optimised
# program is installed stripped, its debugging information in component
# dbgsym; a debug variant (gridora_debug_variant) keeps its own.
set(GRIDORA_SPLIT_DEBUG_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/SplitDebug.cmake)
function(gridora_install_program target)
  install(TARGETS ${target} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  set(split "$<AND:$<CONFIG:Release,RelWithDebInfo,MinSizeRel>,$<NOT:$<BOOL:$<TARGET_PROPERTY:${target},GRIDORA_DEBUG_VARIANT>>>>")
  set(installed "\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/${target}")
  install(CODE "if(${split})
  include(\"${GRIDORA_SPLIT_DEBUG_SCRIPT}\")
  gridora_strip_installed(\"${installed}\" \"${CMAKE_STRIP}\")
endif()")
  install(CODE "if(${split})
  include(\"${GRIDORA_SPLIT_DEBUG_SCRIPT}\")
  gridora_install_debug_info(\"$<TARGET_FILE:${target}>\" \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}\"
                             \"${CMAKE_OBJCOPY}\" \"${CMAKE_READELF}\")
endif()" COMPONENT dbgsym)
endfunction()

# The debug package's documentation is gridora's, as in Debian's -dbgsym packages.
install(CODE "file(MAKE_DIRECTORY \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_DATAROOTDIR}/doc\")
file(CREATE_LINK gridora \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_DATAROOTDIR}/doc/gridora-dbgsym\" SYMBOLIC)"
        COMPONENT dbgsym)

# gridora_packaging(): the package's settings, once every install rule is known.
macro(gridora_packaging)
  set(CPACK_PACKAGE_NAME gridora)
  set(CPACK_PACKAGE_VENDOR "The Gridora developers")
  set(CPACK_PACKAGE_CONTACT "${GRIDORA_PACKAGE_MAINTAINER}")
  set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "editable grids over the rows of MySQL and MariaDB tables")
  string(CONCAT CPACK_PACKAGE_DESCRIPTION
         "Eight small GTK+ 2 programs that show the rows of a MySQL or MariaDB\n"
         "table in an editable grid and write the changes back through MySQL\n"
         "Connector/C++: a query browser driven by a SELECT statement, product\n"
         "list editors and shopping list editors. Start them from a terminal;\n"
         "see gridora(7).")
  set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/COPYING)
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
  set(CPACK_DEB_COMPONENT_INSTALL ON)
  set(CPACK_COMPONENTS_ALL gridora dbgsym)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${GRIDORA_PACKAGE_MAINTAINER}")
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)

  # dpkg-shlibdeps finds the libraries the programs need; the server is
  # only recommended, since the programs can use one on another machine.
  set(CPACK_DEBIAN_GRIDORA_PACKAGE_NAME gridora)
  set(CPACK_DEBIAN_GRIDORA_PACKAGE_SECTION database)
  set(CPACK_DEBIAN_GRIDORA_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_GRIDORA_PACKAGE_RECOMMENDS "default-mysql-server | virtual-mysql-server")
  set(CPACK_DEBIAN_GRIDORA_DESCRIPTION "${CPACK_PACKAGE_DESCRIPTION}")

  # The debugging information, as Debian's automatic -dbgsym packages hold it.
  set(CPACK_DEBIAN_DBGSYM_PACKAGE_NAME gridora-dbgsym)
  set(CPACK_DEBIAN_DBGSYM_PACKAGE_SECTION debug)
  set(CPACK_DEBIAN_DBGSYM_PACKAGE_SHLIBDEPS OFF)
  set(CPACK_DEBIAN_DBGSYM_PACKAGE_DEPENDS "gridora (= ${PROJECT_VERSION})")
  set(CPACK_DEBIAN_DBGSYM_DESCRIPTION "debug symbols for gridora")
  include(CPack)
endmacro()
