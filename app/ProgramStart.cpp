#include "app/ProgramStart.h"

#include <QApplication>
#include <QIcon>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QSysInfo>
#include <QTimer>

#include "app/CommandLine.h"
#include "app/DiagnosticsStart.h"
#include "app/NamedFiles.h"
#include "app/ReadingRecorder.h"
#include "app/RecordsCommand.h"
#include "app/RecordsStart.h"
#include "app/ReviewStart.h"
#include "app/ShutdownSignals.h"
#include "app/StartupProbe.h"
#include "app/TelemetryStart.h"
#include "app/Translations.h"
#include "link/tcp/TcpAddress.h"
#include "window/Fonts.h"
#include "window/TFormMain.h"
#include "window/trend/TrendLauncher.h"

void CentreOnPrimaryScreen(QWidget& window) {
  const QScreen* screen = QGuiApplication::primaryScreen();
  if (screen == nullptr) return;
  window.setGeometry(
      QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, window.size(), screen->geometry()));
}

void PlaceOnScreen(TFormMain& window) {
  const QScreen* screen = QGuiApplication::primaryScreen();
  if (screen == nullptr) return;
  const QRect available = screen->availableGeometry();
  // Room for a window manager's frame round the client area.
  const QMargins frame(8, 32, 8, 8);
  const QRect room = available.marginsRemoved(frame);
  if (window.width() <= room.width() && window.height() <= room.height()) {
    CentreOnPrimaryScreen(window);
    return;
  }
  window.setGeometry(room);
  window.SetFitMode(true);
}

void SetUpApplication(BuildKind kind) {
  const QString name =
      QString::fromUtf8(TraitsFor(kind).programName.data(),
                        static_cast<qsizetype>(TraitsFor(kind).programName.size()));
  QApplication::setApplicationName(name);
  QApplication::setApplicationVersion(RM4620_VERSION);
  QGuiApplication::setDesktopFileName(name);
  QApplication::setWindowIcon(QIcon(":/rm4620/rm4620.png"));
  InstallQtTranslations(*QCoreApplication::instance());
  Fonts::SetUp();
}

namespace {

// Runs the start commands of the command line once the window is shown,
// through the buttons, exactly as the operator's clicks would.
void ScheduleStartCommands(const ProgramOptions& options, TFormMain& form) {
  if (!options.connect && !options.autoRefresh) return;
  QTimer::singleShot(0, &form, [&form, options] {
    if (options.connect) form.btnOpenComPort()->click();
    if (options.autoRefresh) form.btnAuotRefresh()->click();
  });
}

// RM4620U follows the serial devices of this machine (its device list and
// monitor); a device server is reached with RM4620.
QString PortRefusedBy(BuildKind kind, const QString& port) {
  if (kind != BuildKind::Monitored || !IsTcpAddressText(port.toStdString())) return {};
  return QStringLiteral(
      "选项 'port'：RM4620U 只经本机的串口设备连接线路；串口服务器（tcp://）请用 RM4620 连接。");
}

}  // namespace

int RunProgram(int argc, char** argv, BuildKind kind, const BindingFactory& makeBinding) {
  StartupProbe::MarkStart();
  // The command line is read before the window system starts: help, version
  // and usage errors work without a display (over SSH, in a build).
  const std::string_view programName = TraitsFor(kind).programName;
  QCoreApplication::setApplicationName(
      QString::fromUtf8(programName.data(), qsizetype(programName.size())));
  QCoreApplication::setApplicationVersion(RM4620_VERSION);
  const CommandLine commandLine = ParseCommandLine(ProgramArguments(argc, argv));
  if (commandLine.action == CommandLine::Action::Exit) return FinishCommandLine(commandLine);
  // The records' commands read the database and end: no port, no display.
  if (IsRecordsCommand(commandLine.options))
    return RunRecordsCommand(argc, argv, commandLine.options);
  // One signal handling for the bench and the review alike: a first signal
  // closes the windows in order (status 0), a second ends the program at once.
  InstallShutdownSignals();
  if (!commandLine.options.reviewFile.isEmpty())
    return StartReview(argc, argv, kind, commandLine.options.reviewFile);
  // So are the files it names: a start error needs no display either.
  if (const QString error = CheckNamedFiles(commandLine.options); !error.isEmpty())
    return FinishCommandLine({CommandLine::Action::Exit, {}, 2, {}, error});
  if (const QString error = PortRefusedBy(kind, commandLine.options.port); !error.isEmpty())
    return FinishCommandLine({CommandLine::Action::Exit, {}, 2, {}, error + "\n"});
  QApplication app(argc, argv);
  SetUpApplication(kind);
  const ProgramOptions& options = commandLine.options;
  // The window is the program's only top-level window and so owns its
  // task-bar entry; closing it ends the loop and the program.
  TFormMain form(kind);
  SteadyClock clock;
  const AssembledProgram program = AssembleProgram(form, clock, makeBinding(form, clock));
  program.acq->SetEndCheck(&ShutdownRequested);
  if (!options.port.isEmpty()) program.binding->SetInitialPort(options.port.toStdString());
  // Trends: the history of the figures and the windows that show it; goes
  // before the window does.
  TrendLauncher trends(form);
  ReadingRecorder* recorder = options.recordFile.isEmpty() ? nullptr : new ReadingRecorder(form);
  if (recorder != nullptr)
    recorder->SetSource(
        options.benchId.isEmpty() ? QSysInfo::machineHostName() : options.benchId,
        QCoreApplication::applicationName() + ' ' + QCoreApplication::applicationVersion());
  if (QString error; recorder != nullptr && !recorder->Start(options.recordFile, &error))
    return FinishCommandLine({CommandLine::Action::Exit, {}, 2, {}, error + "\n"});

  if (QString error; StartLineDiagnostics(form, *program.acq, options.traceFile, &error) == nullptr)
    return FinishCommandLine({CommandLine::Action::Exit, {}, 2, {}, error + "\n"});

  // Plant telemetry: off unless --mqtt; publishes what the window shows.
  const TelemetryStart telemetry = StartTelemetry(options, form);
  if (!telemetry.error.isEmpty())
    return FinishCommandLine({CommandLine::Action::Exit, {}, 2, {}, telemetry.error});

  // Test records: whatever the database's state, polling goes on.
  const std::unique_ptr<RecordSession> records = StartRecords(options, kind, form);
  if (telemetry.run)
    QObject::connect(records.get(), &RecordSession::issued, [&records, &telemetry](int64_t id) {
      if (const auto record = records->Store().Load(id)) telemetry.run->PublishRecord(*record);
    });

  StartupProbe::Install(form);
  PlaceOnScreen(form);
  form.show();
  ScheduleStartCommands(options, form);
  const int status = QApplication::exec();
  // The bench first: the port and its lock file are let go before telemetry
  // takes its time to flush, so that a program started at once finds the
  // port free.
  program.binding->Link().Close();
  return status;
}
