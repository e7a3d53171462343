// Everything the diagnostics add to a running window, owned in one place: the
// statistics and trace, the stale marking with its tooltips, the trace
// sinks and the diagnostics window (made on first opening).
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <memory>

#include "diagnostics/LineDiagnostics.h"
#include "diagnostics/ui/DiagnosticsWindow.h"
#include "diagnostics/ui/StaleMarking.h"
#include "diagnostics/ui/TraceSinks.h"

class TFormMain;

class LineDiagnosticsUi final : public QObject {
 public:
  // Child of `form`; `probe` is the link's, when it has one.
  LineDiagnosticsUi(TFormMain& form, const LineProbe* probe);
  ~LineDiagnosticsUi() override;

  // Appends the trace to `path` as well; false with `error` set. A trace
  // that cannot be written any more ends, and `onFailure` gets its message.
  bool TraceTo(const QString& path, QString* error, FileSink::FailureSink onFailure = {});

  LineDiagnostics& Diagnostics() { return diagnostics_; }
  StaleMarker& Marker() { return marker_; }
  // Shows the one diagnostics window, raising it when already open.
  DiagnosticsWindow& OpenWindow();
  DiagnosticsWindow* Window() const { return window_; }

  // A link may close by itself when its device is lost, without the window
  // being told (RM4620U's port): the port's state is looked at a few times
  // a second and a close marks every live figure stale.
  void WatchPort(std::function<bool()> isOpen);
  void CheckPort();

 private:
  TFormMain& form_;
  LineDiagnostics diagnostics_;
  StaleMarker marker_;
  CategorySink category_;
  std::unique_ptr<FileSink> file_;
  QPointer<DiagnosticsWindow> window_;
  std::function<bool()> isOpen_;
  bool wasOpen_ = false;
};
