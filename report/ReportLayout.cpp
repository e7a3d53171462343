/*
 * Turns the report's content into headings, paragraphs, tables and a picture, and places them in
 * order through one PageFlow, which carries the current position from part to part. The same code
 * runs for measuring and for drawing, so whatever moves the position must not depend on whether
 * there is a painter; otherwise the page total in the headers would no longer match the pages.
 */
#include "report/ReportLayout.h"

#include <algorithm>

#include "report/ReportText.h"
#include "report/TextBlocks.h"

namespace report {

namespace {

constexpr double kBodyPoints = 9;
constexpr double kTablePoints = 8;
constexpr double kTitlePoints = 18;
constexpr double kHeadingPoints = 11;
constexpr double kStepPoints = 10;
// The trend picture takes at most this part of a page's height.
constexpr double kTrendPageShare = 0.45;

// `keepWith` is the height of the start of what follows. It is asked for together with the
// heading's line, so that a heading moves to the next page when there is no room for both.
void Heading(PageFlow& flow, const QString& text, double points, double keepWith = 0) {
  const QFont font = ReportFont(points, true);
  // The gap grows with the size: 8.8 points above an 11 point heading. It comes before Ensure, so
  // it is dropped if the heading opens a page.
  flow.Skip(PageFlow::Pt(points * 0.8));
  flow.Ensure(LineHeight(flow, font) + keepWith);
  PlaceParagraph(flow, text, font);
  flow.Skip(PageFlow::Pt(3));
}

void Title(PageFlow& flow, const ReportContent& content) {
  PlaceParagraph(flow, OrDash(content.title), ReportFont(kTitlePoints, true), Qt::AlignHCenter);
  if (!content.revisionOf.trimmed().isEmpty()) {
    flow.Skip(PageFlow::Pt(4));
    PlaceParagraph(flow, QStringLiteral("本报告替代报告 %1").arg(content.revisionOf),
                   ReportFont(kBodyPoints), Qt::AlignHCenter);
  }
  flow.Skip(PageFlow::Pt(6));
}

// Who and what was tested, where and when: label, value, label, value.
void Identity(PageFlow& flow, const ReportContent& c) {
  const QString program = (c.program + QLatin1Char(' ') + c.programVersion).trimmed();
  const QVector<QStringList> rows = {
      {QStringLiteral("报告编号"), c.reportNumber, QStringLiteral("签发日期"),
       DateTimeText(c.issued)},
      {QStringLiteral("试验台"), c.benchId, QStringLiteral("安放地点"), c.benchLocation},
      {QStringLiteral("程序及版本"), program, QStringLiteral("端口"), c.port},
      {QStringLiteral("产品型号"), c.productModel, QStringLiteral("出厂编号"), c.serialNumber},
      {QStringLiteral("委托单位/订单号"), c.customer, QStringLiteral("试验员"), c.operatorName},
      {QStringLiteral("试验开始"), DateTimeText(c.testStarted), QStringLiteral("试验结束"),
       DateTimeText(c.testEnded)},
      {QStringLiteral("试验方案"), c.planName, QStringLiteral("总结论"), c.overallVerdict},
  };
  // The table is made before its heading is placed, because the heading needs the table's
  // StartHeight; making it places nothing. The column shares add up to 1, the full text width.
  Table table(flow, {0.17, 0.33, 0.17, 0.33}, {}, kBodyPoints);
  Heading(flow, QStringLiteral("一、基本信息"), kHeadingPoints, table.StartHeight());
  for (const QStringList& row : rows) {
    table.Row({{row[0], true}, {OrDash(row[1])}, {row[2], true}, {OrDash(row[3])}});
  }
}

void TextSection(PageFlow& flow, const QString& heading, const QString& text) {
  const QFont font = ReportFont(kBodyPoints);
  Heading(flow, heading, kHeadingPoints, LineHeight(flow, font));
  PlaceParagraph(flow, OrDash(text), font);
}

void Trend(PageFlow& flow, const QImage& trend) {
  if (trend.isNull()) return;
  // As wide as the text unless that makes it too tall; its proportions kept.
  QSizeF size(flow.Width(), flow.Width() * trend.height() / std::max(1, trend.width()));
  const double tallest = flow.PageHeight() * kTrendPageShare;
  // Width and height shrink by the same factor. On a body 4900 wide and 7100 high, a square
  // picture would be 4900 high; the limit is 3195, so it becomes 3195 by 3195.
  if (size.height() > tallest) size = QSizeF(size.width() * tallest / size.height(), tallest);
  Heading(flow, QStringLiteral("趋势图"), kHeadingPoints, size.height());
  // The space is taken before the painter is checked, so that the measuring pass counts it too.
  const QRectF place = flow.Take(size.height());
  if (!flow.Painter()) return;
  // A picture narrowed by the height limit is centred: 3195 in 4900 leaves 852.5 on either side.
  const QRectF picture(place.left() + (place.width() - size.width()) / 2, place.top(), size.width(),
                       size.height());
  flow.Painter()->drawImage(picture, trend);
}

bool StandsOut(const QString& verdict) {
  return verdict == QStringLiteral("不合格") || verdict == kNotMeasured;
}

QVector<Cell> ReadingRow(const ReportReading& r) {
  // The word carries the verdict; weight only draws the eye to what did not pass.
  return {{r.instrument}, {r.quantity}, {ReadingText(r), !IsMeasured(r)}, {r.unit},
          {r.lower},      {r.upper},    {r.verdict, StandsOut(r.verdict)}};
}

void Snapshot(PageFlow& flow, int step, int index, const ReportSnapshot& snapshot) {
  // The seven columns must keep the order of the cells in ReadingRow. The reading gets the widest
  // share, as it may hold the reason why nothing was measured.
  Table table(flow, {0.21, 0.10, 0.27, 0.08, 0.11, 0.11, 0.12},
              {{QStringLiteral("仪表"), true},
               {QStringLiteral("量"), true},
               {QStringLiteral("读数"), true},
               {QStringLiteral("单位"), true},
               {QStringLiteral("下限"), true},
               {QStringLiteral("上限"), true},
               {QStringLiteral("结论"), true}},
              kTablePoints);
  QString heading = QStringLiteral("快照 %1　%2").arg(index).arg(DateTimeText(snapshot.taken));
  // The note is appended after the arguments are filled in, so a percent sign in it is not taken
  // for a place marker.
  if (!snapshot.note.trimmed().isEmpty()) heading += QStringLiteral("　备注：") + snapshot.note;
  Heading(flow, heading, kBodyPoints, table.StartHeight());
  // Row prints this line above the repeated column heads when the table runs onto a new page, such
  // as "2. 快照 1（续）" for the first snapshot of step 2.
  table.SetContinuation(QStringLiteral("%1. 快照 %2（续）").arg(step).arg(index));
  table.Begin();
  for (const ReportReading& reading : snapshot.readings) table.Row(ReadingRow(reading));
}

void Steps(PageFlow& flow, const QVector<ReportStep>& steps) {
  const double line = LineHeight(flow, ReportFont(kBodyPoints));
  Heading(flow, QStringLiteral("二、试验项目与读数"), kHeadingPoints, line);
  if (steps.isEmpty()) PlaceParagraph(flow, QStringLiteral("无试验项目"), ReportFont(kBodyPoints));
  for (int i = 0; i < steps.size(); ++i) {
    const ReportStep& step = steps[i];
    // A step's heading stays with its first snapshot's heading and rows.
    Heading(
        flow,
        QStringLiteral("%1. %2　结论：%3").arg(i + 1).arg(OrDash(step.name), OrDash(step.verdict)),
        kStepPoints, line * 4);
    if (step.snapshots.isEmpty())
      PlaceParagraph(flow, QStringLiteral("无快照"), ReportFont(kBodyPoints));
    // Steps and snapshots are both numbered from 1, and snapshot numbers start again in each step.
    for (int s = 0; s < step.snapshots.size(); ++s) Snapshot(flow, i + 1, s + 1, step.snapshots[s]);
  }
}

// The signature line and the end mark stay together on the last page.
void Closing(PageFlow& flow) {
  const QFont signature = ReportFont(kBodyPoints + 1);
  const QFont end = ReportFont(kBodyPoints, true);
  const double gap = PageFlow::Pt(28);
  flow.Skip(gap);
  // The height asked for is what the next three calls use: the signature line, the 28 point gap
  // and the end mark. Change them together, or the end mark may land on a page of its own.
  flow.Ensure(LineHeight(flow, signature) + gap + LineHeight(flow, end));
  PlaceParagraph(flow, QStringLiteral("试验员：______________　　　　审核：______________"),
                 signature);
  flow.Skip(gap);
  PlaceParagraph(flow, kEndMark, end, Qt::AlignHCenter);
}

}  // namespace

void PlaceReport(const ReportContent& content, PageFlow& flow) {
  Title(flow, content);
  Identity(flow, content);
  TextSection(flow, QStringLiteral("判定规则"), content.decisionRule);
  TextSection(flow, QStringLiteral("备注"), content.remarks);
  Trend(flow, content.trend);
  Steps(flow, content.steps);
  Closing(flow);
}

}  // namespace report
