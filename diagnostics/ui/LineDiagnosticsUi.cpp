/*
 * Ties the diagnostics to a running window: the statistics feed the stale marker, the category
 * sink and an optional trace file, and one window made on demand shows them. The marker and that
 * window both refer to the statistics held here, so these must outlive them.
 */
#include "diagnostics/ui/LineDiagnosticsUi.h"

#include <QTimer>
#include <QWidget>

#include "window/TFormMain.h"

LineDiagnosticsUi::LineDiagnosticsUi(TFormMain& form, const LineProbe* probe)
    : QObject(&form), form_(form), diagnostics_(probe), marker_(form, &diagnostics_) {
  setObjectName("LineDiagnostics");
  new TooltipRefresher(marker_, this);
  diagnostics_.AddSink(&category_);
}

LineDiagnosticsUi::~LineDiagnosticsUi() {
  // The window refers to the statistics and its callbacks to the marker, so it goes before either
  // member; had the form deleted it already, the QPointer is null and nothing happens.
  delete window_.data();
}

bool LineDiagnosticsUi::TraceTo(const QString& path, QString* error,
                                FileSink::FailureSink onFailure) {
  auto file = std::make_unique<FileSink>();
  if (!file->Open(path, error)) return false;
  file->SetFailureSink(std::move(onFailure));
  // Only a file that opened gets here, so a failed open leaves the earlier trace running. The old
  // sink is taken off the list before the assignment destroys it.
  if (file_) diagnostics_.RemoveSink(file_.get());
  file_ = std::move(file);
  diagnostics_.AddSink(file_.get());
  return true;
}

DiagnosticsWindow& LineDiagnosticsUi::OpenWindow() {
  if (window_ == nullptr) {
    window_ = new DiagnosticsWindow(diagnostics_, &form_);
    window_->SetFreshness([this](Instrument i) { return marker_.State(i); },
                          [this](Instrument i) { return marker_.Words(i); });
  }
  window_->show();
  window_->raise();
  window_->activateWindow();
  return *window_;
}

void LineDiagnosticsUi::WatchPort(std::function<bool()> isOpen) {
  isOpen_ = std::move(isOpen);
  wasOpen_ = isOpen_();
  auto* timer = new QTimer(this);
  timer->setInterval(200);
  connect(timer, &QTimer::timeout, this, &LineDiagnosticsUi::CheckPort);
  timer->start();
}

void LineDiagnosticsUi::CheckPort() {
  if (!isOpen_) return;
  const bool open = isOpen_();
  // Only the step from open to closed counts, so one close is reported once.
  if (wasOpen_ && !open) marker_.PortClosed();
  wasOpen_ = open;
}
