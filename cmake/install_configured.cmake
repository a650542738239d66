# SPDX-License-Identifier: MIT
# Install script: writes the files that name installed paths (desktop entry, manual pages, systemd unit) with
# the prefix used now, then installs them (DESTDIR and the install manifest are honoured by file(INSTALL)).
# Given by cmake/install.cmake: WARPTRAIL_FILES ("NAME.in|FOLDER" entries), the folders under the prefix,
# the version and the release's month.
function(warptrail_full_path dir out)
  if(IS_ABSOLUTE "${dir}")
    set(${out} "${dir}" PARENT_SCOPE)
  else()
    set(${out} "${CMAKE_INSTALL_PREFIX}/${dir}" PARENT_SCOPE)
  endif()
endfunction()

warptrail_full_path("${WARPTRAIL_BINDIR}/warptrail" program)
warptrail_full_path("${WARPTRAIL_SERVER_BINDIR}/warptrail-server" WARPTRAIL_SERVER_PATH)
warptrail_full_path("${WARPTRAIL_DOCDIR}" WARPTRAIL_DOC_DIR)
warptrail_full_path("${WARPTRAIL_SERVER_DOCDIR}" WARPTRAIL_SERVER_DOC_DIR)
warptrail_full_path("${WARPTRAIL_SYSTEMD_UNIT_DIR}/warptrail-server.service" WARPTRAIL_SERVER_UNIT)
warptrail_full_path("${WARPTRAIL_PAGE_DIR}" page_dir)

# The unit serves the installed browser build, when there is one.
set(WARPTRAIL_SERVER_PAGE_OPTION "")
if(WARPTRAIL_HAS_PAGE)
  if(NOT page_dir MATCHES "^[A-Za-z0-9/._+-]+$")
    message(FATAL_ERROR "the page's folder ${page_dir} needs quoting in the unit: install under a plainer prefix")
  endif()
  set(WARPTRAIL_SERVER_PAGE_OPTION " --page ${page_dir}")
endif()
if(NOT WARPTRAIL_SERVER_PATH MATCHES "^[A-Za-z0-9/._+-]+$")
  # systemd splits ExecStart at spaces; a prefix with a space would start something else.
  set(WARPTRAIL_SERVER_PATH "\"${WARPTRAIL_SERVER_PATH}\"")
endif()

# The desktop entry: TryExec is a plain path, only the desktop file's string rules apply.
string(REPLACE "\\" "\\\\" WARPTRAIL_TRYEXEC "${program}")
# Exec is a command line: a path with characters it reserves is quoted, and the few that a quoted argument
# must escape are escaped twice, once for the quoting and once for the desktop file's string rules.
set(WARPTRAIL_EXEC "${program}")
if(NOT program MATCHES "^[A-Za-z0-9/._+-]+$")
  string(REPLACE "\\" "\\\\\\\\" quoted "${program}")
  foreach(special "\"" "`" "$")
    string(REPLACE "${special}" "\\\\${special}" quoted "${quoted}")
  endforeach()
  string(REPLACE "%" "%%" quoted "${quoted}")  # field codes start with %
  set(WARPTRAIL_EXEC "\"${quoted}\"")
endif()

# The manual pages name paths in roff: a backslash is \e, a hyphen \-, and a space \  (which does not split
# the macro's argument).
foreach(name WARPTRAIL_DOC_DIR WARPTRAIL_SERVER_DOC_DIR WARPTRAIL_SERVER_UNIT)
  string(REPLACE "\\" "\\e" roff "${${name}}")
  string(REPLACE "-" "\\-" roff "${roff}")
  string(REPLACE " " "\\ " ${name}_ROFF "${roff}")
endforeach()

foreach(entry IN LISTS WARPTRAIL_FILES)
  string(REPLACE "|" ";" entry "${entry}")
  list(GET entry 0 source)
  list(GET entry 1 folder)
  string(REGEX REPLACE "\\.in$" "" name "${source}")
  configure_file("${WARPTRAIL_SOURCE}/${source}" "${WARPTRAIL_OUT}/${name}" @ONLY)
  warptrail_full_path("${folder}" destination)
  file(INSTALL "${WARPTRAIL_OUT}/${name}" DESTINATION "${destination}")
endforeach()
