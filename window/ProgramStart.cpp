#include "window/ProgramStart.h"

#include <QApplication>
#include <QIcon>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QTimer>

#include "window/CommandLine.h"
#include "window/Fonts.h"
#include "window/ReadingRecorder.h"
#include "window/StartupProbe.h"
#include "window/TFormMain.h"
#include "window/trend/TrendLauncher.h"

void CentreOnPrimaryScreen(QWidget& window) {
  const QScreen* screen = QGuiApplication::primaryScreen();
  if (screen == nullptr) return;
  window.setGeometry(
      QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, window.size(), screen->geometry()));
}

namespace {

void SetUpApplication(BuildKind kind) {
  const QString name =
      QString::fromUtf8(TraitsFor(kind).programName.data(),
                        static_cast<qsizetype>(TraitsFor(kind).programName.size()));
  QApplication::setApplicationName(name);
  QApplication::setApplicationVersion(RM4620_VERSION);
  QGuiApplication::setDesktopFileName(name);
  QApplication::setWindowIcon(QIcon(":/rm4620/rm4620.png"));
  Fonts::SetUp();
}

// Runs the start commands of the command line once the window is shown,
// through the buttons, exactly as the operator's clicks would.
void ScheduleStartCommands(const ProgramOptions& options, TFormMain& form) {
  if (!options.connect && !options.autoRefresh) return;
  QTimer::singleShot(0, &form, [&form, options] {
    if (options.connect) form.btnOpenComPort()->click();
    if (options.autoRefresh) form.btnAuotRefresh()->click();
  });
}

}  // namespace

int RunProgram(int argc, char** argv, BuildKind kind, const BindingFactory& makeBinding) {
  StartupProbe::MarkStart();
  QApplication app(argc, argv);
  SetUpApplication(kind);
  const CommandLine commandLine = ParseCommandLine(QApplication::arguments());
  if (commandLine.action == CommandLine::Action::Exit) return FinishCommandLine(commandLine);
  const ProgramOptions& options = commandLine.options;
  // The window is the program's only top-level window and so owns its
  // task-bar entry; closing it ends the loop and the program.
  TFormMain form(kind);
  const std::unique_ptr<BuildBinding> binding = makeBinding(form);
  ThreadSleeper sleeper;
  Acquisition acq(kind, binding->Link(), form, sleeper, binding->Monitor());
  form.Attach(acq);
  binding->Bind(form, acq);
  acq.FormCreate();
  // Trends: the history of the figures and the windows that show it; goes
  // before the window does.
  TrendLauncher trends(form);
  if (!options.port.isEmpty()) binding->SetInitialPort(options.port.toStdString());
  ReadingRecorder* recorder = options.recordFile.isEmpty() ? nullptr : new ReadingRecorder(form);
  if (QString error; recorder != nullptr && !recorder->Start(options.recordFile, &error))
    return FinishCommandLine({CommandLine::Action::Exit, {}, 2, {}, error + "\n"});
  StartupProbe::Install(form);
  CentreOnPrimaryScreen(form);
  form.show();
  ScheduleStartCommands(options, form);
  return QApplication::exec();
}
