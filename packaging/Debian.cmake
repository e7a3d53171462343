# What Debian's policy asks of the package beyond the programs: the
# machine-readable copyright file, the changelog and a manual page for every
# program. The manual pages are made from the programs' own --help and
# --version at build time, so they cannot drift from the programs.

set(RM4620_PACKAGING_DIR ${PROJECT_SOURCE_DIR}/packaging)
set(RM4620_GENERATED_DOC_DIR ${PROJECT_BINARY_DIR}/packaging)
file(MAKE_DIRECTORY ${RM4620_GENERATED_DOC_DIR}/man)

install(FILES ${RM4620_PACKAGING_DIR}/copyright DESTINATION ${RM4620_DOC_DIR})

# Compressed as policy wants it: the highest level, no name or time stamp in
# the gzip header (the same bytes on every build).
add_custom_command(
  OUTPUT ${RM4620_GENERATED_DOC_DIR}/changelog.gz
  COMMAND gzip -9 -n -c ${RM4620_PACKAGING_DIR}/changelog > ${RM4620_GENERATED_DOC_DIR}/changelog.gz
  DEPENDS ${RM4620_PACKAGING_DIR}/changelog
  VERBATIM)
set(RM4620_GENERATED_DOCS ${RM4620_GENERATED_DOC_DIR}/changelog.gz)
install(FILES ${RM4620_GENERATED_DOC_DIR}/changelog.gz DESTINATION ${RM4620_DOC_DIR})

find_program(HELP2MAN help2man)
if(HELP2MAN)
  set(summary_RM4620 "operator console of the RM4620LB test bench on a serial port")
  set(summary_RM4620U "operator console of the RM4620LB test bench on an RS-485 adapter")
  set(summary_rm4620-sim "simulator of the RM4620LB test bench's four Modbus RTU instruments")
  foreach(program RM4620 RM4620U rm4620-sim)
    set(page ${RM4620_GENERATED_DOC_DIR}/man/${program}.1)
    # The programs answer --help without a display; the environment makes
    # sure of it, and keeps a sanitizer build's leak report out of the page.
    add_custom_command(
      OUTPUT ${page}.gz
      COMMAND ${CMAKE_COMMAND} -E env --unset=DISPLAY --unset=WAYLAND_DISPLAY
              ASAN_OPTIONS=detect_leaks=0
              ${HELP2MAN} --no-info --section=1 --name=${summary_${program}}
              --output=${page} $<TARGET_FILE:${program}>
      COMMAND gzip -9 -n -f ${page}
      DEPENDS ${program}
      VERBATIM)
    list(APPEND RM4620_GENERATED_DOCS ${page}.gz)
    install(FILES ${page}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  endforeach()
else()
  message(WARNING "help2man not found: the package will have no manual pages")
endif()
add_custom_target(debian_docs ALL DEPENDS ${RM4620_GENERATED_DOCS})
