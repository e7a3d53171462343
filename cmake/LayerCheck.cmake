# Fails when a source file includes something above its layer.
#
#   cmake -DSOURCE_DIR=<tree> -DQT_INCLUDE_ROOT=<.../qt6> -P cmake/LayerCheck.cmake
#
# Layers, lowest first (docs/architecture.md draws them):
#   protocol/          protocol only, no Qt
#   seams/             protocol and the seams, no Qt
#   display/           protocol, display, no Qt
#   acquisition/       protocol, display, the seams, acquisition, no Qt
#   diagnostics/       the same and diagnostics, but not diagnostics/ui/; no Qt
#   records/           protocol, display, records, no Qt
#   records/store/     protocol, display, records; Qt Core and Qt SQL only
#   telemetry/         protocol, display, records, telemetry, no Qt
#   tools/sim/         protocol and the simulator, no Qt
#   link/              protocol, the seams, link; Qt Core and Qt Serial Port only
#   report/            report only; Qt Core and Qt Gui only
#   window/            anything but diagnostics/ and app/
#   diagnostics/ui/    anything but app/
#   app/               anything
# Every rule is a list of allowed project include prefixes ("*" for any), a
# list of prefixes denied among those, and the Qt modules it may use.

cmake_minimum_required(VERSION 3.25)

if(NOT SOURCE_DIR OR NOT QT_INCLUDE_ROOT)
  message(FATAL_ERROR "LayerCheck: SOURCE_DIR and QT_INCLUDE_ROOT are required")
endif()

# Project includes a folder may use.
set(allowed_protocol "protocol/")
set(allowed_seams "protocol/;seams/")
set(allowed_display "protocol/;display/")
set(allowed_acquisition "protocol/;seams/;display/;acquisition/")
set(allowed_diagnostics "protocol/;seams/;display/;acquisition/;diagnostics/")
set(allowed_records "protocol/;display/;records/")
set(allowed_telemetry "protocol/;display/;records/;telemetry/")
set(allowed_sim "protocol/;tools/sim/")
set(allowed_link "protocol/;seams/;link/")
set(allowed_report "report/")

# Qt modules a folder may use; empty means none.
set(qt_link "QtCore;QtSerialPort")
set(qt_record_store "QtCore;QtSql")
set(qt_report "QtCore;QtGui")

# The rule of a file: the most specific folder wins.
function(rule_of file out_allowed out_denied out_qt out_free)
  set(free TRUE)
  set(denied "app/")
  set(qt "")
  if(file MATCHES "^report/")
    set(allowed "${allowed_report}")
    set(qt "${qt_report}")
    set(free FALSE)
  elseif(file MATCHES "^protocol/")
    set(allowed "${allowed_protocol}")
  elseif(file MATCHES "^seams/")
    set(allowed "${allowed_seams}")
  elseif(file MATCHES "^display/")
    set(allowed "${allowed_display}")
  elseif(file MATCHES "^acquisition/")
    set(allowed "${allowed_acquisition}")
  elseif(file MATCHES "^diagnostics/ui/")
    set(allowed "*")
    set(free FALSE)
  elseif(file MATCHES "^diagnostics/")
    set(allowed "${allowed_diagnostics}")
    set(denied "diagnostics/ui/")
  elseif(file MATCHES "^records/store/")
    set(allowed "${allowed_records}")
    set(qt "${qt_record_store}")
    set(free FALSE)
  elseif(file MATCHES "^records/")
    set(allowed "${allowed_records}")
  elseif(file MATCHES "^telemetry/")
    set(allowed "${allowed_telemetry}")
  elseif(file MATCHES "^tools/sim/")
    set(allowed "${allowed_sim}")
  elseif(file MATCHES "^link/")
    set(allowed "${allowed_link}")
    set(qt "${qt_link}")
    set(free FALSE)
  elseif(file MATCHES "^window/")
    # The diagnostics window sits on the main window, never the reverse.
    set(allowed "*")
    set(denied "app/;diagnostics/")
    set(free FALSE)
  else()
    set(allowed "")
    set(free FALSE)
  endif()
  set(${out_allowed} "${allowed}" PARENT_SCOPE)
  set(${out_denied} "${denied}" PARENT_SCOPE)
  set(${out_qt} "${qt}" PARENT_SCOPE)
  set(${out_free} "${free}" PARENT_SCOPE)
endfunction()

function(starts_with_any text prefixes out)
  set(found FALSE)
  foreach(prefix IN LISTS prefixes)
    string(LENGTH "${prefix}" length)
    string(SUBSTRING "${text}" 0 ${length} head)
    if(head STREQUAL prefix)
      set(found TRUE)
    endif()
  endforeach()
  set(${out} ${found} PARENT_SCOPE)
endfunction()

function(project_include_allowed include allowed denied out)
  if(allowed STREQUAL "*")
    set(ok TRUE)
  else()
    starts_with_any("${include}" "${allowed}" ok)
  endif()
  starts_with_any("${include}" "${denied}" refused)
  if(refused)
    set(ok FALSE)
  endif()
  set(${out} ${ok} PARENT_SCOPE)
endfunction()

# The Qt module that provides <header>, or "" when none does.
function(qt_module_of header out)
  set(found "")
  if(header MATCHES "^(Qt[A-Za-z]+)/")
    set(found "${CMAKE_MATCH_1}")
  else()
    file(GLOB modules LIST_DIRECTORIES true RELATIVE "${QT_INCLUDE_ROOT}" "${QT_INCLUDE_ROOT}/Qt*")
    foreach(module IN LISTS modules)
      if(found STREQUAL "" AND EXISTS "${QT_INCLUDE_ROOT}/${module}/${header}")
        set(found "${module}")
      endif()
    endforeach()
  endif()
  set(${out} "${found}" PARENT_SCOPE)
endfunction()

set(violations "")
file(GLOB_RECURSE sources RELATIVE "${SOURCE_DIR}"
  "${SOURCE_DIR}/protocol/*" "${SOURCE_DIR}/seams/*" "${SOURCE_DIR}/display/*" "${SOURCE_DIR}/acquisition/*"
  "${SOURCE_DIR}/diagnostics/*" "${SOURCE_DIR}/records/*" "${SOURCE_DIR}/telemetry/*" "${SOURCE_DIR}/tools/sim/*"
  "${SOURCE_DIR}/link/*" "${SOURCE_DIR}/window/*" "${SOURCE_DIR}/report/*")
list(FILTER sources INCLUDE REGEX "\\.(h|cpp)$")

foreach(file IN LISTS sources)
  rule_of("${file}" allowed denied qt free)
  file(STRINGS "${SOURCE_DIR}/${file}" lines REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"]")
  foreach(line IN LISTS lines)
    if(line MATCHES "include[ \t]*\"([^\"]+)\"")
      set(include "${CMAKE_MATCH_1}")
      if(include MATCHES "/")
        project_include_allowed("${include}" "${allowed}" "${denied}" ok)
        if(NOT ok)
          list(APPEND violations "${file}: includes \"${include}\", above its layer")
        endif()
      endif()
    elseif(line MATCHES "include[ \t]*<(Q[^>]*)>")
      set(header "${CMAKE_MATCH_1}")
      if(free)
        list(APPEND violations "${file}: includes <${header}>, but its layer is free of Qt")
      elseif(qt)
        qt_module_of("${header}" module)
        if(module AND NOT module IN_LIST qt)
          list(APPEND violations "${file}: includes <${header}> of ${module}; its layer may use only ${qt}")
        endif()
      endif()
    endif()
  endforeach()
endforeach()

if(violations)
  list(JOIN violations "\n  " text)
  message(FATAL_ERROR "Layer check failed:\n  ${text}")
endif()
message(STATUS "Layer check: every include points down")
