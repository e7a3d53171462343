// RM4620 --review FILE as the maintainer runs it at a desk: the recording's
// trend window alone, no port opened and no lock file made; a file that cannot
// be used is named on standard error in Chinese and the status is not zero.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include "tests/support/ProgramProcess.h"

namespace {

QString Program() {
  return qEnvironmentVariable("RM4620_BINARY_DIR") + "/bin/RM4620";
}

struct Outcome {
  int status = -1;
  QString out, err;
};

// The program ends at its first painted window (the start-up probe).
Outcome RunProgram(const QStringList& arguments, const QString& launcher = {},
                   QStringList launcherArguments = {},
                   QProcessEnvironment env = ProgramEnvironment()) {
  QProcess p;
  env.insert("RM4620_EXIT_AFTER_FIRST_PAINT", "1");
  // The leak check cannot run under a tracer (it would fail the program at
  // its end); in a sanitizer build the rest of the checks stay on.
  if (!launcher.isEmpty() && env.contains("ASAN_OPTIONS"))
    env.insert("ASAN_OPTIONS", env.value("ASAN_OPTIONS") + ":detect_leaks=0");
  if (launcher.isEmpty()) {
    StartProgram(p, Program(), arguments, env);
  } else {
    StartProgram(p, launcher, launcherArguments << Program() << arguments, env);
  }
  // Generous: builds may run beside it on a small machine.
  if (!p.waitForFinished(120'000)) {
    p.kill();
    p.waitForFinished();
  }
  return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
          QString::fromLocal8Bit(p.readAllStandardOutput()),
          QString::fromLocal8Bit(p.readAllStandardError())};
}

// Qt may warn on standard error first (no XDG_RUNTIME_DIR); our line is whole.
bool HasLineStartingWith(const QString& text, const QString& start) {
  for (const QString& line : text.split('\n'))
    if (line.startsWith(start)) return true;
  return false;
}

class TrendReviewTest : public ::testing::Test {
 protected:
  QTemporaryDir dir;
  QString Write(const char* name, const QByteArray& text) {
    const QString path = dir.filePath(name);
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(text);
    return path;
  }
  QString Good() {
    return Write("good.csv",
                 "time,lbl_U_UAB,lbl_UDC\r\n"
                 "2026-12-15T09:40:59.123+08:00,380.4,1\r\n"
                 "2026-12-15T09:41:00.023+08:00,381.0,2\r\n");
  }
};

TEST_F(TrendReviewTest, AGoodRecordingOpensItsTrendWindow) {
  const Outcome run = RunProgram({"--review", Good()});
  EXPECT_EQ(run.status, 0) << run.err.toStdString();
  EXPECT_TRUE(run.out.contains("first-paint-ms")) << run.out.toStdString();
}

TEST_F(TrendReviewTest, AFileThatCannotBeUsedIsNamedAndFails) {
  struct Case {
    const char* what;
    QString path;
  };
  for (const Case& c :
       {Case{"malformed", Write("bad.csv", "U,I\n1,2\n")},
        Case{"missing", dir.filePath("nowhere.csv")}, Case{"empty", Write("empty.csv", "")}}) {
    const Outcome run = RunProgram({"--review", c.path});
    SCOPED_TRACE(c.what);
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(HasLineStartingWith(run.err, QStringLiteral("无法打开记录文件：")))
        << run.err.toStdString();
    // The message box the probe saw painted, and no trend window after it.
    EXPECT_EQ(run.out.count("first-paint-ms"), 1);
  }
}

// No window system at all (a session over SSH, a service): no platform
// chosen, no DISPLAY, no Wayland.
QProcessEnvironment Headless() {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"}) env.remove(name);
  return env;
}

// An X server of the test's own on a display number it picks itself, so that
// tests running side by side never share one.
class OwnXServer {
 public:
  OwnXServer() {
    const QString xvfb = QStandardPaths::findExecutable("Xvfb");
    if (xvfb.isEmpty()) return;
    server_.start(xvfb, {"-displayfd", "1", "-screen", "0", "1024x768x24", "-nolisten", "tcp"});
    // Generous: the server may start slowly beside a build.
    while (server_.waitForReadyRead(60'000)) {
      buffer_ += server_.readAllStandardOutput();
      if (buffer_.contains('\n')) break;
    }
    bool ok = false;
    const int number = buffer_.trimmed().toInt(&ok);
    if (ok) display_ = ":" + QString::number(number);
  }
  ~OwnXServer() {
    server_.terminate();
    server_.waitForFinished(30'000);
  }
  QString Display() const { return display_; }

 private:
  QProcess server_;
  QByteArray buffer_;
  QString display_;
};

struct ReviewCase {
  const char* what;
  QByteArray text;  // the file's content; "missing" writes none, "folder" makes a directory
  int status;
  const char* message;  // the start of the line on standard error; "" when none
};

// Every refusal is one Chinese line and the documented status, with or
// without a display; with one, the refusal also shows in a message box
// (painted: the probe reports it) and a good file opens its window.
TEST_F(TrendReviewTest, NeverAbortsWithOrWithoutADisplay) {
  const ReviewCase cases[] = {
      {"missing", {}, 1, "无法打开记录文件：无法打开 "},
      {"folder", {}, 1, "无法打开记录文件："},
      {"empty", "", 1, "无法打开记录文件：文件是空的"},
      {"garbage", QByteArray("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\xff\xfe", 18), 1,
       "无法打开记录文件：第 1 行：标题行不以 \"time\" 开头"},
      {"valid", "time,lbl_U_UAB\n2026-12-15T09:40:59.123+08:00,380.4\n", 0, ""}};
  OwnXServer x;
  for (const ReviewCase& c : cases) {
    QString path = dir.filePath(QString(c.what) + ".csv");
    if (QByteArray(c.what) == "folder") {
      ASSERT_TRUE(QDir().mkpath(path));
    } else if (QByteArray(c.what) != "missing") {
      path = Write((QString(c.what) + ".csv").toUtf8().constData(), c.text);
    }
    SCOPED_TRACE(c.what);
    const Outcome headless = RunProgram({"--review", path}, {}, {}, Headless());
    const int headlessStatus = c.status == 0 ? 3 : c.status;
    EXPECT_EQ(headless.status, headlessStatus) << headless.err.toStdString();
    const QString expected =
        c.status == 0 ? QStringLiteral("无法显示记录文件：没有可用的图形显示") : c.message;
    EXPECT_TRUE(headless.err.startsWith(expected)) << headless.err.toStdString();
    EXPECT_EQ(headless.err.count('\n'), 1) << "one line: " << headless.err.toStdString();
    if (x.Display().isEmpty()) continue;
    QProcessEnvironment env = Headless();
    env.insert("DISPLAY", x.Display());
    const Outcome shown = RunProgram({"--review", path}, {}, {}, env);
    EXPECT_EQ(shown.status, c.status) << shown.err.toStdString();
    EXPECT_TRUE(shown.out.contains("first-paint-ms")) << "a window or a box was painted";
    if (c.status != 0) {
      EXPECT_TRUE(HasLineStartingWith(shown.err, c.message)) << shown.err.toStdString();
    }
  }
  if (x.Display().isEmpty())
    GTEST_SKIP() << "Xvfb is not installed: checked without a display only";
}

// Nothing of the bench is touched: no serial device, no lock file.
TEST_F(TrendReviewTest, OpensNoPortAndMakesNoLockFile) {
  const QString strace = QStandardPaths::findExecutable("strace");
  if (strace.isEmpty()) GTEST_SKIP() << "strace is not installed";
  const QString log = dir.filePath("calls.txt");
  const Outcome run =
      RunProgram({"--review", Good()}, strace,
                 {"-f", "-qq", "-e", "trace=open,openat,creat,mkdir,link,rename", "-o", log});
  ASSERT_EQ(run.status, 0) << run.err.toStdString();
  QFile calls(log);
  ASSERT_TRUE(calls.open(QIODevice::ReadOnly));
  const QString text = QString::fromLocal8Bit(calls.readAll());
  EXPECT_TRUE(text.contains("good.csv"));  // the trace saw the file read
  for (const char* bench : {"/dev/tty", "/dev/pts/", "/dev/serial", "LCK.."})
    EXPECT_FALSE(text.contains(bench)) << bench;
}

TEST_F(TrendReviewTest, HelpListsReviewAndBenchOptionsAreRefusedWithIt) {
  EXPECT_TRUE(RunProgram({"--help"}).out.contains("--review <FILE>"));
  const QString good = Good();
  for (const QStringList& args :
       {QStringList{"--review", good, "--connect"}, QStringList{"--review", good, "--port", "x"},
        QStringList{"--review", good, "--record", dir.filePath("r.csv")},
        QStringList{"--review", ""}}) {
    const Outcome run = RunProgram(args);
    SCOPED_TRACE(args.join(' ').toStdString());
    EXPECT_EQ(run.status, 2);
    EXPECT_TRUE(run.err.startsWith(QStringLiteral("选项 --review"))) << run.err.toStdString();
  }
  EXPECT_FALSE(QFile::exists(dir.filePath("r.csv")));
}

}  // namespace
