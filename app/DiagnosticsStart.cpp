#include "app/DiagnosticsStart.h"

#include <QAction>
#include <QWidget>

#include "diagnostics/ui/LineDiagnosticsUi.h"
#include "window/TFormMain.h"

// The window's context menu shows its actions; a menu built by hand (the
// trends') takes them in as well.
void AddContextMenuItem(QWidget& form, const QString& text, std::function<void()> run) {
  if (form.contextMenuPolicy() == Qt::DefaultContextMenu)
    form.setContextMenuPolicy(Qt::ActionsContextMenu);
  auto* action = new QAction(text, &form);
  QObject::connect(action, &QAction::triggered, &form, std::move(run));
  form.addAction(action);
}

namespace {

// Shown as a recording failure is: once the command that met it (a poll
// cycle, a connect) has ended, so that the box's own loop does not run
// inside it. Until then it waits its turn behind the window's events.
void ShowWhenIdle(TFormMain& form, const Acquisition& acq, std::string text) {
  QMetaObject::invokeMethod(
      &form,
      [&form, &acq, text = std::move(text)] {
        if (acq.Busy()) {
          ShowWhenIdle(form, acq, text);
          return;
        }
        form.ShowError(text);
      },
      Qt::QueuedConnection);
}

}  // namespace

LineDiagnosticsUi* StartLineDiagnostics(TFormMain& form, Acquisition& acq, const QString& traceFile,
                                        QString* error) {
  auto* ui = new LineDiagnosticsUi(form, dynamic_cast<const LineProbe*>(&acq.Link()));
  if (!traceFile.isEmpty() && !ui->TraceTo(traceFile, error, [&form, &acq](const QString& message) {
        ShowWhenIdle(form, acq, message.toStdString());
      })) {
    delete ui;
    return nullptr;
  }
  acq.SetTransactionObserver(&ui->Diagnostics());
  form.AddReadingObserver(&ui->Marker());
  PortLink& link = acq.Link();
  ui->WatchPort([&link] { return link.IsOpen(); });
  AddContextMenuItem(form, QStringLiteral("通讯诊断…"), [ui] { ui->OpenWindow(); });
  return ui;
}
