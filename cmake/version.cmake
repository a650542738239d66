# SPDX-License-Identifier: MIT
# The version the program reports: the project version, and `git describe` when built from a checkout.
# The header is rewritten at every build (cheaply, and only when its text changes), so a new commit shows
# without reconfiguring; a tarball without .git gives the project version alone.
set(WARPTRAIL_VERSION_DIR ${CMAKE_CURRENT_BINARY_DIR}/generated)
add_custom_target(warptrail_version
  COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${PROJECT_SOURCE_DIR} -DVERSION=${PROJECT_VERSION}
          -DOUTPUT=${WARPTRAIL_VERSION_DIR}/app/version.h -P ${CMAKE_CURRENT_LIST_DIR}/write_version.cmake
  BYPRODUCTS ${WARPTRAIL_VERSION_DIR}/app/version.h
  COMMENT "Version of warptrail"
  VERBATIM)
add_dependencies(warptrail warptrail_version)
target_include_directories(warptrail PRIVATE ${WARPTRAIL_VERSION_DIR})
