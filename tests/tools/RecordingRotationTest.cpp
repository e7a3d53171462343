// A recording rotated under a running program, as logrotate does it: emptied
// in place after a copy (copytruncate), or moved away with or without a new
// file made in its place. Every file the reader opens afterwards starts with
// the header, and together they hold one whole row for every poll cycle the
// simulator served, none lost, split or twice.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <csignal>

#include "SimHarness.h"
#include "display/history/RecordingReader.h"

namespace {

QByteArray ReadAll(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

int Rows(const QString& path) {
  return static_cast<int>(ReadAll(path).count('\n')) - 1;  // without the header
}

enum class Rotation { CopyTruncate, MoveAndCreate, MoveOnly };

struct RotationCase {
  const char* name;
  const char* program;
  Rotation rotation;
};

class RecordingRotation : public testing::TestWithParam<RotationCase> {};

void Rotate(Rotation rotation, const QString& path, const QString& rotated) {
  switch (rotation) {
    case Rotation::CopyTruncate:
      ASSERT_TRUE(QFile::copy(path, rotated));
      ASSERT_EQ(::truncate(QFile::encodeName(path).constData(), 0), 0);
      break;
    case Rotation::MoveAndCreate: {
      ASSERT_TRUE(QFile::rename(path, rotated));
      QFile made(path);
      ASSERT_TRUE(made.open(QIODevice::WriteOnly));
      break;
    }
    case Rotation::MoveOnly:
      ASSERT_TRUE(QFile::rename(path, rotated));
      break;
  }
}

TEST_P(RecordingRotation, EveryFileHasItsHeaderAndNoRowIsLost) {
  const RotationCase& c = GetParam();
  const QString tag = QString("%1-%2").arg(c.name).arg(::getpid());
  const QString path = TempPath("rotation-" + tag + ".csv");
  const QString rotated = path + ".1";
  const QString truth = TempPath("rotation-" + tag + "-truth.jsonl");
  for (const QString& p : {path, rotated, truth}) QFile::remove(p);
  SimProcess sim;
  ASSERT_TRUE(sim.Start(WholeRepliesFor(c.program, {"--seed", "8", "--truth", truth})));

  QProcess program;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("QT_QPA_PLATFORM", "offscreen");
  program.setProcessEnvironment(env);
  program.start(QString(RM4620_PROGRAM_DIR) + "/" + c.program,
                {"--port", QString::fromStdString(sim.PtyPath()), "--connect", "--auto-refresh",
                 "--record", path});
  ASSERT_TRUE(program.waitForStarted(10000));
  for (int wait = 0; wait < 300 && Rows(path) < 3; ++wait) program.waitForFinished(100);
  ASSERT_GE(Rows(path), 3) << program.readAllStandardError().toStdString();

  // Held still while the files change hands, so that the copy of
  // copytruncate misses nothing written meanwhile.
  const auto pid = static_cast<pid_t>(program.processId());
  ::kill(pid, SIGSTOP);
  Rotate(c.rotation, path, rotated);
  ::kill(pid, SIGCONT);
  for (int wait = 0; wait < 300 && Rows(path) < 3; ++wait) program.waitForFinished(100);
  ::kill(pid, SIGTERM);
  ASSERT_TRUE(program.waitForFinished(10000));
  EXPECT_EQ(program.exitCode(), 0) << program.readAllStandardError().toStdString();
  EXPECT_EQ(sim.Terminate(), 0);

  const QByteArray header = ReadAll(rotated).left(ReadAll(rotated).indexOf('\n') + 1);
  ASSERT_TRUE(header.startsWith("time,"));
  std::size_t rows = 0;
  for (const QString& file : {rotated, path}) {
    const QByteArray bytes = ReadAll(file);
    EXPECT_TRUE(bytes.startsWith(header))
        << file.toStdString() << " starts with " << bytes.left(60).toStdString();
    EXPECT_TRUE(bytes.endsWith('\n')) << file.toStdString();
    EXPECT_EQ(bytes.count(header), 1) << file.toStdString();
    // Each file names its source once, on the line after its header.
    EXPECT_EQ(bytes.count("\n#source,"), 1) << file.toStdString();
    for (const QByteArray& line : bytes.split('\n')) {
      if (!line.isEmpty() && !line.startsWith("#source,")) {
        EXPECT_EQ(line.count(',') + 1, 57) << line.toStdString();
      }
    }
    const history::ReadResult read = history::ReadRecordingFile(file.toStdString());
    ASSERT_TRUE(read.recording.has_value()) << file.toStdString() << ": " << read.error;
    EXPECT_EQ(read.recording->skippedRows, 0u) << file.toStdString();
    rows += read.recording->RowCount();
  }
  // A cycle's last request goes to slave 4, and only cycles ask it.
  std::size_t cycles = 0;
  for (const QJsonObject& e : ReadTruth(truth)) cycles += e["slave"].toInt() == 4 ? 1 : 0;
  EXPECT_EQ(rows, cycles);
  for (const QString& p : {path, rotated, truth}) QFile::remove(p);
}

INSTANTIATE_TEST_SUITE_P(
    Rotations, RecordingRotation,
    testing::Values(RotationCase{"RM4620_CopyTruncate", "RM4620", Rotation::CopyTruncate},
                    RotationCase{"RM4620U_CopyTruncate", "RM4620U", Rotation::CopyTruncate},
                    RotationCase{"RM4620_MoveAndCreate", "RM4620", Rotation::MoveAndCreate},
                    RotationCase{"RM4620U_MoveOnly", "RM4620U", Rotation::MoveOnly}),
    [](const testing::TestParamInfo<RotationCase>& info) { return info.param.name; });

}  // namespace
