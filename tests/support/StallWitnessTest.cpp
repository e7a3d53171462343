// The witness of the machine standing still and its runner, on a fixture
// test program that stops itself and fails as asked: only a run whose every
// failure came while the machine stood still ends with 75 and runs again,
// and the second run's result stands.
#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

namespace {

struct Outcome {
  int exitCode = -1;
  QString output;
};

Outcome RunWith(const QStringList& command, const QStringList& settings) {
  QProcess process;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  for (const QString& setting : settings)
    environment.insert(setting.section('=', 0, 0), setting.section('=', 1));
  process.setProcessEnvironment(environment);
  process.setProcessChannelMode(QProcess::MergedChannels);
  process.start(command.front(), command.mid(1));
  process.waitForFinished(60'000);
  return {process.exitCode(), QString::fromUtf8(process.readAll())};
}

constexpr auto kStoodStill = "The machine stood still during this test";
constexpr auto kRunsAgain = "The test runs once more";

struct Case {
  const char* name;
  bool stop;
  bool fail;
  bool once;     // only the first run stops and fails
  int exitCode;  // of the runner
  bool ranAgain;
};

class ThroughTheRunner : public testing::TestWithParam<Case> {};

TEST_P(ThroughTheRunner, RunsAgainOnlyWhenEveryFailureStoodStill) {
  const Case& c = GetParam();
  QTemporaryDir dir;
  const QString reruns = dir.filePath("reruns.log");
  QStringList settings{"RM4620_STALL_RERUNS=" + reruns};
  if (c.stop) settings << "RM4620_FIXTURE_STOP=1";
  if (c.fail) settings << "RM4620_FIXTURE_FAIL=1";
  if (c.once) settings << "RM4620_FIXTURE_ONCE=" + dir.filePath("ran");

  const Outcome run = RunWith({RM4620_RERUN_AFTER_STALL, RM4620_STALL_FIXTURE}, settings);
  if (!c.stop && run.output.contains(kStoodStill))
    GTEST_SKIP() << "the machine itself stood still during the fixture's test";

  EXPECT_EQ(run.exitCode, c.exitCode) << run.output.toStdString();
  EXPECT_EQ(run.output.contains(kRunsAgain), c.ranAgain) << run.output.toStdString();
  EXPECT_EQ(QFile::exists(reruns), c.ranAgain);
  if (c.stop && c.fail) {
    EXPECT_TRUE(run.output.contains(kStoodStill)) << run.output.toStdString();
  }
}

INSTANTIATE_TEST_SUITE_P(
    Fixture, ThroughTheRunner,
    testing::Values(Case{"failedWhileStillThenPassed", true, true, true, 0, true},
                    Case{"failedWhileStillTwice", true, true, false, 1, true},
                    Case{"failedWithTheMachineRunning", false, true, false, 1, false},
                    Case{"stoodStillAndPassed", true, false, false, 0, false},
                    Case{"passed", false, false, false, 0, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(StallWitness, EndsARunThatFailedOnlyWhileStillWith75) {
  const Outcome run =
      RunWith({RM4620_STALL_FIXTURE}, {"RM4620_FIXTURE_STOP=1", "RM4620_FIXTURE_FAIL=1"});
  EXPECT_EQ(run.exitCode, 75) << run.output.toStdString();
  EXPECT_TRUE(run.output.contains(kStoodStill)) << run.output.toStdString();
}

}  // namespace
