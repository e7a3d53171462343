// A row the recorder cannot write in full is taken back from the file as it
// is at that moment: after log rotation emptied it (copytruncate) or another
// program appended to it, only the broken row goes, never anyone else's bytes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <csignal>

#include "app/ReadingRecorder.h"
#include "window/TFormMain.h"

namespace {

QByteArray ReadAll(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void Append(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Append));
  ASSERT_EQ(file.write(bytes), bytes.size());
}

// Makes the process's next writes to a file stop at `bytes` (RLIMIT_FSIZE),
// as a full disk would; restored when it goes.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(qint64 bytes) : oldHandler_(std::signal(SIGXFSZ, SIG_IGN)) {
    ::getrlimit(RLIMIT_FSIZE, &old_);
    rlimit limit = old_;
    limit.rlim_cur = static_cast<rlim_t>(bytes);
    ok_ = ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
  }
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &old_);
    std::signal(SIGXFSZ, oldHandler_);
  }
  bool Ok() const { return ok_; }

 private:
  rlimit old_{};
  void (*oldHandler_)(int);
  bool ok_ = false;
};

struct Meddling {
  const char* name;
  void (*meddle)(const QString& path);
};

// A recorder writing the window's rows to a file of its own, its messages
// collected.
struct Recording {
  Recording() {
    form.SetErrorSink([this](const QString& text) { errors << text; });
    recorder = new ReadingRecorder(form);
  }
  bool Started() { return recorder->Start(path, nullptr); }

  QTemporaryDir dir;
  QString path = dir.filePath("readings.csv");
  TFormMain form{BuildKind::Serial};
  QStringList errors;
  ReadingRecorder* recorder = nullptr;
};

class CutBackTest : public ::testing::TestWithParam<Meddling> {};

TEST_P(CutBackTest, OnlyTheBrokenRowIsTakenBack) {
  Recording rig;
  ASSERT_TRUE(rig.Started());
  auto& [dir, path, form, errors, recorder] = rig;
  form.PollCycleFinished();
  form.PollCycleFinished();
  const qint64 rowBytes = recorder->RowFields().join(',').toUtf8().size() + 1;

  // The file as it began: its header and the line naming its source.
  const QList<QByteArray> begun = ReadAll(path).split('\n');
  ASSERT_GE(begun.size(), 2);
  GetParam().meddle(path);
  QByteArray before = ReadAll(path);
  // A file emptied by rotation is begun again the same way before the row.
  if (before.isEmpty()) before = begun[0] + '\n' + begun[1] + '\n';
  {
    const FileSizeLimit halfARowMore(before.size() + rowBytes / 2);
    ASSERT_TRUE(halfARowMore.Ok());
    form.PollCycleFinished();
  }
  QCoreApplication::processEvents();

  EXPECT_EQ(ReadAll(path), before);
  EXPECT_FALSE(recorder->IsRecording());
  ASSERT_EQ(errors.size(), 1) << errors.join('|').toStdString();
  EXPECT_TRUE(errors[0].contains("File too large")) << errors[0].toStdString();
  EXPECT_TRUE(errors[0].startsWith(QStringLiteral("记录已停止：无法写入 ") + path))
      << errors[0].toStdString();
  EXPECT_FALSE(errors[0].contains(QStringLiteral("保持原样"))) << errors[0].toStdString();
}

// Bytes another writer appends the moment the recorder's write is refused
// (from the SIGXFSZ the refusal raises: a child of its own, free of the file
// size limit), after the part of the broken row that did reach the file.
int gForeignFd = -1;
rlimit gNoLimit{RLIM_INFINITY, RLIM_INFINITY};

void AppendForeignRow(int) {
  if (gForeignFd < 0) return;  // once, whatever retries the refusal meets
  const pid_t child = ::fork();
  if (child == 0) {
    ::setrlimit(RLIMIT_FSIZE, &gNoLimit);
    [[maybe_unused]] const ssize_t n = ::write(gForeignFd, "foreign,row\n", 12);
    ::_exit(0);
  }
  if (child > 0) ::waitpid(child, nullptr, 0);
  gForeignFd = -1;
}

// The broken row is no longer the file's end when the recorder looks: the
// file is left exactly as it is, the foreign row with it, and the message
// says so.
TEST(CutBack, ARowWrittenAfterTheBrokenOneLeavesTheFileAsItIs) {
  Recording rig;
  ASSERT_TRUE(rig.Started());
  auto& [dir, path, form, errors, recorder] = rig;
  form.PollCycleFinished();
  const QByteArray row = (recorder->RowFields().join(',') + '\n').toUtf8();
  const QByteArray before = ReadAll(path);

  const int foreign = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_APPEND);
  ASSERT_GE(foreign, 0);
  gForeignFd = foreign;
  ::getrlimit(RLIMIT_FSIZE, &gNoLimit);
  {
    const FileSizeLimit halfARowMore(before.size() + row.size() / 2);
    ASSERT_TRUE(halfARowMore.Ok());
    std::signal(SIGXFSZ, &AppendForeignRow);  // the limit's guard puts the old one back
    form.PollCycleFinished();
  }
  ::close(foreign);
  QCoreApplication::processEvents();

  const QByteArray after = ReadAll(path);
  EXPECT_TRUE(after.startsWith(before));
  EXPECT_TRUE(after.endsWith("foreign,row\n")) << after.right(80).toStdString();
  // The broken row's half stays as written, its time of day (the first
  // field, a fixed 29 characters) taken a moment after `row`'s.
  constexpr qsizetype kTimeField = 29;
  const QByteArray left = after.mid(before.size());
  const QByteArray expected = row.left(row.size() / 2) + "foreign,row\n";
  EXPECT_EQ(left.size(), expected.size());
  EXPECT_EQ(left.mid(kTimeField), expected.mid(kTimeField));
  EXPECT_FALSE(recorder->IsRecording());
  ASSERT_EQ(errors.size(), 1) << errors.join('|').toStdString();
  EXPECT_TRUE(errors[0].contains(QStringLiteral("文件末尾保持原样"))) << errors[0].toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Files, CutBackTest,
    ::testing::Values(
        Meddling{"NobodyElse", [](const QString&) {}},
        Meddling{"LogRotationEmptiedTheFile",
                 [](const QString& path) { ASSERT_EQ(::truncate(path.toLocal8Bit(), 0), 0); }},
        Meddling{"LogRotationLeftAShorterFile",
                 [](const QString& path) { ASSERT_EQ(::truncate(path.toLocal8Bit(), 40), 0); }},
        Meddling{"AnotherWriterAppendedRows",
                 [](const QString& path) { Append(path, "foreign,row\nforeign,row\n"); }},
        Meddling{"AnotherWriterLeftHalfALine",
                 [](const QString& path) { Append(path, "foreign,ha"); }}),
    [](const ::testing::TestParamInfo<Meddling>& info) { return info.param.name; });

}  // namespace
