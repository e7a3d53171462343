#include "window/ProgramStart.h"

#include <QApplication>
#include <QIcon>
#include <QScreen>
#include <QStyle>

#include "window/Fonts.h"
#include "window/StartupProbe.h"
#include "window/TFormMain.h"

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

}  // namespace

int RunProgram(int argc, char** argv, BuildKind kind, const BindingFactory& makeBinding) {
  StartupProbe::MarkStart();
  QApplication app(argc, argv);
  SetUpApplication(kind);
  // The window is the program's only top-level window and so owns its
  // task-bar entry; closing it ends the loop and the program.
  TFormMain form(kind);
  const std::unique_ptr<BuildBinding> binding = makeBinding(form);
  ThreadSleeper sleeper;
  Acquisition acq(kind, binding->Link(), form, sleeper, binding->Monitor());
  form.Attach(acq);
  binding->Bind(form, acq);
  acq.FormCreate();
  StartupProbe::Install(form);
  CentreOnPrimaryScreen(form);
  form.show();
  return QApplication::exec();
}
