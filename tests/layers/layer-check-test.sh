#!/usr/bin/env bash
# The layer check passes on the tree, and fails, naming the file, for each
# include planted above its layer in a copy of the tree.
#   layer-check-test.sh <source dir> <qt include root>
set -euo pipefail
source_dir="$1"
qt_root="$2"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
# shellcheck source=../tools/planted-cases.sh
source "$source_dir/tests/tools/planted-cases.sh"

run_check() {
  cmake -DSOURCE_DIR="$1" -DQT_INCLUDE_ROOT="$qt_root" -P "$source_dir/cmake/LayerCheck.cmake" 2>&1
}

run_check "$source_dir" >/dev/null || { echo "the tree itself fails the layer check"; run_check "$source_dir"; exit 1; }

# file to plant in | line planted | what the message must name
cases=(
  'link/serial/SerialComPort.cpp|#include <QComboBox>|link/serial/SerialComPort.cpp: includes <QComboBox> of QtWidgets'
  'link/monitored/DeviceMonitor.h|#include <QWidget>|link/monitored/DeviceMonitor.h: includes <QWidget> of QtWidgets'
  'link/PortRead.cpp|#include <QtWidgets/QDialog>|link/PortRead.cpp: includes <QtWidgets/QDialog> of QtWidgets'
  'link/monitored/DeviceMonitor.h|#include "window/TFormMain.h"|link/monitored/DeviceMonitor.h: includes "window/TFormMain.h"'
  'link/serial/SerialComPort.h|#include "app/ProgramStart.h"|link/serial/SerialComPort.h: includes "app/ProgramStart.h"'
  'link/monitored/DeviceMonitor.cpp|#include "acquisition/Acquisition.h"|link/monitored/DeviceMonitor.cpp: includes "acquisition/Acquisition.h"'
  'link/tcp/TcpLink.h|#include "acquisition/TransactionObserver.h"|link/tcp/TcpLink.h: includes "acquisition/TransactionObserver.h"'
  'seams/PortLink.h|#include <QString>|seams/PortLink.h: includes <QString>, but its layer is free of Qt'
  'seams/Clock.h|#include "link/PortRead.h"|seams/Clock.h: includes "link/PortRead.h"'
  'seams/BindingCommands.h|#include "acquisition/Acquisition.h"|seams/BindingCommands.h: includes "acquisition/Acquisition.h"'
  'acquisition/Acquisition.cpp|#include <QObject>|acquisition/Acquisition.cpp: includes <QObject>, but its layer is free of Qt'
  'display/Readings.cpp|#include "link/serial/SerialComPort.h"|display/Readings.cpp: includes "link/serial/SerialComPort.h"'
  'protocol/UnitUtils.cpp|#include "display/Readings.h"|protocol/UnitUtils.cpp: includes "display/Readings.h"'
  'window/TFormMain.cpp|#include "app/ProgramStart.h"|window/TFormMain.cpp: includes "app/ProgramStart.h"'
  'records/Judging.cpp|#include <QString>|records/Judging.cpp: includes <QString>, but its layer is free of Qt'
  'records/store/RecordStore.cpp|#include <QWidget>|records/store/RecordStore.cpp: includes <QWidget> of QtWidgets'
  'records/store/RecordStore.h|#include "window/TFormMain.h"|records/store/RecordStore.h: includes "window/TFormMain.h"'
  'report/PdfPages.cpp|#include <QWidget>|report/PdfPages.cpp: includes <QWidget> of QtWidgets'
  'report/ReportContent.h|#include "display/Readings.h"|report/ReportContent.h: includes "display/Readings.h"'
  'window/TFormMain.cpp|#include "diagnostics/ui/DiagnosticsWindow.h"|window/TFormMain.cpp: includes "diagnostics/ui/DiagnosticsWindow.h"'
  'window/monitored/DeviceBox.h|#include "diagnostics/Statistics.h"|window/monitored/DeviceBox.h: includes "diagnostics/Statistics.h"'
  'diagnostics/Statistics.cpp|#include "diagnostics/ui/CounterText.h"|diagnostics/Statistics.cpp: includes "diagnostics/ui/CounterText.h"'
  'diagnostics/ui/CounterText.cpp|#include "app/DiagnosticsStart.h"|diagnostics/ui/CounterText.cpp: includes "app/DiagnosticsStart.h"'
)

fresh_copy() {
  rm -rf "$work/tree"
  mkdir -p "$work/tree"
  for dir in protocol seams display records acquisition diagnostics telemetry tools link window app report; do
    cp -r "$source_dir/$dir" "$work/tree/"
  done
}

failures=0
plant_each_case line "${cases[@]}"
[ "$failures" -eq 0 ] && echo "layer check: ${#cases[@]} planted includes caught"
exit "$failures"
