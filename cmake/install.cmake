# Installing warptrail with GNUInstallDirs: the program, its manual page, desktop entry, icons, AppStream
# metadata, bash completion and notes; and the Debian package made from that (cpack -G DEB). The Debian
# package puts the program in /usr/games: scripts/package configures with CMAKE_INSTALL_BINDIR=games.
include(GNUInstallDirs)

# Placeholders until the project has a public home. The AppStream id names the game in software centres
# and must not change once published.
set(WARPTRAIL_HOMEPAGE "https://warptrail.example" CACHE STRING "Home page named by the package metadata")
set(WARPTRAIL_APP_ID example.warptrail.warptrail)

set(WARPTRAIL_PACKAGING_SOURCE ${PROJECT_SOURCE_DIR}/packaging)
set(WARPTRAIL_PACKAGING_OUT ${CMAKE_CURRENT_BINARY_DIR}/packaging)

install(TARGETS warptrail RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# The verifier is a helper the leaderboard server runs, not a command of its own for players: in libexec.
set(WARPTRAIL_VERIFY_INSTALL_PATH ${CMAKE_INSTALL_FULL_LIBEXECDIR}/warptrail/warptrail-verify)
install(TARGETS warptrail-verify RUNTIME DESTINATION ${CMAKE_INSTALL_LIBEXECDIR}/warptrail)

# Icons in the hicolor theme, drawn at build time by the platform's own graphics code.
add_executable(warptrail_icon packaging/icon.cpp)
target_link_libraries(warptrail_icon PRIVATE warptrail_platform)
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

# The manual page and the changelog, compressed as Debian ships them.
set(WARPTRAIL_DOC_DIR ${CMAKE_INSTALL_FULL_DOCDIR})
configure_file(packaging/warptrail.6.in ${WARPTRAIL_PACKAGING_OUT}/warptrail.6 @ONLY)
configure_file(packaging/changelog ${WARPTRAIL_PACKAGING_OUT}/changelog COPYONLY)
find_program(GZIP_PROGRAM gzip)
# The packaging file `name` as installed: compressed where gzip is found.
function(warptrail_compressed name out)
  set(file ${WARPTRAIL_PACKAGING_OUT}/${name})
  if(GZIP_PROGRAM)
    add_custom_command(
      OUTPUT ${file}.gz
      COMMAND ${GZIP_PROGRAM} -9 -n -c ${file} > ${file}.gz
      DEPENDS ${file})
    set(file ${file}.gz)
  endif()
  set(${out} ${file} PARENT_SCOPE)
endfunction()
set(WARPTRAIL_COMPRESSED)
foreach(name warptrail.6 changelog)
  warptrail_compressed(${name} file)
  list(APPEND WARPTRAIL_COMPRESSED ${file})
endforeach()
list(GET WARPTRAIL_COMPRESSED 0 WARPTRAIL_MAN_PAGE)
list(GET WARPTRAIL_COMPRESSED 1 WARPTRAIL_CHANGELOG)
install(FILES ${WARPTRAIL_MAN_PAGE} DESTINATION ${CMAKE_INSTALL_MANDIR}/man6)
install(FILES ${WARPTRAIL_CHANGELOG} DESTINATION ${CMAKE_INSTALL_DOCDIR})

add_custom_target(warptrail_data ALL DEPENDS ${WARPTRAIL_ICON_FILES} ${WARPTRAIL_COMPRESSED})

configure_file(packaging/warptrail.metainfo.xml.in ${WARPTRAIL_PACKAGING_OUT}/${WARPTRAIL_APP_ID}.metainfo.xml
               @ONLY)
install(FILES ${WARPTRAIL_PACKAGING_OUT}/${WARPTRAIL_APP_ID}.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

# The desktop entry names the program by its full path, known only when installing (the prefix may be
# given then, and the package's is its own).
install(CODE "set(WARPTRAIL_DESKTOP_IN \"${WARPTRAIL_PACKAGING_SOURCE}/warptrail.desktop.in\")
set(WARPTRAIL_DESKTOP_OUT \"${WARPTRAIL_PACKAGING_OUT}/warptrail.desktop\")
set(WARPTRAIL_BINDIR \"${CMAKE_INSTALL_BINDIR}\")
set(WARPTRAIL_DATADIR \"${CMAKE_INSTALL_DATADIR}\")")
install(SCRIPT cmake/install_desktop.cmake)

install(FILES packaging/warptrail.bash-completion
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME warptrail)
install(FILES README.md docs/time-model.md docs/results.md DESTINATION ${CMAKE_INSTALL_DOCDIR})

# The leaderboard server: the program, its manual page and its systemd unit (run by a dynamic user).
if(TARGET warptrail-server)
  install(TARGETS warptrail-server RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  configure_file(packaging/warptrail-server.8.in ${WARPTRAIL_PACKAGING_OUT}/warptrail-server.8 @ONLY)
  set(WARPTRAIL_SERVER_PATH ${CMAKE_INSTALL_FULL_BINDIR}/warptrail-server)
  configure_file(packaging/warptrail-server.service.in ${WARPTRAIL_PACKAGING_OUT}/warptrail-server.service @ONLY)
  warptrail_compressed(warptrail-server.8 server_page)
  add_custom_target(warptrail_server_data ALL DEPENDS ${server_page})
  install(FILES ${server_page} DESTINATION ${CMAKE_INSTALL_MANDIR}/man8)
  # systemd looks for system units under the prefix's lib/systemd/system (Debian: /lib/systemd/system).
  install(FILES ${WARPTRAIL_PACKAGING_OUT}/warptrail-server.service DESTINATION lib/systemd/system)
  install(FILES docs/server.md docs/deploy.md packaging/warptrail-server.default DESTINATION ${CMAKE_INSTALL_DOCDIR})
endif()

# ---- The Debian package: cpack -G DEB in a build configured by scripts/package ----
set(CPACK_PACKAGE_NAME warptrail)
set(CPACK_PACKAGE_VENDOR "The warptrail developers")
set(CPACK_PACKAGE_CONTACT "The warptrail developers <maintainers@users.noreply.c-seed-a0aca319.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "arcade game: steer a self-moving square that paints its trail")
set(CPACK_PACKAGE_DESCRIPTION
    "A one-player arcade game in the style of the early PC era: 320x200
graphics in four CGA colours, the keyboard and the tone speaker. The
square moves by itself and paints a trail; steer it onto the targets with
the cursor keys, jump through hyperspace with any other key, and keep
clear of the walls, the trail and the obstacle spirals.

It plays in a window with sound, or headless from a script of timed keys
on a virtual clock.")
set(CPACK_PACKAGE_HOMEPAGE_URL ${WARPTRAIL_HOMEPAGE})
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_SECTION games)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)  # warptrail_X.Y.Z_amd64.deb
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS OFF)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
include(CPack)
