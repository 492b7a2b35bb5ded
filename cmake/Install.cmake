# Installing like a desktop program.
#
# `cmake --install build --prefix PREFIX` installs
#   PREFIX/lib/orx-transcoder/   the program folder: the programs, the platform library, the
#                                media-information library and every filter and component
#                                plugin file (what build/bin holds that ships), found by
#                                each other through $ORIGIN as in the build
#   PREFIX/bin/                  links Transcoder, orx-transcode and orxinfo to it; the
#                                programs resolve their own path, so the program folder
#                                stays lib/orx-transcoder however they are started
#   PREFIX/share/applications/orx-transcoder.desktop (the menu entry, "Open with")
#   PREFIX/share/icons/hicolor/*/apps/orx-transcoder.{svg,png}
#   PREFIX/share/metainfo/org.orx.Transcoder.metainfo.xml (software centres)
# An installed program folder is read-only for its users, so the task list and the logs go
# to each user's data folder (transcoder/tasks/DataFolder.h).
#
# `cpack -G DEB` (in build/) makes orx-transcoder_<version>_<arch>.deb with prefix /usr.
# Its dependencies are the runtime libraries the files link (dpkg-shlibdeps), plus what the
# program uses without linking it: the CJK font, Qt's Chinese texts and the desktop's file
# opener (the log viewer). Qt's display plugins come with libqt6gui6.

set(ORX_PROGRAM_DIR lib/orx-transcoder)
set(ORX_LINKED_PROGRAMS Transcoder orx-transcode orxinfo)

get_property(orx_component_plugins DIRECTORY ${CMAKE_SOURCE_DIR}/components/plugins PROPERTY BUILDSYSTEM_TARGETS)
install(TARGETS ${ORX_LINKED_PROGRAMS} RUNTIME DESTINATION ${ORX_PROGRAM_DIR})
install(TARGETS orxplatform KelpMediaInfo ORXMuxFilter Tempra ${orx_component_plugins}
        LIBRARY DESTINATION ${ORX_PROGRAM_DIR})

foreach(program ${ORX_LINKED_PROGRAMS})
  set(link ${CMAKE_BINARY_DIR}/install-links/${program})
  file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/install-links)
  file(CREATE_LINK ../${ORX_PROGRAM_DIR}/${program} ${link} SYMBOLIC)
  install(FILES ${link} DESTINATION bin)  # installed as the link it is
endforeach()

# The menu entry starts the program by its installed path, known only at install time.
install(CODE "
  set(ORX_INSTALLED_BIN \"\${CMAKE_INSTALL_PREFIX}/bin\")
  set(desktop \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/share/applications/orx-transcoder.desktop\")
  message(STATUS \"Installing: \${desktop}\")
  configure_file(\"${CMAKE_SOURCE_DIR}/transcoder/res/orx-transcoder.desktop.in\" \"\${desktop}\" @ONLY)
")
install(FILES ${CMAKE_SOURCE_DIR}/transcoder/res/org.orx.Transcoder.metainfo.xml DESTINATION share/metainfo)
install(DIRECTORY ${ORX_ICON_DIR}/ DESTINATION share/icons/hicolor)

set(CPACK_PACKAGE_NAME orx-transcoder)
set(CPACK_PACKAGE_VERSION 1.0.0)
set(CPACK_PACKAGE_VENDOR ORX)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "batch video transcoder into ORX files, with a Chinese window program")
set(CPACK_PACKAGE_DESCRIPTION
    "Collects videos of any common format into a task list, sets per-task options (encoder, quality, crop, audio, subtitles, logo, text watermark) and transcodes them into ORX files one after another. Includes the window program Transcoder, the headless orx-transcode and the ORX reader orxinfo.")
set(CPACK_GENERATOR DEB)
# Install with prefix /usr into the staging folder through DESTDIR, so that the install code
# above sees the prefix the package installs to.
set(CPACK_SET_DESTDIR ON)
set(CPACK_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION video)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "ORX Transcoder developers <orx-transcoder@localhost>")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# liborxplatform.so is the package's own (a private library of the program folder).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${ORX_BIN_DIR})
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-wqy-microhei, qt6-translations-l10n, xdg-utils")
include(CPack)
