# Installation layout and the Debian package.
#
#   cmake --install <build> --prefix /usr/local     # or a DESTDIR
#   cpack --config <build>/CPackConfig.cmake        # <build>/rm4620_<version>_<arch>.deb
#
# The two executables, their .desktop entries and the icon are installed by
# app/RM4620*/CMakeLists.txt; this file adds the simulator and the documents, then
# describes the package.

include(GNUInstallDirs)

# The bench simulator goes with the programs: it is how a bench PC is checked
# before the instruments are wired, and how operators are trained.
install(TARGETS rm4620-sim RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# The documents of the people at the bench, under share/doc/rm4620/docs: the
# operator's guide, troubleshooting for the maintenance engineer, installing
# for whoever puts the console on a bench PC, and the pictures they show,
# beside each other so that every link between them resolves in the
# installed tree. The front page (building and running from the source
# tree), the architecture and the performance notes are for developers and
# stay with the sources.
set(RM4620_DOC_DIR ${CMAKE_INSTALL_DATAROOTDIR}/doc/rm4620)
set(RM4620_DOCS guide.md troubleshooting.md packaging.md
    RM4620.png RM4620U.png trend.png trend-saved.png file-dialog.png
    diagnostics-stale.png diagnostics-tooltip.png diagnostics-window.png
    records.png records-dialog.png records-list.png report-page.png)
list(TRANSFORM RM4620_DOCS PREPEND ${PROJECT_SOURCE_DIR}/docs/)
install(FILES ${RM4620_DOCS} DESTINATION ${RM4620_DOC_DIR}/docs)
include(${PROJECT_SOURCE_DIR}/packaging/Debian.cmake)

# ---- CPack: one Debian package holding both programs and the simulator ----

set(CPACK_GENERATOR "DEB")
set(CPACK_PACKAGE_NAME "rm4620")
set(CPACK_PACKAGE_VENDOR "RM4620 bench console maintainers")
set(CPACK_PACKAGE_CONTACT "RM4620 bench console maintainers <maintainers@rm4620.invalid>")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "operator console of the RM4620LB switch energising test bench")
set(CPACK_PACKAGING_INSTALL_PREFIX "/usr")
# Release binaries carry no debug information into the package.
set(CPACK_STRIP_FILES TRUE)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION "electronics")
set(CPACK_DEBIAN_PACKAGE_PRIORITY "optional")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CPACK_PACKAGE_CONTACT}")
# The long description; CPack puts the summary on the Description line and
# indents the rest as a Debian control file wants it (an empty line becomes " .").
set(CPACK_PACKAGE_DESCRIPTION
    "The Modbus RTU master of the RM4620LB bench: it reads the transformer
ratios of the two three-phase instruments on connecting, polls the four
instruments of the bench (three-phase voltage and current outputs,
single-phase output, DC output) once or every 900 ms, and shows every
reading as large figures in one window with a short operator log.

RM4620 drives a plain serial port; RM4620U drives an RS-485 adapter and
stops automatic refreshing when a serial device disappears. rm4620-sim
simulates the four instruments on a pseudo-terminal or a serial device.")

# Depends: the shared libraries the programs are linked against, found by
# dpkg-shlibdeps (libqt6core6, libqt6gui6, libqt6widgets6, libqt6serialport6,
# libc6, libstdc++6, libgcc-s1), plus the Chinese face: every caption and
# every log line is Chinese and would draw as empty boxes without it; and Qt
# SQL's SQLite driver, a plugin no linker sees, that keeps the test records.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-wqy-zenhei | fonts-noto-cjk, libqt6sql6-sqlite")
# Recommends: Wine's Tahoma-compatible face (without it Latin text falls back
# to DejaVu Sans and the figures are a little wider), and the extra Qt
# platforms (VNC for watching the bench from another machine), and Qt's own
# texts in Chinese (the standard dialogs stay English without). The X11 and
# offscreen platforms come with libqt6gui6.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-wine, qt6-qpa-plugins, qt6-translations-l10n")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "mbpoll")

include(CPack)
