// A records database in a temporary directory, the sqlite3 shell as the
// independent reader, and the records the tests fill it with.
#pragma once

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include "display/Quantities.h"
#include "records/SnapshotTaker.h"
#include "records/store/RecordStore.h"

// Texts in failure messages as text, not as UTF-16 units.
inline void PrintTo(const QString& text, std::ostream* os) {
  *os << text.toStdString();
}

namespace records {

struct ShellResult {
  int exitCode = -1;
  QString out;
  QString err;
};

// Runs the sqlite3 shell on `path`.
inline ShellResult Sqlite(const QString& path, const QString& sql) {
  QProcess p;
  p.start("sqlite3", {path, sql});
  p.waitForFinished(60000);
  return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
          QString::fromUtf8(p.readAllStandardOutput()).trimmed(),
          QString::fromUtf8(p.readAllStandardError()).trimmed()};
}

inline QByteArray FileHash(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return {};
  return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256);
}

inline RecordHeader SampleHeader(std::string serial = "SN-0001") {
  RecordHeader h;
  h.model = "KYN28-12";
  h.serial = std::move(serial);
  h.customer = "华东电力/PO-77";
  h.operatorName = "张工";
  h.benchId = "RM4620-01";
  h.program = "RM4620";
  h.version = "1.0.0";
  h.port = "/dev/ttyUSB0";
  h.startTime = "2026-12-17T09:00:00.000+08:00";
  return h;
}

// All 52 readings: live figures for the live instruments' labels, none for
// the rest (stale, with an age).
inline Snapshot SampleSnapshot(std::string time, double ua, bool oneAcLive = true) {
  Snapshot s;
  s.time = std::move(time);
  for (const QuantityInfo& info : AllQuantityInfos()) {
    Reading r{std::string(info.label), std::string(info.unit), 1.5, "live", 120};
    if (info.label == "lbl_U_Ua") r.value = ua;
    const bool oneAc = InstrumentOfLabel(info.label) == Instrument::OneAC;
    if (oneAc && !oneAcLive) {
      r.value.reset();
      r.state = "stale";
      r.ageMs = 4200;
    }
    s.readings.push_back(std::move(r));
  }
  return s;
}

class StoreTest : public testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(dir_.isValid()); }
  QString DbPath() const { return dir_.filePath("data/rm4620/records.sqlite"); }
  // Opens the fixture's database for writing; fails the test otherwise.
  void OpenWritable(RecordStore& store, RecordStore::Options options = {}) {
    QString message;
    ASSERT_EQ(store.Open(DbPath(), options, &message), RecordStore::Access::ReadWrite)
        << message.toStdString();
    EXPECT_TRUE(message.isEmpty()) << message.toStdString();
  }
  // A record with one limited step and `snapshots` snapshots.
  int64_t FilledRecord(RecordStore& store, int snapshots = 1, std::string serial = "SN-0001") {
    const auto id = store.CreateRecord(SampleHeader(std::move(serial)));
    EXPECT_TRUE(id) << store.LastError().toStdString();
    const auto step = store.AddStep(
        id.value_or(0),
        {0, "合闸操作 DC 220 V", {{"lbl_U_Ua", 198.0, 242.0, 0}, {"lbl_U", 1.0, 2.0, 0}}, {}});
    EXPECT_TRUE(step) << store.LastError().toStdString();
    for (int n = 0; n < snapshots; ++n)
      EXPECT_TRUE(store.AddSnapshot(step.value_or(0),
                                    SampleSnapshot("2026-12-17T09:01:00.000+08:00", 220.0)))
          << store.LastError().toStdString();
    return id.value_or(0);
  }

  QTemporaryDir dir_;
};

}  // namespace records
