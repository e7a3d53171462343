// A database the program must not make worse: a damaged file, a file of a
// newer schema, a read-only data directory and a full disk each give a
// message with the path, and the file stays as it was.
#include <unistd.h>

#include <QDir>
#include <QFileInfo>
#include <QProcess>

#include "tests/records/StoreFixture.h"

namespace records {
namespace {

bool Run(const QString& program, const QStringList& args) {
  QProcess p;
  p.start(program, args);
  return p.waitForFinished(30000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// A tmpfs of `size` at `dir`, taken off again at the end; only root mounts.
class Tmpfs {
 public:
  Tmpfs(const QString& dir, const QString& size) : dir_(dir) {
    QDir().mkpath(dir);
    mounted_ = geteuid() == 0 && Run("mount", {"-t", "tmpfs", "-o", "size=" + size, "tmpfs", dir});
  }
  ~Tmpfs() {
    if (mounted_) Run("umount", {dir_});
  }
  bool Mounted() const { return mounted_; }
  bool MakeReadOnly() { return Run("mount", {"-o", "remount,ro", dir_}); }

 private:
  QString dir_;
  bool mounted_ = false;
};

struct Damage {
  const char* name;
  void (*apply)(const QString& path);
};

void Overwrite(const QString& path, qint64 offset, const QByteArray& bytes) {
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::ReadWrite));
  ASSERT_TRUE(f.seek(offset));
  ASSERT_EQ(f.write(bytes), bytes.size());
}

void PrintTo(const Damage& damage, std::ostream* os) {
  *os << damage.name;
}

class DamagedFile : public StoreTest, public testing::WithParamInterface<Damage> {};

TEST_P(DamagedFile, IsNeitherOpenedNorTouched) {
  {
    RecordStore store;
    OpenWritable(store);
    FilledRecord(store, 3);
  }
  GetParam().apply(DbPath());
  const QByteArray before = FileHash(DbPath());
  RecordStore store;
  QString message;
  EXPECT_EQ(store.Open(DbPath(), &message), RecordStore::Access::Closed);
  EXPECT_TRUE(message.contains("已损坏")) << message.toStdString();
  EXPECT_TRUE(message.contains(QDir::toNativeSeparators(DbPath()))) << message.toStdString();
  EXPECT_FALSE(store.CreateRecord(SampleHeader()));
  EXPECT_EQ(FileHash(DbPath()), before);
  // A read-only look may leave an empty log beside the file, never content
  // that could be replayed into it.
  EXPECT_EQ(QFileInfo(DbPath() + "-wal").size(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DamagedFile,
    testing::Values(
        Damage{"NotADatabase",
               [](const QString& path) { Overwrite(path, 0, QByteArray(4096, 'x')); }},
        // The header of the first table's page: its b-tree no longer reads.
        Damage{"BrokenPage",
               [](const QString& path) { Overwrite(path, 4096, QByteArray(16, '\xff')); }},
        Damage{"Truncated", [](const QString& path) { QFile(path).resize(4096 + 100); }}),
    [](const testing::TestParamInfo<Damage>& info) { return info.param.name; });

TEST_F(StoreTest, ANewerSchemaIsOnlyRead) {
  {
    RecordStore store;
    OpenWritable(store);
    FilledRecord(store);
  }
  ASSERT_EQ(Sqlite(DbPath(), "PRAGMA user_version = 99").exitCode, 0);
  const QByteArray before = FileHash(DbPath());
  RecordStore store;
  QString message;
  EXPECT_EQ(store.Open(DbPath(), &message), RecordStore::Access::ReadOnly);
  EXPECT_TRUE(message.contains("较新")) << message.toStdString();
  EXPECT_TRUE(message.contains(QDir::toNativeSeparators(DbPath()))) << message.toStdString();
  EXPECT_EQ(store.Headers().size(), 1u);
  EXPECT_FALSE(store.CreateRecord(SampleHeader()));
  store.Close();
  EXPECT_EQ(FileHash(DbPath()), before);
  EXPECT_EQ(Sqlite(DbPath(), "PRAGMA user_version").out, "99");
}

// Nothing can be created where nothing may be written; an existing file
// there is at most read.
TEST_F(StoreTest, AReadOnlyDataDirectory) {
  const QString dir = QFileInfo(DbPath()).absolutePath();
  Tmpfs tmpfs(dir, "4m");
  if (!tmpfs.Mounted()) {
    ASSERT_TRUE(QDir().mkpath(dir));
    ASSERT_TRUE(QFile::setPermissions(dir, QFile::ReadOwner | QFile::ExeOwner));
  } else {
    ASSERT_TRUE(tmpfs.MakeReadOnly());
  }
  RecordStore store;
  QString message;
  EXPECT_EQ(store.Open(DbPath(), &message), RecordStore::Access::Closed);
  EXPECT_TRUE(message.contains(QDir::toNativeSeparators(dir))) << message.toStdString();
  EXPECT_TRUE(message.contains("无法")) << message.toStdString();
  EXPECT_FALSE(QFileInfo::exists(DbPath()));
  QFile::setPermissions(dir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

TEST_F(StoreTest, AFullDiskKeepsEveryConfirmedSnapshot) {
  const QString dir = QFileInfo(DbPath()).absolutePath();
  Tmpfs tmpfs(dir, "400k");
  if (!tmpfs.Mounted()) GTEST_SKIP() << "a small tmpfs needs root";
  RecordStore store;
  OpenWritable(store);
  const auto id = store.CreateRecord(SampleHeader());
  ASSERT_TRUE(id);
  const auto step = store.AddStep(*id, {0, "合闸", {}, {}});
  ASSERT_TRUE(step);
  int confirmed = 0;
  while (confirmed < 10000 && store.AddSnapshot(*step, SampleSnapshot("t", 220.0))) ++confirmed;
  EXPECT_GT(confirmed, 0);
  EXPECT_TRUE(store.LastError().contains("磁盘已满")) << store.LastError().toStdString();
  EXPECT_FALSE(store.AddSnapshot(*step, SampleSnapshot("t", 220.0)));
  store.Close();
  EXPECT_EQ(Sqlite(DbPath(), "PRAGMA integrity_check").out, "ok");
  EXPECT_EQ(Sqlite(DbPath(), "SELECT count(*) FROM snapshot").out, QString::number(confirmed));
  RecordStore again;
  QString message;
  EXPECT_NE(again.Open(DbPath(), &message), RecordStore::Access::Closed) << message.toStdString();
  EXPECT_EQ(again.Load(*id)->steps.front().snapshots.size(), static_cast<std::size_t>(confirmed));
}

}  // namespace
}  // namespace records
