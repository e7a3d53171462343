/*
 * Fills a context naming the bench, program and port, builds the session on it, opens the store,
 * then wires the operator's actions to the record list.
 */
#include "app/RecordsStart.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QSysInfo>

#include "app/CommandLine.h"
#include "window/TFormMain.h"
#include "window/records/RecordActions.h"
#include "window/records/RecordListWindow.h"

std::unique_ptr<RecordSession> StartRecords(const ProgramOptions& options, BuildKind kind,
                                            TFormMain& form) {
  SessionContext context;
  context.benchId = options.benchId.isEmpty() ? QSysInfo::machineHostName() : options.benchId;
  context.program = QCoreApplication::applicationName();
  context.version = QCoreApplication::applicationVersion();
  // Read at each call, so a later choice in the box counts; `form` must outlive this callback.
  context.port = [&form, kind] {
    const QComboBox* box = kind == BuildKind::Serial ? form.ComBox_Port() : form.nrDeviceBox();
    return box == nullptr ? QString() : box->currentText();
  };
  auto session = std::make_unique<RecordSession>(form, std::move(context));
  session->OpenStore(options.recordsDb.isEmpty() ? records::RecordStore::DefaultPath()
                                                 : options.recordsDb);
  auto* actions = new RecordActions(*session);
  // The session is the context, so its destruction ends the connection; the captured raw pointer
  // stays valid when the unique_ptr is returned.
  QObject::connect(actions, &RecordActions::recordListRequested, session.get(),
                   [session = session.get()] { RecordListWindow::Show(*session); });
  return session;
}
