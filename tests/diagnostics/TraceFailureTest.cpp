// A --trace file that cannot be written any more (a full disk) is told to
// the operator as a failed recording is: one message box naming the file and
// the reason, shown once the command that met it has ended, and the same text
// on standard error. The window and the polling go on.
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <string>
#include <vector>

#include "tests/diagnostics/DiagnosticsRig.h"

using namespace bench_fakes;

namespace {

TEST(TraceFile, AFileThatCannotBeWrittenAnyMoreIsShownOnceAfterTheCycle) {
  for (BuildKind kind : {BuildKind::Serial, BuildKind::Monitored}) {
    SCOPED_TRACE(kind == BuildKind::Serial ? "RM4620" : "RM4620U");
    TFormMain form(kind);
    FakeClock clock;
    ScriptedLink link(clock);
    AssembledProgram<PortBinding> program =
        AssembleProgram(form, clock, std::make_unique<PortBinding>(link));
    std::vector<std::string> errors;
    bool shownInACommand = false;
    form.SetErrorSink([&](const QString& text) {
      errors.push_back(text.toStdString());
      shownInACommand = shownInACommand || program.acq->Busy();
    });
    QString error;
    ASSERT_NE(StartLineDiagnostics(form, *program.acq, "/dev/full", &error), nullptr)
        << error.toStdString();
    link.open = true;
    for (Transaction t :
         {Transaction::U3AC, Transaction::I3AC, Transaction::OneAC, Transaction::UDC})
      link.AnswerAlways(replies::RequestOf(t), ScriptedLink::Whole(replies::GoodReply(t, 100)));

    for (int cycle = 0; cycle < 2; ++cycle) {
      program.acq->btnRefreshClick();  // each accepted reply lets the window run its events
      for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    }

    EXPECT_EQ(errors, std::vector<std::string>{
                          "帧记录已停止：无法写入 /dev/full：No space left on device"});
    EXPECT_FALSE(shownInACommand);
    EXPECT_EQ(link.writes.size(), 8U);  // both cycles ran whole
  }
}

}  // namespace
