// The real programs, offscreen, against the simulator: started with
// --connect --auto-refresh --record, every recorded row must show exactly
// what the simulator's truth log says it sent, scaled by the ratios it sent;
// with instrument 3 silent, its cells are empty and its state says why.
#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QThread>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <set>

#include "SimHarness.h"
#include "bench/reference/Truth.h"
#include "display/history/RecordingReader.h"
#include "protocol/UnitTypesRM4620.h"
#include "tests/support/ProgramProcess.h"

namespace {

// The header and rows of a recording, without the line naming its bench.
QStringList RecordedLines(const QByteArray& text) {
  QStringList lines = QString::fromUtf8(text).split('\n', Qt::SkipEmptyParts);
  lines.removeIf([](const QString& line) { return line.startsWith("#source,"); });
  return lines;
}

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
    if (name.starts_with("state_")) continue;
    columns[SlaveOfLabel(name)].push_back(name + "=" + row[i].toStdString());
  }
  for (auto& [slave, texts] : columns) std::sort(texts.begin(), texts.end());
  return columns;
}

class EndToEnd : public testing::TestWithParam<const char*> {};

TEST_P(EndToEnd, RecordedRowsMatchTheSimulatorsTruth) {
  const QString program = ProgramOf(GetParam());
  const QString run = QString(GetParam()).replace('@', '-');
  const QString truthPath = TempPath(run + "-truth.jsonl");
  const QString recordPath = TempPath(run + "-readings.csv");
  QFile::remove(truthPath);
  QFile::remove(recordPath);
  RoutedSim sim;
  ASSERT_TRUE(sim.Start(RouteOf(GetParam()),
                        WholeRepliesFor(program, {"--seed", "21", "--pt", "1:10", "--ct", "2:5",
                                                  "--truth", truthPath})));

  QProcess bench;
  ASSERT_TRUE(
      StartProgram(bench, QString(RM4620_PROGRAM_DIR) + "/" + program,
                   {"--port", sim.Port(), "--connect", "--auto-refresh", "--record", recordPath}));

  // Until four poll cycles are recorded; a stuck program fails below.
  QStringList lines;
  for (int wait = 0; wait < 300 && lines.size() < 5; ++wait) {
    bench.waitForFinished(100);
    QFile file(recordPath);
    if (file.open(QIODevice::ReadOnly)) lines = RecordedLines(file.readAll());
  }
  bench.terminate();
  bench.waitForFinished(5000);
  ASSERT_EQ(sim.Terminate(), 0);
  ASSERT_GE(lines.size(), 5) << QString::fromUtf8(bench.readAllStandardError()).toStdString();

  const auto expected = ExpectedColumns(ReadTruth(truthPath));
  const QStringList header = lines[0].split(',');
  ASSERT_EQ(header.size(), 57);
  std::set<Texts> voltageColumnsSeen;
  for (qsizetype i = 1; i < 5; ++i) {
    const QStringList row = lines[i].split(',');
    ASSERT_EQ(row.size(), 57) << lines[i].toStdString();
    EXPECT_EQ(row.mid(53).join(','), "live,live,live,live") << "row " << i;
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

// Instrument 3 silent at its first poll only, or from its fifth on. RM4620's
// first failure ends automatic refreshing, so its recording ends with that
// cycle's row; RM4620U goes on.
struct SilentCase {
  const char* program;
  const char* fault;
  int rows;                      // rows to wait for
  std::vector<std::string> one;  // expected state_1AC of the first rows
};

class SilentInstrument : public testing::TestWithParam<SilentCase> {};

TEST_P(SilentInstrument, RowsHoldNoPlaceholderAndNoRepeatedStaleFigure) {
  const SilentCase& c = GetParam();
  const QString program = c.program;
  const QString recordPath = TempPath(program + "-silent-readings.csv");
  QFile::remove(recordPath);
  SimProcess sim;
  ASSERT_TRUE(sim.Start(WholeRepliesFor(program, {"--seed", "21", "--fault", c.fault})));
  QProcess bench;
  ASSERT_TRUE(StartProgram(bench, QString(RM4620_PROGRAM_DIR) + "/" + program,
                           {"--port", QString::fromStdString(sim.PtyPath()), "--connect",
                            "--auto-refresh", "--record", recordPath}));
  // RM4620 stops refreshing at any failure, and a loaded machine can make a
  // reply late: its recording may end early, so the rows wait until they
  // stop coming, and every row there is is checked.
  QStringList lines;
  int still = 0;
  for (int wait = 0; wait < 300 && lines.size() < c.rows + 1 && still < 40; ++wait) {
    bench.waitForFinished(100);
    QFile file(recordPath);
    const qsizetype before = lines.size();
    if (file.open(QIODevice::ReadOnly)) lines = RecordedLines(file.readAll());
    still = lines.size() == before && lines.size() > 1 ? still + 1 : 0;
  }
  bench.terminate();
  bench.waitForFinished(5000);
  ASSERT_EQ(sim.Terminate(), 0);
  ASSERT_GE(lines.size(), program == "RM4620" ? 2 : c.rows + 1);

  const QStringList header = lines[0].split(',');
  ASSERT_EQ(header.size(), 57);
  const std::map<int, qsizetype> stateColumn{{1, header.indexOf("state_U3AC")},
                                             {2, header.indexOf("state_I3AC")},
                                             {3, header.indexOf("state_1AC")},
                                             {4, header.indexOf("state_UDC")}};
  for (qsizetype r = 1; r < lines.size(); ++r) {
    const QStringList row = lines[r].split(',');
    ASSERT_EQ(row.size(), 57) << lines[r].toStdString();
    if (static_cast<std::size_t>(r) <= c.one.size()) {
      EXPECT_EQ(row[stateColumn.at(3)].toStdString(), c.one[static_cast<std::size_t>(r) - 1])
          << "row " << r;
    }
    for (qsizetype i = 1; i < 53; ++i) {
      const bool live = row[stateColumn.at(SlaveOfLabel(header[i].toStdString()))] == "live";
      // Live figures are written; anything else leaves the cell empty.
      EXPECT_EQ(row[i].isEmpty(), !live) << "row " << r << " " << header[i].toStdString();
    }
  }
  // Read back, the silent stretches are gaps.
  const history::ReadResult read = history::ReadRecordingFile(recordPath.toStdString());
  ASSERT_TRUE(read.recording) << read.error;
  EXPECT_EQ(read.recording->skippedRows, 0U);
  const auto& columns = read.recording->columns;
  const auto u = static_cast<std::size_t>(std::find(columns.begin(), columns.end(), "lbl_U") -
                                          columns.begin());
  ASSERT_LT(u, columns.size());
  for (std::size_t r = 0; r < c.one.size() && r < read.recording->RowCount(); ++r)
    EXPECT_EQ(std::isnan(read.recording->values[u][r]), c.one[r] != "live") << "row " << r + 1;
  QFile::remove(recordPath);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, SilentInstrument,
    testing::Values(SilentCase{"RM4620", "3:silent@1-1", 1, {"none"}},
                    SilentCase{"RM4620U", "3:silent@1-1", 4, {"none", "live", "live", "live"}},
                    SilentCase{
                        "RM4620", "3:silent@5-", 5, {"live", "live", "live", "live", "stale"}},
                    SilentCase{"RM4620U",
                               "3:silent@5-",
                               7,
                               {"live", "live", "live", "live", "stale", "stale", "stale"}}),
    [](const auto& info) {
      std::string name = std::string(info.param.program) + "_" + info.param.fault;
      std::erase_if(name, [](char ch) { return !std::isalnum(static_cast<unsigned char>(ch)); });
      return name;
    });

}  // namespace
