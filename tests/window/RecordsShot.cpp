// The test records as the operator uses them, in RM4620 on the simulator:
// a plan in the database, a new record through Ctrl+R and its dialog, the
// plan's first step, the limits panel, F9 pressed while every instrument is
// live and again once the DC instrument has fallen silent, the record
// issued and the record list opened. Pictures of the dialog (<out>-dialog.png),
// the window with the panel (<out>.png) and the list (<out>-list.png) are
// taken from the X server's screen. Ends with 0 only when every step was
// confirmed in the operator log.
// Usage: records_shot <out.png> <records.sqlite> [RM4620 options]
#include <QApplication>
#include <QDialogButtonBox>
#include <QInputDialog>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>

#include "app/ProgramStart.h"
#include "app/RM4620/SerialBinding.h"
#include "records/store/RecordStore.h"
#include "window/TFormMain.h"
#include "window/records/LimitsPanel.h"
#include "window/records/RecordDialog.h"
#include "window/records/RecordListWindow.h"

namespace {

// Drives the running program from timers inside its own event loop. Each stage performs one
// operator action, then polls through When until a window or a log line proves its effect, and
// only then starts the next: Start, FillRecord, Snapshots, SnapshotWhileSilent, Issue, Finish.
// Stages share no state but the two paths here; each finds its windows afresh among the visible
// top-level widgets. A wait that runs out ends the process in Fail. The plan must be in the
// database before RunProgram starts, which main sees to.
QString g_out;
QString g_db;

// Hidden windows are passed over, so a dialog that was closed but not yet deleted does not count
// as open. Null is the ordinary "not yet" answer that the When conditions poll for.
template <typename T>
T* FindTopLevel() {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* found = qobject_cast<T*>(w); found != nullptr && found->isVisible()) return found;
  return nullptr;
}

TFormMain* Form() {
  return FindTopLevel<TFormMain>();
}

// Does not return: _Exit ends the process with 5 from inside any callback, without unwinding the
// event loop or running destructors. Callers rely on this and use their pointers afterwards
// without another check.
void Fail(const char* what) {
  std::fprintf(stderr, "records_shot: %s\n", what);
  QGuiApplication::primaryScreen()->grabWindow(0).save(g_out.chopped(4) + "-failed.png", "PNG");
  // Unlike Form(), this search also takes a hidden main window, so the log is printed even when
  // the window was never shown.
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* form = qobject_cast<TFormMain*>(w))
      for (int n = 0; n < form->Memo()->LineCount(); ++n)
        std::fprintf(stderr, "  log: %s\n", qPrintable(form->Memo()->Line(n)));
  std::_Exit(5);
}

// Runs `then` once `ready` holds, looking every 100 ms for up to 20 s.
void When(std::function<bool()> ready, std::function<void()> then, const char* what,
          int left = 200) {
  if (ready()) {
    then();
    return;
  }
  if (left == 0) Fail(what);
  // The lambda copies both functions, since the caller's frame is gone when the timer fires. The
  // event loop keeps running between looks, which lets the program go on working.
  QTimer::singleShot(100, [=] { When(ready, then, what, left - 1); });
}

// Whether a line of the operator log holds every one of `texts`.
bool LogHas(const QStringList& texts) {
  const MemoBox* memo = Form()->Memo();
  for (int n = 0; n < memo->LineCount(); ++n) {
    // All texts must stand in the same line; matches spread over several lines do not count.
    bool all = true;
    for (const QString& text : texts) all = all && memo->Line(n).contains(text);
    if (all) return true;
  }
  return false;
}

bool LogHas(const QString& text) {
  return LogHas(QStringList{text});
}

// Searches depth first through submenus. The text must match exactly, including a closing "…".
QAction* FindAction(const QList<QAction*>& actions, const QString& text) {
  for (QAction* a : actions) {
    if (a->text() == text) return a;
    if (a->menu() != nullptr)
      if (QAction* inner = FindAction(a->menu()->actions(), text)) return inner;
  }
  return nullptr;
}

void Trigger(const QString& text) {
  QAction* action = FindAction(Form()->actions(), text);
  if (action == nullptr) Fail("a records action is missing");
  action->trigger();
}

// Cuts the area out of the screen itself, so the window's frame is included and so is anything
// lying over it. The window must already be placed and painted, hence the short delays before the
// calls.
void Save(const QString& path, QWidget* window = nullptr) {
  QScreen* screen = QGuiApplication::primaryScreen();
  QRect area = screen->geometry();
  if (window != nullptr) area = window->frameGeometry();
  if (!screen->grabWindow(0, area.x(), area.y(), area.width(), area.height()).save(path, "PNG"))
    Fail("a picture was not saved");
}

void Finish() {
  Trigger(QStringLiteral("记录列表…"));
  When([] { return FindTopLevel<RecordListWindow>() != nullptr; },
       [] {
         auto* list = FindTopLevel<RecordListWindow>();
         list->move(40, 80);
         QTimer::singleShot(800, [list] {
           Save(g_out.chopped(4) + "-list.png", list);
           std::printf("records_shot: every step confirmed\n");
           Form()->close();
         });
       },
       "the record list did not open");
}

void Issue() {
  Trigger(QStringLiteral("签发试验记录…"));
  When([] { return FindTopLevel<QMessageBox>() != nullptr; },
       [] { FindTopLevel<QMessageBox>()->button(QMessageBox::Yes)->click(); },
       "the issue question did not come");
  // Starts polling alongside the wait above, not after it, so its 20 s cover both the answer to
  // the question and the issuing.
  When([] { return LogHas(QStringLiteral("试验记录已签发：报告编号")); }, Finish,
       "the record was not issued");
}

void SnapshotWhileSilent() {
  When([] { return Form()->Freshness().State(Instrument::UDC) == Freshness::Stale; },
       [] {
         QTest::keyClick(Form(), Qt::Key_F9);
         When(
             [] {
               // One line must both confirm the second snapshot and name the instrument; a
               // confirmation without the name runs into the time limit.
               return LogHas({QStringLiteral("快照 2 已保存"), QStringLiteral("直流调压输出")});
             },
             [] {
               QTimer::singleShot(600, [] {
                 Save(g_out);
                 Issue();
               });
             },
             "the second snapshot did not name the silent instrument");
       },
       "the DC instrument did not fall silent");
}

void Snapshots() {
  Trigger(QStringLiteral("限值面板"));
  When([] { return FindTopLevel<LimitsPanel>() != nullptr; },
       [] {
         // Right of the main window, which Start moved to 0,0, so that the full-screen picture
         // shows both side by side.
         FindTopLevel<LimitsPanel>()->setGeometry(1040, 40, 620, 300);
         // The newly opened panel may have taken the activation, and a window's shortcuts work
         // only while it is active.
         Form()->activateWindow();
         if (!QTest::qWaitForWindowActive(Form())) Fail("the window did not become active");
         QTest::keyClick(Form(), Qt::Key_F9);
         When([] { return LogHas(QStringLiteral("快照 1 已保存")); }, SnapshotWhileSilent,
              "the first snapshot was not confirmed");
       },
       "the limits panel did not open");
}

void FillRecord() {
  auto* dialog = FindTopLevel<RecordDialog>();
  // The fields are found by object name; renaming one in the dialog breaks this step.
  dialog->findChild<QLineEdit*>("model")->setText("KYN28-12");
  dialog->findChild<QLineEdit*>("serial")->setText("2026-1217-0042");
  dialog->findChild<QLineEdit*>("customer")->setText(QStringLiteral("华东开关厂 / PO-7781"));
  dialog->findChild<QLineEdit*>("operator")->setText(QStringLiteral("张明"));
  dialog->move(120, 120);
  QTimer::singleShot(500, [dialog] {
    Save(g_out.chopped(4) + "-dialog.png", dialog);
    dialog->accept();
    // The plan's first step is offered at once.
    When([] { return FindTopLevel<QInputDialog>() != nullptr; },
         [] {
           FindTopLevel<QInputDialog>()->accept();
           When([] { return LogHas(QStringLiteral("试验项目：合闸操作")); }, Snapshots,
                "the plan's step did not begin");
         },
         "the step was not offered");
  });
}

void Start() {
  // Caps the whole run: ten waits of 20 s in a row could otherwise take 200 s.
  QTimer::singleShot(90000, [] { Fail("out of time"); });  // never hangs the test
  When(
      [] {
        // The window may not exist at the first looks, so it is tested before its readings are
        // asked for.
        return Form() != nullptr && Form()->Freshness().State(Instrument::UDC) == Freshness::Live;
      },
      [] {
        Form()->move(0, 0);
        Form()->activateWindow();
        if (!QTest::qWaitForWindowActive(Form())) Fail("the window did not become active");
        QTest::keyClick(Form(), Qt::Key_R, Qt::ControlModifier);
        When([] { return FindTopLevel<RecordDialog>() != nullptr; }, FillRecord,
             "Ctrl+R opened no record dialog");
      },
      "no live readings came");
}

void ScheduleStart() {
  // Runs while the application object is still being constructed; the zero timer puts Start off
  // until the event loop turns.
  QTimer::singleShot(0, Start);
}

// The plan the operator would have made in 新建试验方案….
void SavePlan() {
  records::RecordStore store;
  QString message;
  store.Open(g_db, &message);
  // The first step's 198 to 242 is 220 V less and plus 10 %. Its name must keep beginning with
  // 合闸操作, which FillRecord looks for in the log.
  const records::Plan plan{0,
                           "KYN28-12",
                           "出厂试验",
                           {{"合闸操作 DC 220 V",
                             {{"lbl_UDC", 198.0, 242.0, 0.5},
                              {"lbl_U_Ua", 198.0, 242.0, 0},
                              {"lbl_U_Ia", 0.0, 15.0, 0},
                              {"lbl_U_Freq", 49.5, 50.5, 0}}},
                            {"分闸操作", {{"lbl_UDC", std::nullopt, 10.0, 0}}}}};
  if (!store.SavePlan(plan)) Fail("the plan was not saved");
}

}  // namespace

Q_COREAPP_STARTUP_FUNCTION(ScheduleStart)

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  g_out = QString::fromLocal8Bit(argv[1]);
  g_db = QString::fromLocal8Bit(argv[2]);
  SavePlan();
  argv[2] = argv[0];
  // Must stay alive until RunProgram returns, because args holds a pointer into its buffer.
  QByteArray db = "--records-db=" + g_db.toLocal8Bit();
  std::vector<char*> args{argv[0]};
  args.push_back(db.data());
  // For example, "records_shot a.png b.sqlite --x" reaches the program as "records_shot
  // --records-db=b.sqlite --x".
  for (int n = 3; n < argc; ++n) args.push_back(argv[n]);
  return RunProgram(static_cast<int>(args.size()), args.data(), BuildKind::Serial,
                    MakeSerialBinding);
}
