// The programs' command line and the reading recorder behind --record.
#include <gtest/gtest.h>

#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QTemporaryDir>
#include <cstring>

#include "display/Readings.h"
#include "tests/window/QtTestApp.h"
#include "window/CommandLine.h"
#include "window/ReadingRecorder.h"
#include "window/TFormMain.h"

namespace {

CommandLine Parse(QStringList args) {
  args.prepend("RM4620");
  return ParseCommandLine(args);
}

TEST(CommandLine, NoOptionsRunsAsAlways) {
  const CommandLine c = Parse({});
  EXPECT_EQ(c.action, CommandLine::Action::Run);
  EXPECT_TRUE(c.options.port.isEmpty());
  EXPECT_FALSE(c.options.connect);
  EXPECT_FALSE(c.options.autoRefresh);
  EXPECT_TRUE(c.options.recordFile.isEmpty());
}

TEST(CommandLine, EveryOption) {
  const CommandLine c =
      Parse({"--port", "/dev/pts/7", "--connect", "--auto-refresh", "--record=/tmp/r.csv"});
  ASSERT_EQ(c.action, CommandLine::Action::Run);
  EXPECT_EQ(c.options.port, "/dev/pts/7");
  EXPECT_TRUE(c.options.connect);
  EXPECT_TRUE(c.options.autoRefresh);
  EXPECT_EQ(c.options.recordFile, "/tmp/r.csv");
}

TEST(CommandLine, HelpAndVersionExitWithZero) {
  for (const char* option : {"--help", "-h", "--version"}) {
    const CommandLine c = Parse({option});
    EXPECT_EQ(c.action, CommandLine::Action::Exit) << option;
    EXPECT_EQ(c.exitCode, 0);
    EXPECT_FALSE(c.output.isEmpty());
    EXPECT_TRUE(c.errorText.isEmpty());
  }
  EXPECT_TRUE(Parse({"--help"}).output.contains("--auto-refresh"));
}

TEST(CommandLine, BadOptionsExitWithTwoAndSayWhy) {
  const QStringList bad[] = {{"--bogus"},      {"--port"}, {"--port", ""},
                             {"--record", ""}, {"COM3"},   {"--connect=yes"}};
  for (const QStringList& args : bad) {
    const CommandLine c = Parse(args);
    SCOPED_TRACE(args.join(' ').toStdString());
    EXPECT_EQ(c.action, CommandLine::Action::Exit);
    EXPECT_EQ(c.exitCode, 2);
    EXPECT_FALSE(c.errorText.isEmpty());
  }
}

TEST(CommandLine, ProgramsRejectBadOptionsWithExitCodeTwo) {
  for (const char* program : {RM4620_PATH, RM4620U_PATH}) {
    QProcess process;
    process.start(program, {"--no-such-option"});
    ASSERT_TRUE(process.waitForFinished(20000)) << program;
    EXPECT_EQ(process.exitCode(), 2) << program;
    EXPECT_TRUE(process.readAllStandardError().contains("no-such-option")) << program;
  }
}

QStringList ReadLines(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return {};
  QStringList lines = QString::fromUtf8(file.readAll()).split('\n');
  if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
  return lines;
}

TRecord_3AC ReadingsRecord() {
  TRecord_3AC r{};
  r.Address = 1;
  r.Ua = 2201;
  r.SignHi = 0x80;
  r.Pa = 11;
  r.Freq = 5008;
  return r;
}

TEST(ReadingRecorder, HeaderOnceThenOneFlushedRowPerCycle) {
  QTemporaryDir dir;
  const QString path = dir.filePath("readings.csv");
  {
    TFormMain form(BuildKind::Serial);
    auto* recorder = new ReadingRecorder(form);
    ASSERT_TRUE(recorder->Start(path, nullptr));
    form.ShowU3AC(ReadingsRecord(), 1, 1);
    form.PollCycleFinished();
    // Read while the recorder still holds the file: the row is already there.
    const QStringList lines = ReadLines(path);
    ASSERT_EQ(lines.size(), 2);
    const QStringList header = lines[0].split(',');
    const QStringList row = lines[1].split(',');
    ASSERT_EQ(header.size(), 53);
    ASSERT_EQ(row.size(), 53);
    EXPECT_EQ(header[0].toStdString(), "time");
    for (std::size_t i = 0; i < ValueLabelNames().size(); ++i)
      EXPECT_EQ(header[static_cast<qsizetype>(i) + 1].toStdString(), ValueLabelNames()[i]);
    EXPECT_EQ(row[header.indexOf("lbl_U_Ua")].toStdString(), "220.1");
    EXPECT_EQ(row[header.indexOf("lbl_U_Pa")].toStdString(), "=1.1");
    EXPECT_EQ(row[header.indexOf("lbl_U_Freq")].toStdString(), "50.08");
    EXPECT_EQ(row[header.indexOf("lbl_UDC")], form.ValueLabel("lbl_UDC")->text());
    EXPECT_TRUE(QDateTime::fromString(row[0], Qt::ISODateWithMs).isValid()) << row[0].toStdString();
  }
  TFormMain again(BuildKind::Monitored);
  auto* recorder = new ReadingRecorder(again);
  ASSERT_TRUE(recorder->Start(path, nullptr));
  again.PollCycleFinished();
  const QStringList lines = ReadLines(path);
  ASSERT_EQ(lines.size(), 3);  // appended, no second header
  EXPECT_FALSE(lines[2].startsWith("time"));
}

TEST(ReadingRecorder, UnwritableFileIsReported) {
  TFormMain form(BuildKind::Serial);
  auto* recorder = new ReadingRecorder(form);
  QString error;
  EXPECT_FALSE(recorder->Start("/nonexistent-dir/readings.csv", &error));
  EXPECT_TRUE(error.contains("/nonexistent-dir/readings.csv"));
}

}  // namespace
