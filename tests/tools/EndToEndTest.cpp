// The real programs, offscreen, against the simulator: started with
// --connect --auto-refresh --record, every recorded row must show exactly
// what the simulator's truth log says it sent, scaled by the ratios it sent.
#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QThread>
#include <cstring>
#include <map>
#include <set>

#include "SimHarness.h"
#include "bench/reference/Truth.h"
#include "protocol/UnitTypesRM4620.h"

namespace {

using Texts = std::vector<std::string>;  // captions of one column, in label order

std::vector<uint8_t> FromHex(const QString& hex) {
  const QByteArray bytes = QByteArray::fromHex(hex.toLatin1());
  return {bytes.begin(), bytes.end()};
}

template <typename Record>
Record RecordOf(const QJsonObject& entry) {
  Record r{};
  const auto bytes = FromHex(entry["sent"].toString());
  std::memcpy(&r, bytes.data(), std::min(bytes.size(), sizeof r));
  return r;
}

// The reply's registers, from the bytes the simulator sent.
std::vector<uint16_t> RegistersOf(const QJsonObject& entry) {
  const auto bytes = FromHex(entry["sent"].toString());
  std::vector<uint16_t> words;
  for (std::size_t i = 3; i + 3 < bytes.size(); i += 2)
    words.push_back(static_cast<uint16_t>(bytes[i] << 8 | bytes[i + 1]));
  return words;
}

// Every column text set the simulator's replies can have produced, by slave,
// from the benches' independent reference rather than the display code.
std::map<int, std::set<Texts>> ExpectedColumns(const std::vector<QJsonObject>& truth) {
  std::map<int, RatioPair> ratios;
  std::map<int, std::set<Texts>> columns;
  for (const QJsonObject& e : truth) {
    const int slave = e["slave"].toInt();
    if (e["fault"].toString() != "none" || e["exception"].toInt() != 0) continue;
    if (e["start"].toInt() == 2) {
      const RatioWords words = RatiosOf(RecordOf<TRecord_3AC_PTCT>(e));
      ratios[slave] = {words.PT, words.CT};
      continue;
    }
    Texts texts;
    for (const auto& [label, text] : ExpectedCaptions(slave, RegistersOf(e), ratios[slave], "."))
      texts.push_back(label + "=" + text);
    columns[slave].insert(texts);
  }
  return columns;
}

int SlaveOfLabel(const std::string& name) {
  if (name.starts_with("lbl_U_")) return 1;
  if (name.starts_with("lbl_I_")) return 2;
  return name == "lbl_UDC" ? 4 : 3;
}

// The recorded row's texts, grouped by slave in the header's label order.
std::map<int, Texts> RowColumns(const QStringList& header, const QStringList& row) {
  std::map<int, Texts> columns;
  for (qsizetype i = 1; i < header.size(); ++i) {
    const std::string name = header[i].toStdString();
    columns[SlaveOfLabel(name)].push_back(name + "=" + row[i].toStdString());
  }
  for (auto& [slave, texts] : columns) std::sort(texts.begin(), texts.end());
  return columns;
}

bool UsesDetachedLink(const QString& program) {
  QFile main(QString(RM4620_SOURCE_ROOT) + "/app/" + program + "/" + program + "Main.cpp");
  return main.open(QIODevice::ReadOnly) && main.readAll().contains("MakeDetachedBinding");
}

class EndToEnd : public testing::TestWithParam<const char*> {};

TEST_P(EndToEnd, RecordedRowsMatchTheSimulatorsTruth) {
  const QString program = ProgramOf(GetParam());
  const QString run = QString(GetParam()).replace('@', '-');
  if (UsesDetachedLink(program)) GTEST_SKIP() << program.toStdString() << " has no serial link yet";

  const QString truthPath = TempPath(run + "-truth.jsonl");
  const QString recordPath = TempPath(run + "-readings.csv");
  QFile::remove(truthPath);
  QFile::remove(recordPath);
  RoutedSim sim;
  ASSERT_TRUE(sim.Start(RouteOf(GetParam()),
                        {"--seed", "21", "--pt", "1:10", "--ct", "2:5", "--truth", truthPath}));

  QProcess bench;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("QT_QPA_PLATFORM", "offscreen");
  env.insert("LC_ALL", "C.UTF-8");  // a decimal point, whatever the machine's locale
  bench.setProcessEnvironment(env);
  bench.start(QString(RM4620_PROGRAM_DIR) + "/" + program,
              {"--port", sim.Port(), "--connect", "--auto-refresh", "--record", recordPath});
  ASSERT_TRUE(bench.waitForStarted(10000));

  // Until four poll cycles are recorded; a stuck program fails below.
  QStringList lines;
  for (int wait = 0; wait < 300 && lines.size() < 5; ++wait) {
    bench.waitForFinished(100);
    QFile file(recordPath);
    if (file.open(QIODevice::ReadOnly))
      lines = QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts);
  }
  bench.terminate();
  bench.waitForFinished(5000);
  ASSERT_EQ(sim.Terminate(), 0);
  ASSERT_GE(lines.size(), 5) << QString::fromUtf8(bench.readAllStandardError()).toStdString();

  const auto expected = ExpectedColumns(ReadTruth(truthPath));
  const QStringList header = lines[0].split(',');
  ASSERT_EQ(header.size(), 53);
  std::set<Texts> voltageColumnsSeen;
  for (qsizetype i = 1; i < 5; ++i) {
    const QStringList row = lines[i].split(',');
    ASSERT_EQ(row.size(), 53) << lines[i].toStdString();
    for (auto& [slave, texts] : RowColumns(header, row)) {
      std::set<Texts> sorted;
      for (Texts t : expected.at(slave)) {
        std::sort(t.begin(), t.end());
        sorted.insert(t);
      }
      EXPECT_TRUE(sorted.contains(texts))
          << "row " << i << ", slave " << slave << ": " << texts.front() << " ...";
      if (slave == 1) voltageColumnsSeen.insert(texts);
    }
  }
  EXPECT_GT(voltageColumnsSeen.size(), 1U) << "the readings did not move";
}

// RM4620 also through a serial device server: the simulator's own TCP port,
// and socat's in front of the simulator's pseudo-terminal.
INSTANTIATE_TEST_SUITE_P(Programs, EndToEnd,
                         testing::Values("RM4620", "RM4620U", "RM4620@tcp", "RM4620@socat"),
                         [](const auto& info) {
                           return QString(info.param).replace('@', '_').toStdString();
                         });

}  // namespace
