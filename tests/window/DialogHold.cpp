// The program as the operator runs it (either build), its port settings
// dialog opened by a click on 端口设置 once every instrument is live, in the
// middle of a poll cycle, held open
// until the recording has rows from at least five seconds after it opened,
// then confirmed with OK unchanged. Prints when the dialog opened and closed,
// in the recording's time format, and the machine's stops during the run
// ("stall ..." lines), and ends the program once a row has come after the
// dialog closed.
// Usage: dialog_hold <RM4620|RM4620U> <recording.csv> [program options]
#include <QApplication>
#include <QDateTime>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFile>
#include <QPushButton>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "app/ProgramStart.h"
#include "app/RM4620/SerialBinding.h"
#include "app/RM4620U/MonitoredBinding.h"
#include "tests/support/StallWitness.h"
#include "window/LocalTime.h"
#include "window/TFormMain.h"
#include "window/TopLevel.h"

namespace {

QString g_recording;
QDateTime g_opened;
QDateTime g_closed;
bool g_clicked = false;
StallWitness::Clock::time_point g_started;

TFormMain* Form() {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* form = qobject_cast<TFormMain*>(w); form != nullptr && form->isVisible()) return form;
  return nullptr;
}

bool AllLive(const TFormMain& form) {
  for (std::size_t i = 0; i < kInstrumentCount; ++i)
    if (form.Freshness().State(static_cast<Instrument>(i)) != Freshness::Live) return false;
  return true;
}

// The time of the recording's last row; invalid when it has none yet.
QDateTime LastRowTime() {
  QFile file(g_recording);
  if (!file.open(QIODevice::ReadOnly)) return {};
  const QList<QByteArray> lines = file.readAll().trimmed().split('\n');
  if (lines.size() < 2) return {};
  const QByteArray time = lines.back().split(',').front();
  return QDateTime::fromString(QString::fromLatin1(time.left(23)), "yyyy-MM-ddTHH:mm:ss.zzz");
}

QPushButton* OkButton(QDialog& dialog) {
  for (auto* box : dialog.findChildren<QDialogButtonBox*>())
    if (QPushButton* ok = box->button(QDialogButtonBox::Ok)) return ok;
  return nullptr;
}

void PrintStalls() {
  for (const StallWitness::Stall& s : StallWitness::Between(g_started, StallWitness::Clock::now()))
    std::printf("stall %s\n", StallWitness::Describe(s).c_str());
}

// Looks every 50 ms; runs inside the dialog's own event loop too.
void Watch() {
  TFormMain* form = Form();
  if (form == nullptr) return;
  auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
  // An operator's click mostly arrives while a poll cycle hands the window
  // its events between two transactions: it is clicked there.
  if (!g_clicked && AllLive(*form) && TopLevel::InMessagePass()) {
    g_clicked = true;
    form->btnComPortOption()->click();
    return;
  }
  if (dialog != nullptr && !g_opened.isValid()) g_opened = QDateTime::currentDateTime();
  if (dialog != nullptr && g_opened.isValid() && !g_closed.isValid()) {
    const QDateTime last = LastRowTime();
    if (last.isValid() && g_opened.msecsTo(last) >= 5000) {
      g_closed = QDateTime::currentDateTime();
      if (QPushButton* ok = OkButton(*dialog)) ok->click();
    }
    return;
  }
  if (g_closed.isValid() && dialog == nullptr && LastRowTime() > g_closed) {
    std::printf("opened %s\nclosed %s\n", qPrintable(RecordingTimeText(g_opened)),
                qPrintable(RecordingTimeText(g_closed)));
    PrintStalls();
    std::fflush(stdout);
    form->close();
  }
}

// What the hold waited for when it gave up, and the machine's stops during
// the run: a stop can end RM4620's automatic refreshing, and then the run is
// worth another try (ending with kStalledExit).
[[noreturn]] void GiveUp() {
  const char* stage = !g_clicked            ? "every instrument live"
                      : !g_opened.isValid() ? "the dialog to open"
                      : !g_closed.isValid() ? "rows five seconds after the dialog opened"
                                            : "a row after the dialog closed";
  std::fprintf(stderr, "dialog_hold: gave up after 60 s waiting for %s; last row %s\n", stage,
               qPrintable(LastRowTime().toString(Qt::ISODateWithMs)));
  const auto stalls = StallWitness::Between(g_started, StallWitness::Clock::now());
  for (const StallWitness::Stall& s : stalls)
    std::fprintf(stderr, "The machine stood still during this run: %s\n",
                 StallWitness::Describe(s).c_str());
  std::fflush(nullptr);
  std::_Exit(stalls.empty() ? 3 : StallWitness::kStalledExit);
}

void Start() {
  StallWitness::Start();
  g_started = StallWitness::Clock::now();
  QTimer::singleShot(60000, GiveUp);  // never hangs the test
  auto* timer = new QTimer(qApp);
  QObject::connect(timer, &QTimer::timeout, Watch);
  timer->start(50);
}

void ScheduleStart() {
  QTimer::singleShot(0, Start);
}

}  // namespace

Q_COREAPP_STARTUP_FUNCTION(ScheduleStart)

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  const bool monitored = QByteArray(argv[1]) == "RM4620U";
  g_recording = QString::fromLocal8Bit(argv[2]);
  // The program sees its own name and options, "--record <file>" first.
  std::vector<char*> args{argv[0], const_cast<char*>("--record"), argv[2]};
  for (int i = 3; i < argc; ++i) args.push_back(argv[i]);
  args.push_back(nullptr);
  argc = static_cast<int>(args.size()) - 1;
  argv = args.data();
  return RunProgram(argc, argv, monitored ? BuildKind::Monitored : BuildKind::Serial,
                    monitored ? MakeMonitoredBinding : MakeSerialBinding);
}
