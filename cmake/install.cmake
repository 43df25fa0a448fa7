# Install rules and the Debian package (cpack -G DEB).
#
#   cmake --install <build> --prefix <dir>   installs into <dir>
#   cpack --config <build>/CPackConfig.cmake  builds zeb_<version>_<arch>.deb
#
# Included by the top CMakeLists.txt after every target is defined.

include(GNUInstallDirs)

# The door and the sysop's programs. zebdrop is built only where its sources
# are present.
install(TARGETS zeb zebuedit cm2zeb zebupgr RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
if(TARGET zebdrop)
  install(TARGETS zebdrop RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()

# The wrappers the sample command lines call; they must be on the door's PATH.
install(PROGRAMS ${PROJECT_SOURCE_DIR}/tools/xfer-result ${PROJECT_SOURCE_DIR}/tools/unpack-reply
        DESTINATION ${CMAKE_INSTALL_BINDIR})

# Manual pages: every page in man/, by its section. CONFIGURE_DEPENDS makes a
# build notice a page added later and configure again.
file(GLOB ZEB_MAN1_PAGES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/man/*.1)
file(GLOB ZEB_MAN5_PAGES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/man/*.5)
if(ZEB_MAN1_PAGES)
  install(FILES ${ZEB_MAN1_PAGES} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endif()
if(ZEB_MAN5_PAGES)
  install(FILES ${ZEB_MAN5_PAGES} DESTINATION ${CMAKE_INSTALL_MANDIR}/man5)
endif()

# The sample door directory, whole, with its files' modes (a start script
# stays executable). The glob lets a build notice the directory appearing.
file(GLOB ZEB_DIST_ENTRIES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/dist/*)
if(IS_DIRECTORY ${PROJECT_SOURCE_DIR}/dist/door)
  install(DIRECTORY ${PROJECT_SOURCE_DIR}/dist/door/
          DESTINATION ${CMAKE_INSTALL_DATADIR}/zeb/door
          USE_SOURCE_PERMISSIONS)
endif()

# Documentation. Both files are called README.md: the tools' one is renamed.
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES ${PROJECT_SOURCE_DIR}/tools/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR}
        RENAME README.tools.md)

# The Debian package.
set(ZEB_PACKAGE_MAINTAINER "ZEB Developers <zeb@example.org>"
    CACHE STRING "The Maintainer field of the Debian package")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME zeb)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT ${ZEB_PACKAGE_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "offline QWK mail door for RBBS-PC bulletin board systems")
set(CPACK_STRIP_FILES ON)

# The package installs under /usr, the DEB generator's default prefix.
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_NAME zeb)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${ZEB_PACKAGE_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION comm)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS lrzsz)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION TRUE)
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "ZEB is started by the BBS for one caller on one node. It packs the caller's
new mail from the BBS's own message files into a QWK packet, with new
bulletins and a list of new files, and sends it with an external transfer
program (lrzsz). It takes the caller's REP reply packet and posts each reply
into its conference, with the ADD, DROP and RESET control messages.
.
The caller's link is a serial port, a pseudo-terminal, standard input and
output, or an inherited socket (raw or telnet). DOS file names of the BBS's
configuration are mapped onto the Linux file system.
.
Also included: zebuedit (the door's user preferences file editor), cm2zeb
(conference list converter) and zebupgr (old preferences layout upgrade).")
if(TARGET zebdrop)
  string(APPEND CPACK_DEBIAN_PACKAGE_DESCRIPTION "
zebdrop writes the door's drop files from a DOOR32.SYS or DORINFO file of
today's BBS packages.")
endif()

# The archivers of the sample configuration are required. The shared
# libraries come from dpkg-shlibdeps where it can run (dpkg-dev installed);
# otherwise they are named without versions.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "zip, unzip")
find_program(ZEB_DPKG_SHLIBDEPS dpkg-shlibdeps)
find_program(ZEB_FILE_PROGRAM file)
set(ZEB_SHLIBDEPS_WORKS FALSE)
if(ZEB_DPKG_SHLIBDEPS AND ZEB_FILE_PROGRAM)
  execute_process(COMMAND ${ZEB_DPKG_SHLIBDEPS} --version
                  RESULT_VARIABLE ZEB_SHLIBDEPS_RESULT OUTPUT_QUIET ERROR_QUIET)
  if(ZEB_SHLIBDEPS_RESULT EQUAL 0)
    set(ZEB_SHLIBDEPS_WORKS TRUE)
  endif()
endif()
if(ZEB_SHLIBDEPS_WORKS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
  message(STATUS "dpkg-shlibdeps not usable: the package names libc6, libstdc++6, "
                 "libgcc-s1 and libnettle8 without versions")
  string(APPEND CPACK_DEBIAN_PACKAGE_DEPENDS ", libc6, libstdc++6, libgcc-s1, libnettle8")
endif()

# A source archive (cpack --config CPackSourceConfig.cmake) leaves out the
# build directories and the repository's own files.
set(CPACK_SOURCE_GENERATOR TGZ)
set(CPACK_SOURCE_IGNORE_FILES "/build[^/]*/" "/\\.git/" "/\\.cache/")
# Write the values into CPack's configuration files escaped, so the
# backslashes of these patterns reach CPack as written.
set(CPACK_VERBATIM_VARIABLES YES)

include(CPack)
