// A record as the report receives it: every field filled with text of its
// own, the bench's 52 quantities per snapshot, a silent instrument, a
// failing reading and a revision.
#pragma once

#include <QDateTime>
#include <QStringList>

#include "display/Quantities.h"
#include "report/ReportContent.h"

namespace report_test {

inline QDateTime SampleTime(int minutes) {
  return QDateTime(QDate(2026, 3, 5), QTime(8, 0), Qt::OffsetFromUTC, 8 * 3600)
      .addSecs(60 * minutes);
}

// The instrument of the nth of the 52 quantities, in the window's order.
inline QString InstrumentOf(int n) {
  if (n < 22) return QStringLiteral("三相调压输出");
  if (n < 44) return QStringLiteral("三相调流输出");
  if (n < 51) return QStringLiteral("单相调压输出");
  return QStringLiteral("直流调压输出");
}

// All 52 quantities read; the first of the three-phase voltage output
// limited and passing, the first of the current output limited and failing,
// the DC output silent with a limit (so 未测得).
inline report::ReportSnapshot SampleSnapshot(int minute, const QString& note = {}) {
  report::ReportSnapshot snapshot{SampleTime(minute), note, {}};
  const auto& infos = AllQuantityInfos();
  for (int n = 0; n < static_cast<int>(infos.size()); ++n) {
    report::ReportReading r;
    r.instrument = InstrumentOf(n);
    r.quantity = QString::fromUtf8(infos[n].name.data(), static_cast<int>(infos[n].name.size()));
    r.unit = QString::fromUtf8(infos[n].unit.data(), static_cast<int>(infos[n].unit.size()));
    r.value = QString::number(100 + n + minute / 100.0, 'f', 2);
    snapshot.readings.push_back(r);
  }
  report::ReportReading& passing = snapshot.readings[0];
  passing.lower = QStringLiteral("95.00");
  passing.upper = QStringLiteral("105.00");
  passing.verdict = QStringLiteral("合格");
  report::ReportReading& failing = snapshot.readings[22];
  failing.value = QStringLiteral("131.25");
  failing.lower = QStringLiteral("110.00");
  failing.upper = QStringLiteral("130.00");
  failing.verdict = QStringLiteral("不合格");
  report::ReportReading& dc = snapshot.readings[51];
  dc.value.clear();
  dc.state = QStringLiteral("无应答 14 秒");
  dc.lower = QStringLiteral("200.0");
  dc.upper = QStringLiteral("240.0");
  dc.verdict = QStringLiteral("未测得");
  return snapshot;
}

inline report::ReportContent SampleContent(int snapshotsPerStep = 1) {
  report::ReportContent c;
  c.title = QStringLiteral("试验报告");
  c.reportNumber = QStringLiteral("B07-20260305-0012");
  c.revisionOf = QStringLiteral("B07-20260305-0009");
  c.benchId = QStringLiteral("B07");
  c.benchLocation = QStringLiteral("二号厂房东侧试验区");
  c.program = QStringLiteral("RM4620");
  c.programVersion = QStringLiteral("1.0.0");
  c.port = QStringLiteral("/dev/ttyUSB0");
  c.productModel = QStringLiteral("ZW32-12/630");
  c.serialNumber = QStringLiteral("SN2026-0305-118");
  c.customer = QStringLiteral("华东电力设备公司 订单 PO-7781");
  c.remarks = QStringLiteral("分闸线圈更换后复试\n第二行备注：环境温度 23 ℃");
  c.operatorName = QStringLiteral("李明");
  c.testStarted = SampleTime(0);
  c.testEnded = SampleTime(95);
  c.issued = SampleTime(120);
  c.planName = QStringLiteral("ZW32 出厂试验方案 第 3 版");
  c.decisionRule = QStringLiteral("读数等于限值为合格；不计测量不确定度。");
  c.overallVerdict = QStringLiteral("不合格");
  report::ReportStep close{QStringLiteral("合闸操作 DC 220 V"), QStringLiteral("不合格"), {}};
  report::ReportStep open{QStringLiteral("分闸操作 DC 187 V"), QStringLiteral("合格"), {}};
  for (int i = 0; i < snapshotsPerStep; ++i) {
    close.snapshots.push_back(
        SampleSnapshot(10 + i, i == 0 ? QStringLiteral("储能后第一次合闸") : QString()));
    open.snapshots.push_back(SampleSnapshot(50 + i));
  }
  c.steps = {close, open};
  return c;
}

}  // namespace report_test
