// The response time each build reports for a reply is the reply's own (from
// the request written to its last byte), whatever fixed wait the build keeps
// before its read: against the simulator answering after 0, 5 and 80 ms, its
// replies sent at once or paced at 9600 baud, every accepted reply of the
// trace carries a figure, never below what the simulator took, and the
// figures follow the turnaround instead of the waits.
#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <algorithm>
#include <csignal>
#include <map>
#include <vector>

#include "SimHarness.h"

namespace {

QStringList TraceLines(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return {};
  return QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts);
}

struct Reply {
  int slave = 0;
  int bytes = 0;
  QString verdict;  // after "RX ... : "
};

std::vector<Reply> Replies(const QString& trace) {
  static const QRegularExpression rx(R"( RX slave (\d) fn [0-9A-F]{2} \[(\d+)\].*: (.*)$)");
  std::vector<Reply> replies;
  for (const QString& line : TraceLines(trace)) {
    const QRegularExpressionMatch m = rx.match(line);
    if (m.hasMatch())
      replies.push_back({m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3)});
  }
  return replies;
}

double Median(std::vector<double> values) {
  if (values.empty()) return -1;
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// Runs `program` against the simulator until `cycles` poll cycles are on
// the trace; the accepted replies' figures in ms.
std::vector<double> Figures(const char* program, int turnaroundMs, bool paced) {
  const QString tag =
      QString("%1-%2-%3-%4").arg(program).arg(turnaroundMs).arg(paced).arg(::getpid());
  const QString trace = TempPath("response-" + tag + ".trace");
  QFile::remove(trace);
  SimProcess sim;
  QStringList args{"--seed", "9", "--turnaround", QString::number(turnaroundMs)};
  if (!paced) args << "--no-pace";
  EXPECT_TRUE(sim.Start(args));
  QProcess run;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("QT_QPA_PLATFORM", "offscreen");
  run.setProcessEnvironment(env);
  run.start(QString(RM4620_PROGRAM_DIR) + "/" + program,
            {"--port", QString::fromStdString(sim.PtyPath()), "--connect", "--auto-refresh",
             "--trace", trace});
  EXPECT_TRUE(run.waitForStarted(10000));
  const auto polled = [&] {
    const std::vector<Reply> replies = Replies(trace);
    return std::count_if(replies.begin(), replies.end(),
                         [](const Reply& r) { return r.slave == 4; });
  };
  for (int wait = 0; wait < 300 && polled() < 4; ++wait) run.waitForFinished(100);
  ::kill(static_cast<pid_t>(run.processId()), SIGTERM);
  EXPECT_TRUE(run.waitForFinished(10000));
  EXPECT_EQ(sim.Terminate(), 0);

  static const QRegularExpression figure(R"(^accepted, (\d+\.\d) ms$)");
  std::vector<double> figures;
  const std::vector<Reply> replies = Replies(trace);
  EXPECT_GE(
      std::count_if(replies.begin(), replies.end(), [](const Reply& r) { return r.slave == 4; }), 4)
      << run.readAllStandardError().toStdString();
  for (const Reply& r : replies) {
    if (!r.verdict.startsWith("accepted")) continue;
    const QRegularExpressionMatch m = figure.match(r.verdict);
    EXPECT_TRUE(m.hasMatch()) << "slave " << r.slave << ": " << r.verdict.toStdString();
    if (!m.hasMatch()) continue;
    const double ms = m.captured(1).toDouble();
    // Never sooner than the simulator answered, nor than the reply's own
    // time on the line (ten bits a byte at 9600 baud, less a margin).
    const double onTheLine = paced ? 0.8 * (r.bytes - 1) * 10.0 / 9.6 : 0.0;
    EXPECT_GE(ms + 0.05, turnaroundMs + onTheLine) << "slave " << r.slave << ": " << ms;
    figures.push_back(ms);
  }
  QFile::remove(trace);
  return figures;
}

struct BuildCase {
  const char* program;
  bool answersLate;  // accepts replies that come after its wait before the read
};

class ResponseTimes : public testing::TestWithParam<BuildCase> {};

TEST_P(ResponseTimes, FollowTheReplyNotTheWaitBeforeTheRead) {
  const BuildCase& c = GetParam();
  std::map<std::pair<int, bool>, double> median;
  // RM4620 takes only what has come by the end of its wait (50 ms for the
  // single-phase instruments): an 80 ms turnaround fails there and stops
  // automatic refreshing, so it is measured on RM4620U only.
  for (int turnaround : {0, 5, 80}) {
    for (bool paced : {false, true}) {
      if (turnaround == 80 && !c.answersLate) continue;
      SCOPED_TRACE(QString("turnaround %1 ms, %2")
                       .arg(turnaround)
                       .arg(paced ? "paced" : "unpaced")
                       .toStdString());
      const std::vector<double> figures = Figures(c.program, turnaround, paced);
      EXPECT_GE(figures.size(), 16u);
      median[{turnaround, paced}] = Median(figures);
      std::printf("%s turnaround %d ms %s: median response %.1f ms over %zu replies\n", c.program,
                  turnaround, paced ? "paced" : "unpaced", Median(figures), figures.size());
    }
  }
  // The fixed waits are 50 ms and more: an instant reply is timed well below
  // them, and a slower one (or one paced on the line) takes longer.
  const auto at = [&median](int turnaround, bool paced) { return median[{turnaround, paced}]; };
  EXPECT_LT(at(0, false), at(0, true));
  if (c.answersLate) {
    EXPECT_LT(at(5, false), at(80, false));
  }
}

INSTANTIATE_TEST_SUITE_P(Programs, ResponseTimes,
                         testing::Values(BuildCase{"RM4620", false}, BuildCase{"RM4620U", true}),
                         [](const testing::TestParamInfo<BuildCase>& info) {
                           return std::string(info.param.program);
                         });

}  // namespace
