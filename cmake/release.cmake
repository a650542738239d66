# SPDX-License-Identifier: MIT
# The release as debian/changelog's first entry tells it: warptrail_release(CHANGELOG VERSION DATE MONTH) sets
# DATE to its date as AppStream writes it (2026-12-18) and MONTH as the manual pages do (December 2026), and
# stops with an error when the entry is of another release than VERSION or has no date.
# The entry's version is Debian's: [EPOCH:]UPSTREAM[-REVISION]. Only UPSTREAM must be the project's version,
# so a Debian revision, a non-maintainer upload, a stable update or a backport (0.1.0-1, 1:0.1.0-2ubuntu1,
# 0.1.0-1+deb12u1) all build; 0.1.0~rc1 is another release than 0.1.0 and is refused.
# warptrail_release_from_date(YYYY-MM-DD DATE MONTH) gives the same from a date alone, for a tree without
# debian/ (a distribution that keeps its own packaging drops it).
# As a script: cmake -DCHANGELOG=FILE -DVERSION=X.Y.Z -P cmake/release.cmake prints "DATE|MONTH"
# (or cmake -DDATE=YYYY-MM-DD -P cmake/release.cmake).

set(WARPTRAIL_MONTHS Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
set(WARPTRAIL_MONTH_NAMES January February March April May June July August September October November December)

# DATE and MONTH from a year, a month (1 to 12) and a day.
function(warptrail_release_date year month day out_date out_month)
  math(EXPR month_index "${month} - 1")
  list(GET WARPTRAIL_MONTH_NAMES ${month_index} name)
  string(REGEX REPLACE "^0" "" month "${month}")
  string(REGEX REPLACE "^0" "" day "${day}")
  foreach(part month day)
    if(${part} LESS 10)
      set(${part} 0${${part}})
    endif()
  endforeach()
  set(${out_date} ${year}-${month}-${day} PARENT_SCOPE)
  set(${out_month} "${name} ${year}" PARENT_SCOPE)
endfunction()

function(warptrail_release_from_date date out_date out_month)
  if(NOT date MATCHES "^([0-9][0-9][0-9][0-9])-(0[1-9]|1[0-2])-(0[1-9]|[12][0-9]|3[01])$")
    message(FATAL_ERROR "the release date '${date}' is not in the form 2026-12-18")
  endif()
  warptrail_release_date(${CMAKE_MATCH_1} ${CMAKE_MATCH_2} ${CMAKE_MATCH_3} d m)
  set(${out_date} ${d} PARENT_SCOPE)
  set(${out_month} "${m}" PARENT_SCOPE)
endfunction()

function(warptrail_release changelog version out_date out_month)
  file(STRINGS "${changelog}" head LIMIT_COUNT 1)
  file(STRINGS "${changelog}" trailer REGEX "^ -- " LIMIT_COUNT 1)
  if(NOT head MATCHES "^warptrail \\(([^)]+)\\)")
    message(FATAL_ERROR "${changelog} does not begin with 'warptrail (VERSION)'")
  endif()
  set(debian_version ${CMAKE_MATCH_1})
  # Upstream: after the epoch's first ':', before the revision's last '-' (policy 5.6.12).
  string(REGEX REPLACE "^[0-9]+:" "" upstream "${debian_version}")
  string(REGEX REPLACE "-[^-]*$" "" upstream "${upstream}")
  if(NOT upstream STREQUAL version)
    message(FATAL_ERROR
      "${changelog}'s last release is ${debian_version} (upstream ${upstream}), the project's version ${version}")
  endif()
  list(JOIN WARPTRAIL_MONTHS "|" month_pattern)
  if(NOT trailer MATCHES
     "  (Mon|Tue|Wed|Thu|Fri|Sat|Sun), ([0-9][0-9]?) (${month_pattern}) ([0-9][0-9][0-9][0-9]) [0-9][0-9]:[0-9][0-9]:[0-9][0-9] [+-][0-9][0-9][0-9][0-9]$")
    message(FATAL_ERROR "${changelog}'s first entry has no date in the form 'Fri, 18 Dec 2026 12:00:00 +0000'")
  endif()
  set(day ${CMAKE_MATCH_2})
  set(year ${CMAKE_MATCH_4})
  list(FIND WARPTRAIL_MONTHS ${CMAKE_MATCH_3} month_index)
  math(EXPR month "${month_index} + 1")
  warptrail_release_date(${year} ${month} ${day} d m)
  set(${out_date} ${d} PARENT_SCOPE)
  set(${out_month} "${m}" PARENT_SCOPE)
endfunction()

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  if(DEFINED DATE)
    warptrail_release_from_date("${DATE}" date month)
  else()
    warptrail_release("${CHANGELOG}" "${VERSION}" date month)
  endif()
  message(STATUS "${date}|${month}")
endif()
