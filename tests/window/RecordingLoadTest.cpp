// Recordings opened from the trend windows are read off the window's thread:
// a poll cycle completes while a 250,000-row file loads; a read can be
// cancelled, or dropped with its launcher.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QLabel>
#include <QSignalSpy>
#include <QTimer>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "app/ProgramStart.h"
#include "display/Readings.h"
#include "tests/acquisition/BenchFakes.h"
#include "tests/acquisition/Replies.h"
#include "window/TFormMain.h"
#include "window/trend/TrendLauncher.h"

namespace {

using bench_fakes::FakeClock;
using bench_fakes::ScriptedLink;

constexpr int kRows = 250'000;
// Generous: the read takes about a second; only a hang waits this long.
constexpr int kReadTimeoutMs = 120'000;

class LinkBinding final : public BuildBinding {
 public:
  explicit LinkBinding(PortLink& link) : link_(link) {}
  PortLink& Link() override { return link_; }
  void Bind(TFormMain&, BindingCommands&) override {}

 private:
  PortLink& link_;
};

// A day and a half of the window's rows: "time" and the 52 figures.
void WriteRecording(const std::string& path) {
  std::ofstream out(path, std::ios::binary);
  out << "time";
  for (std::string_view name : ValueLabelNames()) out << ',' << name;
  out << '\n';
  std::string cells;
  for (std::size_t c = 0; c < ValueLabelNames().size(); ++c)
    cells += "," + std::to_string(200 + c) + ".25";
  char time[40];
  for (int r = 0; r < kRows; ++r) {
    const int s = r * 9 / 10;
    std::snprintf(time, sizeof time, "2026-12-%02d%s%02d:%02d:%02d.%03d+08:00", 14 + s / 86400, "T",
                  s / 3600 % 24, s / 60 % 60, s % 60, r * 900 % 1000);
    out << time << cells << '\n';
  }
}

class RecordingLoadTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Each test runs in a process of its own, several at once (and other
    // build trees' too): a shared name would be rewritten or removed under
    // another's read.
    path_ = ::testing::TempDir() + "recording_load_test_" + std::to_string(::getpid()) + ".csv";
    WriteRecording(path_);
  }
  static void TearDownTestSuite() { std::remove(path_.c_str()); }

  void SetUp() override {
    form.SetErrorSink([](const QString&) {});
    program = AssembleProgram(form, clock, std::make_unique<LinkBinding>(link));
    link.open = true;
    for (Transaction t :
         {Transaction::U3AC, Transaction::I3AC, Transaction::OneAC, Transaction::UDC})
      link.AnswerAlways(replies::RequestOf(t), ScriptedLink::Whole(replies::GoodReply(t, 100)));
    trends = std::make_unique<TrendLauncher>(form);
    trends->SetRefusalSink([this](QWidget*, const QString& error) { refusals << error; });
  }
  void TearDown() override { trends.reset(); }

  static std::string path_;
  TFormMain form{BuildKind::Serial};
  FakeClock clock;
  ScriptedLink link{clock};
  AssembledProgram<LinkBinding> program;
  std::unique_ptr<TrendLauncher> trends;
  QStringList refusals;
};

std::string RecordingLoadTest::path_;

TEST_F(RecordingLoadTest, APollCycleCompletesWhileALargeFileLoads) {
  RecordingLoad* load = trends->OpenRecording(QString::fromStdString(path_));
  QStringList order;
  uint64_t readAtCycleEnd = 0;
  QObject::connect(&form, &TFormMain::pollCycleFinished, [&] {
    order << "cycle";
    readAtCycleEnd = load->Done();
  });
  QObject::connect(trends.get(), &TrendLauncher::recordingRead, [&] { order << "read"; });
  QSignalSpy read(trends.get(), &TrendLauncher::recordingRead);
  // The refresh timer's tick, from the event loop as in the program.
  QTimer::singleShot(0, &form, [this] { program.acq->btnRefreshClick(); });
  ASSERT_TRUE(read.wait(kReadTimeoutMs));

  EXPECT_EQ(order.join(",").toStdString(), "cycle,read");
  EXPECT_LT(readAtCycleEnd, load->Total());
  EXPECT_EQ(form.ValueLabel("lbl_UDC")->text().isEmpty(), false);
  const auto* window = qvariant_cast<TrendWindow*>(read.front().at(1));
  ASSERT_NE(window, nullptr);
  const auto& source = dynamic_cast<const RecordingSource&>(window->Source());
  EXPECT_EQ(source.Data().RowCount(), static_cast<std::size_t>(kRows));
  EXPECT_TRUE(refusals.isEmpty());
}

TEST_F(RecordingLoadTest, ACancelledReadOpensNothingAndSaysNothing) {
  RecordingLoad* load = trends->OpenRecording(QString::fromStdString(path_));
  QSignalSpy read(trends.get(), &TrendLauncher::recordingRead);
  load->Cancel();
  ASSERT_TRUE(read.wait(kReadTimeoutMs));
  EXPECT_EQ(qvariant_cast<TrendWindow*>(read.front().at(1)), nullptr);
  EXPECT_TRUE(trends->Windows().empty());
  EXPECT_TRUE(refusals.isEmpty()) << refusals.join('|').toStdString();
}

// Closing the main window while a file is read: the read stops with its
// launcher, nothing is opened later.
TEST_F(RecordingLoadTest, AReadGoesWithItsLauncher) {
  QPointer<RecordingLoad> load = trends->OpenRecording(QString::fromStdString(path_));
  trends.reset();
  EXPECT_TRUE(load.isNull());
  QCoreApplication::processEvents();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(refusals.isEmpty());
}

}  // namespace
