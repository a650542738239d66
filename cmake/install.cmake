# SPDX-License-Identifier: MIT
# Installing warptrail with GNUInstallDirs: the program, its manual page, desktop entry, icons, AppStream
# metadata, bash completion, notes and examples; the server with its manual page, systemd unit and notes.
# The Debian packages are made from this by debian/rules (dpkg-buildpackage; scripts/package runs it).
include(GNUInstallDirs)

# The project's public home and the game's AppStream id (which names it in software centres and must not
# change once published). Both are placeholders until the project has a home: a packager sets them with
# -DWARPTRAIL_HOMEPAGE=https://... -DWARPTRAIL_APP_ID=org.example.warptrail.
set(WARPTRAIL_HOMEPAGE_PLACEHOLDER "https://warptrail.example")
set(WARPTRAIL_APP_ID_PLACEHOLDER "example.warptrail.warptrail")
set(WARPTRAIL_HOMEPAGE ${WARPTRAIL_HOMEPAGE_PLACEHOLDER} CACHE STRING
    "Home page named by the AppStream metadata (its screenshots are under it, in pictures/)")
set(WARPTRAIL_APP_ID ${WARPTRAIL_APP_ID_PLACEHOLDER} CACHE STRING
    "AppStream id of the game: a reversed domain name the project owns, then warptrail")
set(placeholders)
foreach(setting HOMEPAGE APP_ID)
  if(WARPTRAIL_${setting} STREQUAL WARPTRAIL_${setting}_PLACEHOLDER)
    list(APPEND placeholders "-DWARPTRAIL_${setting} (now ${WARPTRAIL_${setting}})")
  endif()
endforeach()
if(placeholders)
  list(JOIN placeholders " and " placeholders)
  message(WARNING "Placeholders that a release sets: ${placeholders}; see HACKING.md, Releasing")
endif()
if(NOT WARPTRAIL_APP_ID MATCHES "^[A-Za-z][A-Za-z0-9_]*(\\.[A-Za-z][A-Za-z0-9_]*)+$")
  message(FATAL_ERROR "WARPTRAIL_APP_ID '${WARPTRAIL_APP_ID}' is not a reversed domain name such as org.example.warptrail")
endif()
if(NOT WARPTRAIL_HOMEPAGE MATCHES "^https?://[^ \"<>&]+$")
  message(FATAL_ERROR "WARPTRAIL_HOMEPAGE '${WARPTRAIL_HOMEPAGE}' is not an http(s) address")
endif()

# The release: its date comes from debian/changelog, the one changelog, whose date is also the packages'
# SOURCE_DATE_EPOCH, and whose upstream version must be the project's (cmake/release.cmake). A tree without
# debian/ (a distribution with packaging of its own) gives the date with -DWARPTRAIL_RELEASE_DATE, which also
# wins over the changelog's; without either, the day of SOURCE_DATE_EPOCH or of the build, with a warning.
include(cmake/release.cmake)
set(WARPTRAIL_RELEASE_DATE "" CACHE STRING
    "The release's date, YYYY-MM-DD (empty: debian/changelog's), for the metadata and the manual pages")
set(WARPTRAIL_CHANGELOG ${PROJECT_SOURCE_DIR}/debian/changelog)
if(EXISTS ${WARPTRAIL_CHANGELOG})
  warptrail_release(${WARPTRAIL_CHANGELOG} ${PROJECT_VERSION} changelog_date changelog_month)
endif()
if(NOT WARPTRAIL_RELEASE_DATE STREQUAL "")
  warptrail_release_from_date(${WARPTRAIL_RELEASE_DATE} WARPTRAIL_RELEASE_DATE WARPTRAIL_RELEASE_MONTH)
elseif(EXISTS ${WARPTRAIL_CHANGELOG})
  set(WARPTRAIL_RELEASE_DATE ${changelog_date})
  set(WARPTRAIL_RELEASE_MONTH ${changelog_month})
else()
  string(TIMESTAMP today "%Y-%m-%d" UTC)  # SOURCE_DATE_EPOCH's day when that is set
  message(WARNING "No debian/changelog: the release's date is taken as ${today}; give it with -DWARPTRAIL_RELEASE_DATE=YYYY-MM-DD")
  warptrail_release_from_date(${today} WARPTRAIL_RELEASE_DATE WARPTRAIL_RELEASE_MONTH)
endif()

# Where the Debian packages put what differs from GNUInstallDirs' defaults (debian/rules sets them).
set(WARPTRAIL_SERVER_BINDIR ${CMAKE_INSTALL_BINDIR} CACHE STRING "Where warptrail-server goes, under the prefix")
set(WARPTRAIL_SERVER_DOCDIR ${CMAKE_INSTALL_DOCDIR} CACHE STRING "Where the server's notes go, under the prefix")
set(WARPTRAIL_SYSTEMD_UNIT_DIR lib/systemd/system CACHE STRING
    "Where the server's systemd unit goes: under the prefix, or absolute (Debian 12: /lib/systemd/system)")
set(WARPTRAIL_SERVER_PAGE "" CACHE PATH
    "A built browser site (the web preset's site folder) to install with the server and serve at /play/")
set(WARPTRAIL_PAGE_DIR ${CMAKE_INSTALL_DATADIR}/warptrail-server/page CACHE STRING
    "Where the browser site is installed: under the prefix, or absolute")
# The Debian packages install the page apart (warptrail-web, built without the native compilers), so the unit
# serves it though this build installs none.
option(WARPTRAIL_UNIT_SERVES_PAGE "The systemd unit passes --page WARPTRAIL_PAGE_DIR (default: when WARPTRAIL_SERVER_PAGE is given)"
       OFF)
if(WARPTRAIL_SERVER_PAGE)
  set(WARPTRAIL_UNIT_SERVES_PAGE ON)
endif()

set(WARPTRAIL_PACKAGING_SOURCE ${PROJECT_SOURCE_DIR}/packaging)
set(WARPTRAIL_PACKAGING_OUT ${CMAKE_CURRENT_BINARY_DIR}/packaging)

install(TARGETS warptrail RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# The verifier is a helper the leaderboard server runs, not a command of its own for players: in libexec.
set(WARPTRAIL_VERIFY_INSTALL_PATH ${CMAKE_INSTALL_FULL_LIBEXECDIR}/warptrail/warptrail-verify)
install(TARGETS warptrail-verify RUNTIME DESTINATION ${CMAKE_INSTALL_LIBEXECDIR}/warptrail)

# Icons in the hicolor theme, drawn at build time by the platform's own graphics code.
add_executable(warptrail_icon packaging/icon.cpp)
target_link_libraries(warptrail_icon PRIVATE warptrail_pc)
set(WARPTRAIL_ICON_SIZES 16 22 24 32 48 64 128 256)
set(WARPTRAIL_ICON_FILES)
foreach(size IN LISTS WARPTRAIL_ICON_SIZES)
  set(icon ${WARPTRAIL_PACKAGING_OUT}/icons/${size}x${size}/warptrail.png)
  add_custom_command(
    OUTPUT ${icon}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${WARPTRAIL_PACKAGING_OUT}/icons/${size}x${size}
    COMMAND warptrail_icon ${size} ${icon}
    DEPENDS warptrail_icon
    VERBATIM)
  list(APPEND WARPTRAIL_ICON_FILES ${icon})
  install(FILES ${icon} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
endforeach()
add_custom_target(warptrail_data ALL DEPENDS ${WARPTRAIL_ICON_FILES})

configure_file(packaging/warptrail.metainfo.xml.in ${WARPTRAIL_PACKAGING_OUT}/${WARPTRAIL_APP_ID}.metainfo.xml
               @ONLY)
install(FILES ${WARPTRAIL_PACKAGING_OUT}/${WARPTRAIL_APP_ID}.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

# Files that name installed paths (the desktop entry, the manual pages, the unit) are written when installing,
# since the prefix may be given only then (cmake --install --prefix), and the packages' is their own.
# Each entry: the source under packaging/, and its folder under the prefix (or absolute).
set(WARPTRAIL_INSTALLED_FILES
    "warptrail.desktop.in|${CMAKE_INSTALL_DATADIR}/applications"
    "warptrail.6.in|${CMAKE_INSTALL_MANDIR}/man6")
if(TARGET warptrail-server)
  list(APPEND WARPTRAIL_INSTALLED_FILES
       "warptrail-server.8.in|${CMAKE_INSTALL_MANDIR}/man8"
       "warptrail-server.service.in|${WARPTRAIL_SYSTEMD_UNIT_DIR}")
endif()
install(CODE "set(WARPTRAIL_SOURCE \"${WARPTRAIL_PACKAGING_SOURCE}\")
set(WARPTRAIL_OUT \"${WARPTRAIL_PACKAGING_OUT}/installed\")
set(WARPTRAIL_FILES \"${WARPTRAIL_INSTALLED_FILES}\")
set(WARPTRAIL_BINDIR \"${CMAKE_INSTALL_BINDIR}\")
set(WARPTRAIL_SERVER_BINDIR \"${WARPTRAIL_SERVER_BINDIR}\")
set(WARPTRAIL_DOCDIR \"${CMAKE_INSTALL_DOCDIR}\")
set(WARPTRAIL_SERVER_DOCDIR \"${WARPTRAIL_SERVER_DOCDIR}\")
set(WARPTRAIL_SYSTEMD_UNIT_DIR \"${WARPTRAIL_SYSTEMD_UNIT_DIR}\")
set(WARPTRAIL_PAGE_DIR \"${WARPTRAIL_PAGE_DIR}\")
set(WARPTRAIL_HAS_PAGE \"$<BOOL:${WARPTRAIL_UNIT_SERVES_PAGE}>\")
set(PROJECT_VERSION \"${PROJECT_VERSION}\")
set(WARPTRAIL_RELEASE_MONTH \"${WARPTRAIL_RELEASE_MONTH}\")")
install(SCRIPT cmake/install_configured.cmake)

install(FILES packaging/warptrail.bash-completion
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME warptrail)
# The notes a player reads beside the manual page, the changelog, and the example scripts the README and the
# manual page run (a distribution's packaging compresses them as its policy says).
install(FILES README.md LICENSE docs/time-model.md docs/results.md docs/terminal.md
        DESTINATION ${CMAKE_INSTALL_DOCDIR})
if(EXISTS ${WARPTRAIL_CHANGELOG})
  install(FILES ${WARPTRAIL_CHANGELOG} DESTINATION ${CMAKE_INSTALL_DOCDIR})
endif()
install(DIRECTORY docs/examples/ DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)

# The leaderboard server: the program, its manual page, its systemd unit (run by a dynamic user), its notes,
# and the browser build it serves when one was built.
if(TARGET warptrail-server)
  install(TARGETS warptrail-server RUNTIME DESTINATION ${WARPTRAIL_SERVER_BINDIR})
  install(FILES docs/server.md docs/deploy.md packaging/warptrail-server.default
          DESTINATION ${WARPTRAIL_SERVER_DOCDIR})
  if(WARPTRAIL_SERVER_PAGE)
    if(NOT EXISTS ${WARPTRAIL_SERVER_PAGE}/warptrail.html)
      message(WARNING "WARPTRAIL_SERVER_PAGE: no warptrail.html in ${WARPTRAIL_SERVER_PAGE} (yet)")
    endif()
    install(DIRECTORY ${WARPTRAIL_SERVER_PAGE}/ DESTINATION ${WARPTRAIL_PAGE_DIR})
  endif()
endif()
