# SPDX-License-Identifier: MIT
# Script mode: writes OUTPUT, a header with the version text "warptrail VERSION" followed by
# " (DESCRIBE)" when SOURCE_DIR is a git checkout. configure_file leaves an unchanged header untouched,
# so nothing recompiles when the version is the same.
set(text "warptrail ${VERSION}")
find_package(Git QUIET)
if(GIT_FOUND AND EXISTS "${SOURCE_DIR}/.git")
  execute_process(
    COMMAND "${GIT_EXECUTABLE}" -C "${SOURCE_DIR}" describe --tags --always --dirty
    OUTPUT_VARIABLE describe
    OUTPUT_STRIP_TRAILING_WHITESPACE
    ERROR_QUIET
    RESULT_VARIABLE status)
  # Only the characters a description is made of, so the text is always a plain C string.
  if(status EQUAL 0 AND describe MATCHES "^[A-Za-z0-9._+-]+$")
    string(APPEND text " (${describe})")
  endif()
endif()
set(WARPTRAIL_VERSION_TEXT "${text}")
configure_file("${CMAKE_CURRENT_LIST_DIR}/version.h.in" "${OUTPUT}" @ONLY)
