// The programs' command line and the reading recorder behind --record.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QProcess>
#include <QTemporaryDir>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "app/CommandLine.h"
#include "app/ReadingRecorder.h"
#include "display/Readings.h"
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
  const CommandLine c = Parse({"--port", "/dev/pts/7", "--connect", "--auto-refresh",
                               "--record=/tmp/r.csv", "--trace", "/tmp/t.txt"});
  ASSERT_EQ(c.action, CommandLine::Action::Run);
  EXPECT_EQ(c.options.port, "/dev/pts/7");
  EXPECT_TRUE(c.options.connect);
  EXPECT_TRUE(c.options.autoRefresh);
  EXPECT_EQ(c.options.recordFile, "/tmp/r.csv");
  EXPECT_EQ(c.options.traceFile, "/tmp/t.txt");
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
  const QStringList bad[] = {{"--bogus"}, {"--port"},        {"--port", ""},  {"--record", ""},
                             {"COM3"},    {"--connect=yes"}, {"--trace", ""}, {"--trace"}};
  for (const QStringList& args : bad) {
    const CommandLine c = Parse(args);
    SCOPED_TRACE(args.join(' ').toStdString());
    EXPECT_EQ(c.action, CommandLine::Action::Exit);
    EXPECT_EQ(c.exitCode, 2);
    EXPECT_FALSE(c.errorText.isEmpty());
  }
}

// Each usage error in the operator's language, the parser's own included,
// with the way to the option list after it.
TEST(CommandLine, UsageErrorsAreSaidInChinese) {
  struct Case {
    QStringList arguments;
    QString error;
  };
  const Case cases[] = {
      {{"--bogus"}, QStringLiteral("未知选项 'bogus'。")},
      {{"--port"}, QStringLiteral("选项 'port' 缺少值。")},
      {{"--connect=yes"}, QStringLiteral("选项 'connect' 不带值。")},
      {{"COM3"}, QStringLiteral("多余的参数 'COM3'。")},
      {{"--port", ""}, QStringLiteral("选项 'port' 需要端口名。")},
      {{"--record", ""}, QStringLiteral("选项 'record' 需要文件名。")},
      {{"--trace", ""}, QStringLiteral("选项 'trace' 需要文件名。")},
      {{"--mqtt-user", "a"}, QStringLiteral("选项 'mqtt-user' 需要同时给出 --mqtt。")},
      {{"--bench-id", "a/b"}, QStringLiteral("选项 'bench-id' 需要不含 '/'、'+' 和 '#' 的名称。")},
      {{"--records", "--report", "X", "f.pdf"},
       QStringLiteral("选项 --records 与 --report 不能同用。")},
      {{"--report", "X"},
       QStringLiteral("选项 --report 需要报告编号和一个文件名：--report 编号 文件。")},
      {{"--records", "x"}, QStringLiteral("多余的参数 'x'。")},
      {{"--records", "--connect"},
       QStringLiteral("选项 --records 不能与 --connect 同用：它只读记录数据库，不连接试验台。")},
      {{"--records-db", ""}, QStringLiteral("选项 'records-db' 需要文件名。")},
  };
  const QString hint =
      QStringLiteral("用 '%1 --help' 查看全部选项。\n").arg(QCoreApplication::applicationName());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments.join(' ').toStdString());
    EXPECT_EQ(Parse(c.arguments).errorText, c.error + "\n" + hint);
  }
}

// A device server's address is checked before anything is looked up or
// connected; a good one is kept as written.
TEST(CommandLine, ADeviceServerAddressMustBeExact) {
  for (const char* bad : {"tcp://", "tcp://bench:0", "tcp://bench:99999", "tcp://bench",
                          "tcp://bench:502/x", "tcp://be nch:502", "tcp://a@bench:502"}) {
    const CommandLine c = Parse({"--port", bad});
    SCOPED_TRACE(bad);
    EXPECT_EQ(c.exitCode, 2);
    EXPECT_TRUE(c.errorText.startsWith(
        QStringLiteral("选项 'port'：网络地址 '%1' 无效：").arg(QString::fromLatin1(bad))))
        << c.errorText.toStdString();
  }
  const CommandLine good = Parse({"--port", "tcp://192.0.2.7:4001"});
  EXPECT_EQ(good.action, CommandLine::Action::Run);
  EXPECT_EQ(good.options.port, "tcp://192.0.2.7:4001");
}

// RM4620U's device list and monitor follow this machine's serial devices.
TEST(CommandLine, RM4620UDeclinesADeviceServerAndRM4620TakesIt) {
  QProcess process;
  process.start(RM4620U_PATH, {"--port", "tcp://127.0.0.1:4001"});
  ASSERT_TRUE(process.waitForFinished(20000));
  EXPECT_EQ(process.exitCode(), 2);
  EXPECT_TRUE(process.readAllStandardError().contains("串口服务器（tcp://）请用 RM4620 连接"));
  process.start(RM4620_PATH, {"--port", "tcp://127.0.0.1:0"});
  ASSERT_TRUE(process.waitForFinished(20000));
  EXPECT_EQ(process.exitCode(), 2);
  EXPECT_TRUE(process.readAllStandardError().contains("端口须是 1 到 65535 之间的数"));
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

// QApplication takes its own options out of argv; they are not the
// program's and must not be reported as unknown before it runs.
TEST(CommandLine, QtOptionsAreLeftToTheApplication) {
  struct Case {
    std::vector<const char*> argv;
    QStringList expected;
  };
  const Case cases[] = {
      {{"RM4620", "-platform", "vnc", "--port", "ttyUSB0"}, {"RM4620", "--port", "ttyUSB0"}},
      {{"RM4620", "--platform", "offscreen", "-reverse", "--connect"}, {"RM4620", "--connect"}},
      {{"RM4620", "-style=Fusion", "-stylesheet", "a.qss", "--bogus"}, {"RM4620", "--bogus"}},
      {{"RM4620", "--", "-platform"}, {"RM4620", "--", "-platform"}},
      {{"RM4620", "--port", "/dev/ttyS1"}, {"RM4620", "--port", "/dev/ttyS1"}},
  };
  for (const Case& c : cases) {
    std::vector<char*> argv;
    for (const char* a : c.argv) argv.push_back(const_cast<char*>(a));
    EXPECT_EQ(ProgramArguments(int(argv.size()), argv.data()), c.expected)
        << c.expected.join(' ').toStdString();
  }
}

// Each program, started with no display at all (no X, no Wayland, no
// platform forced), answers --help, --version and a bad option.
struct NoDisplayCase {
  const char* program;
  const char* argument;
  int exitCode;
  const char* stdoutHas;  // empty: stdout must be empty
  const char* stderrHas;  // empty: stderr must be empty
};

void PrintTo(const NoDisplayCase& c, std::ostream* os) {
  *os << c.program << ' ' << c.argument;
}

class NoDisplay : public testing::TestWithParam<NoDisplayCase> {};

TEST_P(NoDisplay, AnswersWithoutAWindowSystem) {
  const NoDisplayCase& c = GetParam();
  QProcess process;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "XAUTHORITY"})
    env.remove(name);
  process.setProcessEnvironment(env);
  const QString path = QString(RM4620_PROGRAM_DIR) + "/" + c.program;
  process.start(std::string_view(c.program) == "rm4620-sim" ? QString(RM4620_SIM_PATH) : path,
                {c.argument});
  ASSERT_TRUE(process.waitForFinished(20000));
  EXPECT_EQ(process.exitStatus(), QProcess::NormalExit) << "crashed";
  EXPECT_EQ(process.exitCode(), c.exitCode);
  const QString out = QString::fromUtf8(process.readAllStandardOutput());
  const QString err = QString::fromUtf8(process.readAllStandardError());
  if (*c.stdoutHas == 0) {
    EXPECT_TRUE(out.isEmpty()) << out.toStdString();
  }
  EXPECT_TRUE(out.contains(c.stdoutHas)) << out.toStdString();
  if (*c.stderrHas == 0) {
    EXPECT_TRUE(err.isEmpty()) << err.toStdString();
  }
  EXPECT_TRUE(err.contains(c.stderrHas)) << err.toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Programs, NoDisplay,
    testing::Values(NoDisplayCase{"RM4620", "--help", 0, "Usage: RM4620 [options]", ""},
                    NoDisplayCase{"RM4620", "--version", 0, "RM4620 1.0.0", ""},
                    NoDisplayCase{"RM4620", "--bogus", 2, "",
                                  "未知选项 'bogus'。\n用 'RM4620 --help' 查看全部选项。"},
                    NoDisplayCase{"RM4620U", "--help", 0, "Usage: RM4620U [options]", ""},
                    NoDisplayCase{"RM4620U", "--version", 0, "RM4620U 1.0.0", ""},
                    NoDisplayCase{"RM4620U", "--bogus", 2, "",
                                  "用 'RM4620U --help' 查看全部选项。"},
                    NoDisplayCase{"rm4620-sim", "--help", 0, "Usage: rm4620-sim", ""},
                    NoDisplayCase{"rm4620-sim", "--version", 0, "rm4620-sim 1.0.0", ""},
                    NoDisplayCase{"rm4620-sim", "--bogus", 2, "", "Try 'rm4620-sim --help'."}),
    [](const testing::TestParamInfo<NoDisplayCase>& info) {
      std::string name = std::string(info.param.program) + info.param.argument;
      std::erase_if(name, [](char ch) { return !std::isalnum(static_cast<unsigned char>(ch)); });
      return name;
    });

// A file named on the command line that cannot be used is reported before
// the window system starts: one line and exit status 2, whether there is no
// display at all or the platform plugin named cannot reach one. A file the
// check would have created is not left behind.
TEST(NamedFiles, UnusableFileExitsWithTwoAndOneLineWithoutADisplay) {
  QTemporaryDir dir;
  const QString fresh = dir.filePath("fresh.csv");
  const QString missing = dir.filePath("missing/none");
  // Placeholders in a name stay as typed in the message.
  const QString percent = dir.filePath("%1/%2.csv");
  const QStringList mqtt{"--mqtt", "mqtt://127.0.0.1:1/bench", "--mqtt-user", "u"};
  const QStringList mqtts{"--mqtt", "mqtts://127.0.0.1:1/bench"};
  struct Case {
    QStringList arguments;
    QString line;
  };
  const Case cases[] = {
      {{"--record", missing}, "无法写入 " + missing + "：No such file or directory\n"},
      {{"--trace", dir.path()}, "无法写入 " + dir.path() + "：Is a directory\n"},
      {mqtt + QStringList{"--mqtt-password-file", missing},
       "无法读取 MQTT 密码文件 '" + missing + "'：No such file or directory\n"},
      {mqtt + QStringList{"--mqtt-password-file", dir.path()},
       "无法读取 MQTT 密码文件 '" + dir.path() + "'：Is a directory\n"},
      {mqtts + QStringList{"--mqtt-cafile", missing},
       "无法读取 MQTT CA 文件 '" + missing + "'：No such file or directory\n"},
      {QStringList{"--record", fresh, "--trace", missing},
       "无法写入 " + missing + "：No such file or directory\n"},
      {{"--record", percent}, "无法写入 " + percent + "：No such file or directory\n"},
  };
  for (const char* program : {"RM4620", "RM4620U"}) {
    for (const char* platform : {"", "xcb"}) {
      for (const Case& c : cases) {
        SCOPED_TRACE(std::string(program) + " platform '" + platform + "' " +
                     c.arguments.join(' ').toStdString());
        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "XAUTHORITY"})
          env.remove(name);
        if (*platform != 0) env.insert("QT_QPA_PLATFORM", platform);
        process.setProcessEnvironment(env);
        process.start(QString(RM4620_PROGRAM_DIR) + "/" + program, c.arguments);
        ASSERT_TRUE(process.waitForFinished(20000));
        EXPECT_EQ(process.exitStatus(), QProcess::NormalExit) << "crashed";
        EXPECT_EQ(process.exitCode(), 2);
        EXPECT_EQ(QString::fromUtf8(process.readAllStandardError()).toStdString(),
                  c.line.toStdString());
        EXPECT_TRUE(process.readAllStandardOutput().isEmpty());
        EXPECT_FALSE(QFileInfo::exists(fresh));
      }
    }
  }
}

QStringList ReadAllLines(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return {};
  QStringList lines = QString::fromUtf8(file.readAll()).split('\n');
  if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
  return lines;
}

// The header and the rows, without the line naming the bench and program.
QStringList ReadLines(const QString& path) {
  QStringList lines = ReadAllLines(path);
  lines.removeIf([](const QString& line) { return line.startsWith("#source,"); });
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
    recorder->SetSource(QStringLiteral("试验台 7, 东"), QStringLiteral("RM4620 1.2.3"));
    ASSERT_TRUE(recorder->Start(path, nullptr));
    form.ShowU3AC(ReadingsRecord(), 1, 1);
    form.PollCycleFinished();
    // The line after the header names the bench (quoted for its comma) and program.
    EXPECT_EQ(ReadAllLines(path).value(1),
              QStringLiteral("#source,\"bench=试验台 7, 东\",program=RM4620 1.2.3"));
    // Read while the recorder still holds the file: the row is already there.
    const QStringList lines = ReadLines(path);
    ASSERT_EQ(lines.size(), 2);
    const QStringList header = lines[0].split(',');
    const QStringList row = lines[1].split(',');
    ASSERT_EQ(header.size(), 57);
    ASSERT_EQ(row.size(), 57);
    EXPECT_EQ(header[0].toStdString(), "time");
    for (std::size_t i = 0; i < ValueLabelNames().size(); ++i)
      EXPECT_EQ(header[static_cast<qsizetype>(i) + 1].toStdString(), ValueLabelNames()[i]);
    EXPECT_EQ(header.mid(53).join(','), "state_U3AC,state_I3AC,state_1AC,state_UDC");
    EXPECT_EQ(row[header.indexOf("lbl_U_Ua")].toStdString(), "220.1");
    EXPECT_EQ(row[header.indexOf("lbl_U_Pa")].toStdString(), "=1.1");
    EXPECT_EQ(row[header.indexOf("lbl_U_Freq")].toStdString(), "50.08");
    // Never read: the design's placeholder on the window is no reading.
    EXPECT_EQ(row[header.indexOf("lbl_UDC")], "");
    EXPECT_EQ(row.mid(53).join(','), "live,none,none,none");
    EXPECT_TRUE(QDateTime::fromString(row[0], Qt::ISODateWithMs).isValid()) << row[0].toStdString();
  }
  TFormMain again(BuildKind::Monitored);
  auto* recorder = new ReadingRecorder(again);
  ASSERT_TRUE(recorder->Start(path, nullptr));
  again.PollCycleFinished();
  const QStringList lines = ReadLines(path);
  ASSERT_EQ(lines.size(), 3);                                  // appended, no second header
  EXPECT_EQ(ReadAllLines(path).filter("#source,").size(), 1);  // nor a second source line
  EXPECT_FALSE(lines[2].startsWith("time"));
}

// A file begun before the state columns keeps its shape; its rows still
// leave what is not live empty.
TEST(ReadingRecorder, AFileWithoutStateColumnsIsContinuedInItsOwnShape) {
  QTemporaryDir dir;
  const QString path = dir.filePath("old.csv");
  QStringList oldHeader = ReadingRecorder::HeaderFields().mid(0, 53);
  {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write((oldHeader.join(',') + '\n').toUtf8());
  }
  TFormMain form(BuildKind::Monitored);
  auto* recorder = new ReadingRecorder(form);
  ASSERT_TRUE(recorder->Start(path, nullptr));
  EXPECT_FALSE(recorder->WritesStates());
  form.ShowU3AC(ReadingsRecord(), 1, 1);
  form.TransactionFailed(Transaction::U3AC);
  form.PollCycleFinished();
  const QStringList lines = ReadAllLines(path);
  ASSERT_EQ(lines.size(), 2);  // no source line in a file begun without one
  const QStringList row = lines[1].split(',');
  ASSERT_EQ(row.size(), 53);
  for (qsizetype i = 1; i < row.size(); ++i) EXPECT_EQ(row[i], "") << oldHeader[i].toStdString();
}

// The zone is the process's own; each case sets TZ and restores it.
class TimeZone {
 public:
  explicit TimeZone(const char* zone) {
    if (const char* old = std::getenv("TZ")) old_ = old;
    ::setenv("TZ", zone, 1);
    ::tzset();
  }
  ~TimeZone() {
    if (old_.empty()) {
      ::unsetenv("TZ");
    } else {
      ::setenv("TZ", old_.c_str(), 1);
    }
    ::tzset();
  }

 private:
  std::string old_;
};

// Local time with its offset, ISO 8601 with milliseconds; zones without
// daylight-saving time so the offset is known.
TEST(ReadingRecorder, TimeIsLocalWithItsOffset) {
  const std::pair<const char*, const char*> zones[] = {{"Asia/Shanghai", "+08:00"},
                                                       {"Asia/Kolkata", "+05:30"},
                                                       {"America/Caracas", "-04:00"},
                                                       {"UTC", "+00:00"}};
  TFormMain form(BuildKind::Serial);
  ReadingRecorder recorder(form);
  for (const auto& [zone, offset] : zones) {
    const TimeZone tz(zone);
    const QString time = recorder.RowFields().first();
    SCOPED_TRACE(zone);
    EXPECT_TRUE(time.endsWith(offset)) << time.toStdString();
    const QDateTime parsed = QDateTime::fromString(time, Qt::ISODateWithMs);
    ASSERT_TRUE(parsed.isValid()) << time.toStdString();
    EXPECT_LT(std::abs(parsed.secsTo(QDateTime::currentDateTimeUtc())), 5);
    EXPECT_EQ(time.mid(10, 1), "T");
    EXPECT_EQ(time.mid(19, 1), ".");  // milliseconds
  }
}

// A row that cannot be written stops the recording: one message naming the
// file and the system's reason, no further attempts, the rows before whole.
TEST(ReadingRecorder, FullDeviceStopsTheRecordingWithOneMessage) {
  TFormMain form(BuildKind::Serial);
  QStringList errors;
  form.SetErrorSink([&errors](const QString& text) { errors << text; });
  auto* recorder = new ReadingRecorder(form);
  ASSERT_TRUE(recorder->Start("/dev/full", nullptr));  // opens; the header fails
  for (int i = 0; i < 3; ++i) form.PollCycleFinished();
  QCoreApplication::processEvents();
  EXPECT_FALSE(recorder->IsRecording());
  ASSERT_EQ(errors.size(), 1) << errors.join('|').toStdString();
  EXPECT_TRUE(errors[0].contains("/dev/full"));
  EXPECT_TRUE(errors[0].contains("No space left on device")) << errors[0].toStdString();
}

// A file that fills up in the middle of a row (here: the process's file size
// limit) is cut back to its last whole row.
TEST(ReadingRecorder, ShortWriteLeavesOnlyWholeRows) {
  QTemporaryDir dir;
  const QString path = dir.filePath("readings.csv");
  TFormMain form(BuildKind::Serial);
  QStringList errors;
  form.SetErrorSink([&errors](const QString& text) { errors << text; });
  auto* recorder = new ReadingRecorder(form);
  ASSERT_TRUE(recorder->Start(path, nullptr));
  form.PollCycleFinished();
  const QStringList whole = ReadLines(path);
  ASSERT_EQ(whole.size(), 2);
  const qint64 size = QFileInfo(path).size();

  rlimit old{};
  ::getrlimit(RLIMIT_FSIZE, &old);
  const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit limit = old;
  limit.rlim_cur = static_cast<rlim_t>(size + whole[1].size() / 2);  // room for half a row
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
  form.PollCycleFinished();
  form.PollCycleFinished();
  ::setrlimit(RLIMIT_FSIZE, &old);
  std::signal(SIGXFSZ, oldHandler);
  QCoreApplication::processEvents();

  EXPECT_EQ(ReadLines(path), whole);
  EXPECT_EQ(QFileInfo(path).size(), size);
  ASSERT_EQ(errors.size(), 1);
  EXPECT_TRUE(errors[0].contains(path));
  EXPECT_TRUE(errors[0].contains("File too large")) << errors[0].toStdString();
}

TEST(ReadingRecorder, UnwritableFileIsReported) {
  TFormMain form(BuildKind::Serial);
  auto* recorder = new ReadingRecorder(form);
  QString error;
  EXPECT_FALSE(recorder->Start("/nonexistent-dir/readings.csv", &error));
  EXPECT_TRUE(error.contains("/nonexistent-dir/readings.csv"));
}

}  // namespace
