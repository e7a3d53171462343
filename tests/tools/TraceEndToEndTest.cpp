// Both programs against the simulator with --trace: the trace file holds
// exactly the frames on the wire (the simulator's truth log), and for every
// fault the simulator injects into one instrument the trace gives that
// instrument's replies the injected verdict while the others are accepted.
#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <map>

#include "SimHarness.h"
#include "protocol/UnitUtils.h"
#include "tests/support/ProgramProcess.h"

namespace {

struct Frame {
  bool request;
  int slave;
  QString hex;  // "01 03 ..."
  QString verdict;
};

std::vector<Frame> ReadTrace(const QString& path) {
  std::vector<Frame> frames;
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return frames;
  static const QRegularExpression line(
      R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3}[+-]\d\d:\d\d (TX|RX) slave (\d) fn [0-9A-F]{2} \[\d+\]((?: [0-9A-F]{2})*) : (.*)$)");
  for (const QString& text : QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts)) {
    const auto m = line.match(text);
    EXPECT_TRUE(m.hasMatch()) << text.toStdString();
    if (!m.hasMatch()) continue;
    frames.push_back(
        {m.captured(1) == "TX", m.captured(2).toInt(), m.captured(3).trimmed(), m.captured(4)});
  }
  return frames;
}

QString Spaced(const QString& compactHex) {
  QString out;
  for (qsizetype i = 0; i + 1 < compactHex.size(); i += 2) {
    if (!out.isEmpty()) out += ' ';
    out += compactHex.mid(i, 2).toUpper();
  }
  return out;
}

int Replies(const std::vector<Frame>& frames, int slave) {
  int n = 0;
  for (const Frame& f : frames) n += (!f.request && f.slave == slave) ? 1 : 0;
  return n;
}

// Runs `program` against a simulator started with `simArgs` on `route` until
// the trace holds `cycles` replies of slave 4.
std::vector<Frame> RunTraced(const QString& program, const QStringList& simArgs,
                             const QString& tracePath, int cycles, QString* stderrText = nullptr,
                             Route route = Route::Pty) {
  QFile::remove(tracePath);
  RoutedSim sim;
  EXPECT_TRUE(sim.Start(route, simArgs));
  QProcess bench;
  QProcessEnvironment env = ProgramEnvironment();
  env.remove("QT_LOGGING_RULES");
  EXPECT_TRUE(StartProgram(
      bench, QString(RM4620_PROGRAM_DIR) + "/" + program,
      {"--port", sim.Port(), "--connect", "--auto-refresh", "--trace", tracePath}, env));
  std::vector<Frame> frames;
  for (int wait = 0; wait < 300 && Replies(frames, 4) < cycles; ++wait) {
    bench.waitForFinished(100);
    frames = ReadTrace(tracePath);
  }
  bench.terminate();
  bench.waitForFinished(5000);
  if (stderrText != nullptr) *stderrText = QString::fromUtf8(bench.readAllStandardError());
  EXPECT_EQ(sim.Terminate(), 0);
  return ReadTrace(tracePath);
}

class TraceRun : public testing::TestWithParam<const char*> {};

TEST_P(TraceRun, TraceFileEqualsTheFramesOnTheWireAndTheCategoryStaysQuiet) {
  const QString program = GetParam();
  const QString truthPath = TempPath(program + "-trace-truth.jsonl");
  QFile::remove(truthPath);
  QString errors;
  const auto frames =
      RunTraced(program, WholeRepliesFor(program, {"--seed", "5", "--truth", truthPath}),
                TempPath(program + "-trace.txt"), 3, &errors);
  EXPECT_FALSE(errors.contains("rm4620.frames")) << errors.toStdString();
  const auto truth = ReadTruth(truthPath);
  // Each entry of the truth log is one request the simulator answered and the
  // bytes it sent; the trace has that request and then that reply.
  std::size_t t = 0;
  for (std::size_t i = 0; i + 1 < frames.size() && t < truth.size(); i += 2, ++t) {
    const QJsonObject& e = truth[t];
    const RequestFrame request =
        BuildRequest(uint8_t(e["slave"].toInt()), uint8_t(e["function"].toInt()),
                     uint16_t(e["start"].toInt()), uint16_t(e["count"].toInt()));
    const QString requestHex =
        Spaced(QByteArray(reinterpret_cast<const char*>(request.data()), 8).toHex());
    ASSERT_TRUE(frames[i].request);
    EXPECT_EQ(frames[i].hex, requestHex) << "frame " << i;
    ASSERT_FALSE(frames[i + 1].request);
    EXPECT_EQ(frames[i + 1].hex, Spaced(e["sent"].toString())) << "frame " << i + 1;
    EXPECT_TRUE(frames[i + 1].verdict.startsWith("accepted"))
        << frames[i + 1].verdict.toStdString();
  }
  EXPECT_GE(t, 12U);
}

INSTANTIATE_TEST_SUITE_P(Programs, TraceRun, testing::Values("RM4620", "RM4620U"));

struct FaultCase {
  const char* name;
  const char* rule;     // for slave 3
  const char* verdict;  // what every reply of slave 3 starts with; "" = any refusal
};

const FaultCase kFaults[] = {
    {"silent", "3:silent", "nothing arrived"},
    {"late", "3:late:MS", "nothing arrived"},
    {"truncate", "3:truncate:3", "short: 3 of 33 bytes"},
    {"badcrc", "3:badcrc", "CRC error"},
    {"wrongaddr", "3:wrongaddr", "wrong address: slave"},
    {"exception", "3:exception:4", "exception 04"},
    {"garbage", "3:garbage:4", ""},
};

class FaultRun : public testing::TestWithParam<std::tuple<const char*, std::size_t>> {};

TEST_P(FaultRun, FaultyInstrumentGetsTheInjectedVerdictOthersAreAccepted) {
  const QString program = ProgramOf(std::get<0>(GetParam()));
  const Route route = RouteOf(std::get<0>(GetParam()));
  const FaultCase& fault = kFaults[std::get<1>(GetParam())];
  // Late enough to miss the read, early enough to be flushed before the next
  // request: RM4620 reads 60 ms after the request, RM4620U waits up to its
  // read bound after that.
  QString rule = fault.rule;
  rule.replace("MS", program == "RM4620" ? "100" : "260");
  // RM4620 ends automatic refresh at the first failed transaction: one cycle.
  const int cycles = program == "RM4620" ? 1 : 3;
  const QString run = QString(std::get<0>(GetParam())).replace('@', '-');
  const auto frames = RunTraced(program, WholeRepliesFor(program, {"--seed", "9", "--fault", rule}),
                                TempPath(run + "-" + fault.name + ".txt"), cycles, nullptr, route);
  int faulty = 0;
  for (const Frame& f : frames) {
    if (f.request) continue;
    if (f.slave == 3) {
      ++faulty;
      EXPECT_FALSE(f.verdict.startsWith("accepted")) << f.verdict.toStdString();
      EXPECT_TRUE(f.verdict.startsWith(fault.verdict)) << f.verdict.toStdString();
    } else {
      EXPECT_TRUE(f.verdict.startsWith("accepted"))
          << "slave " << f.slave << ": " << f.verdict.toStdString();
    }
  }
  EXPECT_GE(faulty, cycles);
}

INSTANTIATE_TEST_SUITE_P(Faults, FaultRun,
                         testing::Combine(testing::Values("RM4620", "RM4620U", "RM4620@tcp"),
                                          testing::Range(std::size_t(0), std::size(kFaults))),
                         [](const auto& info) {
                           return QString(std::get<0>(info.param)).replace('@', '_').toStdString() +
                                  "_" + kFaults[std::get<1>(info.param)].name;
                         });

TEST(TraceOption, UnwritableFileIsAnErrorAtStart) {
  QProcess bench;
  ASSERT_TRUE(StartProgram(bench, QString(RM4620_PROGRAM_DIR) + "/RM4620",
                           {"--trace", "/nonexistent/dir/trace.txt"}));
  ASSERT_TRUE(bench.waitForFinished(60000));
  EXPECT_EQ(bench.exitCode(), 2);
  EXPECT_TRUE(bench.readAllStandardError().contains("无法写入 /nonexistent/dir/trace.txt："));
}

}  // namespace
