// What a test report costs to write: the time to lay out and write the PDF of
// records of 20 and 200 snapshots of all 52 readings, beside two anchors from
// the same run, an empty record and the layout of the 200-snapshot body alone.
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <vector>

#include "report/PdfReport.h"

namespace {

constexpr int kRounds = 3;

struct Quantity {
  const char* instrument;
  const char* name;
  const char* unit;
};

// The 52 quantities of the bench's four instruments, by their number only:
// the report does not care which is which.
std::vector<Quantity> Quantities() {
  std::vector<Quantity> all;
  const char* instruments[] = {"三相调压输出", "三相电流", "单相交流", "直流电源"};
  const int counts[] = {18, 18, 10, 6};
  for (int i = 0; i < 4; ++i) {
    for (int q = 0; q < counts[i]; ++q) all.push_back({instruments[i], "Q", "V"});
  }
  return all;
}

report::ReportContent Record(int snapshots) {
  report::ReportContent c;
  c.title = QStringLiteral("试验报告");
  c.reportNumber = QStringLiteral("B01-20260305-0007");
  c.benchId = QStringLiteral("B01");
  c.program = QStringLiteral("RM4620");
  c.productModel = QStringLiteral("ZW32-12");
  c.serialNumber = QStringLiteral("2026030501");
  const QDateTime start(QDate(2026, 3, 5), QTime(8, 0), Qt::OffsetFromUTC, 8 * 3600);
  c.testStarted = start;
  c.issued = start.addSecs(3600 * 4);
  const std::vector<Quantity> quantities = Quantities();
  const int steps = std::max(1, snapshots / 10);
  for (int s = 0; s < steps; ++s) {
    report::ReportStep step{QStringLiteral("试验项目 %1").arg(s + 1), QStringLiteral("合格"), {}};
    for (int n = s; n < snapshots; n += steps) {
      report::ReportSnapshot snapshot{start.addSecs(60 * n), {}, {}};
      int k = 0;
      for (const Quantity& q : quantities) {
        const QString name = QStringLiteral("%1%2").arg(QString::fromUtf8(q.name)).arg(++k);
        report::ReportReading r{QString::fromUtf8(q.instrument), name, QString::fromUtf8(q.unit),
                                QString::number(220.0 + k * 0.1 + n * 0.01, 'f', 2), {}, {}, {}, {}};
        if (k % 4 == 0) {
          r.lower = QStringLiteral("200.00");
          r.upper = QStringLiteral("240.00");
          r.verdict = QStringLiteral("合格");
        }
        snapshot.readings.push_back(r);
      }
      step.snapshots.push_back(snapshot);
    }
    c.steps.push_back(step);
  }
  return c;
}

template <typename Work>
double MedianMillis(Work work) {
  std::vector<double> times;
  for (int i = 0; i < kRounds; ++i) {
    QElapsedTimer timer;
    timer.start();
    work();
    times.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e6);
  }
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

double WriteMillis(const report::ReportContent& content, const QString& path, int* pages) {
  return MedianMillis([&] {
    const report::WriteResult result = report::WritePdfReport(content, path);
    if (!result.ok) std::fprintf(stderr, "%s\n", qPrintable(result.error));
    *pages = result.pages;
  });
}

}  // namespace

int main(int argc, char** argv) {
  QGuiApplication app(argc, argv);
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("report.pdf"));
  int pages = 0;
  const double empty = WriteMillis(Record(0), path, &pages);
  std::printf("report: empty record                %8.1f ms  %4d pages\n", empty, pages);
  for (int snapshots : {20, 200}) {
    const report::ReportContent content = Record(snapshots);
    const double ms = WriteMillis(content, path, &pages);
    std::printf("report: %3d snapshots x 52 readings %8.1f ms  %4d pages  %6lld KiB\n", snapshots,
                ms, pages, QFileInfo(path).size() / 1024);
  }
  if (argc > 1) report::WritePdfReport(Record(20), QString::fromLocal8Bit(argv[1]));
  return 0;
}
