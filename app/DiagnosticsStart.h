// Hooks the line diagnostics into a running window: the logic reports its
// exchanges to them, the window its figures, and the window's context menu
// opens the diagnostics window.
#pragma once

#include <QString>
#include <functional>

class Acquisition;
class LineDiagnosticsUi;
class QWidget;
class TFormMain;

// Returns the diagnostics (a child of `form`), or null with `error` set when
// `traceFile` (empty: none) cannot be written.
LineDiagnosticsUi* StartLineDiagnostics(TFormMain& form, Acquisition& acq, const QString& traceFile,
                                        QString* error);

// One item of the main window's context menu (right-click).
void AddContextMenuItem(QWidget& form, const QString& text, std::function<void()> run);
