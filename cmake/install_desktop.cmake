# Install script: writes the desktop entry with the program's full path under the prefix used now, then
# installs it (DESTDIR and the install manifest are honoured by file(INSTALL)).
if(IS_ABSOLUTE "${WARPTRAIL_BINDIR}")
  set(program "${WARPTRAIL_BINDIR}/warptrail")
else()
  set(program "${CMAKE_INSTALL_PREFIX}/${WARPTRAIL_BINDIR}/warptrail")
endif()
# TryExec is a plain path: only the desktop file's string rules apply.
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
configure_file("${WARPTRAIL_DESKTOP_IN}" "${WARPTRAIL_DESKTOP_OUT}" @ONLY)
file(INSTALL "${WARPTRAIL_DESKTOP_OUT}" DESTINATION "${CMAKE_INSTALL_PREFIX}/${WARPTRAIL_DATADIR}/applications")
