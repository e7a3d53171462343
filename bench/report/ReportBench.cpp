// What a test report costs to write: the wall and processor time to lay out
// and write the PDF of records of 20 and 200 snapshots of all 52 readings,
// beside the anchor of the same run, a record without steps.
#include <QDateTime>
#include <QFileInfo>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <string>
#include <vector>

#include "bench/common/Figures.h"
#include "report/PdfReport.h"

namespace {

constexpr int kRounds = 3;
constexpr int kQuantities = 52;
constexpr int kSnapshotsPerStep = 10;

// A limit on every fourth quantity, a silent instrument now and then: the
// mix a plan's record shows.
report::ReportReading Reading(int quantity, int snapshot) {
  static const char* const kInstruments[] = {"三相调压输出", "三相电流", "单相交流", "直流电源"};
  report::ReportReading r;
  // Integer division splits the 52 quantities into four blocks of 13: 12 * 4 / 52 is 0, 13 * 4 /
  // 52 is 1, and 51 gives 3.
  r.instrument = QString::fromUtf8(kInstruments[quantity * 4 / kQuantities]);
  r.quantity = QStringLiteral("Q%1").arg(quantity + 1);
  r.unit = QStringLiteral("V");
  r.value = QString::number(220.0 + quantity * 0.1 + snapshot * 0.01, 'f', 2);
  // Snapshots 3, 10, 17 and so on lose the values of quantities 46 to 51. This has to come before
  // the verdict below, which tests for an empty value; of these six, quantity 48 carries limits
  // and so gets the "未测得" verdict.
  if (snapshot % 7 == 3 && quantity >= 46) {
    r.value.clear();
    r.state = QStringLiteral("无应答 14 秒");
  }
  if (quantity % 4 == 0) {
    r.lower = QStringLiteral("200.00");
    r.upper = QStringLiteral("240.00");
    r.verdict = r.value.isEmpty() ? QStringLiteral("未测得") : QStringLiteral("合格");
  }
  return r;
}

report::ReportContent Record(int snapshots) {
  report::ReportContent c;
  c.title = QStringLiteral("试验报告");
  c.reportNumber = QStringLiteral("B01-20260305-0007");
  c.benchId = QStringLiteral("B01");
  c.program = QStringLiteral("RM4620");
  c.productModel = QStringLiteral("ZW32-12");
  c.serialNumber = QStringLiteral("2026030501");
  // A fixed start with an explicit UTC+8 offset keeps the record's content the same on any day and
  // in any local time zone.
  const QDateTime start(QDate(2026, 3, 5), QTime(8, 0), Qt::OffsetFromUTC, 8 * 3600);
  c.testStarted = start;
  c.issued = start.addSecs(4 * 3600);
  for (int n = 0; n < snapshots; ++n) {
    // True at n = 0, so a step exists before steps.back() is used below. 20 snapshots give 2 steps
    // and 200 give 20; with none, the step list stays empty.
    if (n % kSnapshotsPerStep == 0) {
      c.steps.push_back(
          {QStringLiteral("试验项目 %1").arg(c.steps.size() + 1), QStringLiteral("合格"), {}});
    }
    report::ReportSnapshot snapshot{start.addSecs(60 * n), {}, {}};
    for (int q = 0; q < kQuantities; ++q) snapshot.readings.push_back(Reading(q, n));
    c.steps.back().snapshots.push_back(snapshot);
  }
  return c;
}

void Measure(const std::string& name, const report::ReportContent& content, const QString& path) {
  std::vector<double> wall, cpu;
  report::WriteResult result;
  for (int i = 0; i < kRounds; ++i) {
    // The wall clock is started first and read last, so its span encloses the processor time
    // measurement.
    const double wallStart = figures::WallMillis();
    const double cpuStart = figures::ThreadCpuMillis();
    result = report::WritePdfReport(content, path);
    cpu.push_back(figures::ThreadCpuMillis() - cpuStart);
    wall.push_back(figures::WallMillis() - wallStart);
  }
  if (!result.ok) return figures::Note(name, result.error.toStdString());
  const std::string rounds = ", median of " + std::to_string(kRounds);
  figures::Print(name + ", wall time" + rounds, figures::Median(wall), "ms", {}, 1);
  figures::Print(name + ", processor time" + rounds, figures::Median(cpu), "ms", {}, 1);
  // The rounds write to the same path, so the page count and file size are those of the last one.
  figures::Print(name + ", pages", result.pages, {}, {}, 0);
  figures::Print(name + ", file", static_cast<double>(QFileInfo(path).size()) / 1024, "KiB", {}, 0);
}

}  // namespace

int main(int argc, char** argv) {
  // Qt's fonts and text layout need a QGuiApplication, so it is created before the first report is
  // written.
  QGuiApplication app(argc, argv);
  // The directory and the PDF in it are removed when dir is destroyed at the end of main.
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("report.pdf"));
  Measure("report without steps (anchor)", Record(0), path);
  Measure("report of 20 snapshots x 52 readings", Record(20), path);
  Measure("report of 200 snapshots x 52 readings", Record(200), path);
  return 0;
}
