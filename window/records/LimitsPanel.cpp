/*
 * Shows the current step's limits beside the live readings and judges each row. Refresh does all
 * the work: it asks the session for the record, the step and a live snapshot, then writes every
 * cell anew, so the panel keeps no figures of its own between calls. It runs once at construction,
 * on the session's change signal, and on the form's freshness timer while the panel is visible.
 */
#include "window/records/LimitsPanel.h"

#include <QHeaderView>
#include <QLabel>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

#include "records/Judging.h"
#include "records/QuantityTitle.h"
#include "window/TFormMain.h"
#include "window/records/RecordSession.h"

namespace {

// The order is the table's column order and must match the header labels; kColumns is the count.
enum Column { kQuantity, kLower, kUpper, kValue, kVerdict, kColumns };

QString Q(const std::string& s) {
  return QString::fromStdString(s);
}

// Up to ten significant digits without trailing zeros, so 12.50 shows as 12.5; a bound that is not
// set shows as a dash.
QString Number(const std::optional<double>& v) {
  return v ? QString::number(*v, 'g', 10) : QStringLiteral("—");
}

// Mark, word and colour: the verdict must read without the colour too.
struct Look {
  QString text;
  QColor background;
};

Look LookOf(records::Verdict verdict) {
  switch (verdict) {
    case records::Verdict::Pass:
      return {QStringLiteral("√ 合格"), QColor(0xc8, 0xf0, 0xc8)};
    case records::Verdict::Fail:
      return {QStringLiteral("× 不合格"), QColor(0xf8, 0xc0, 0xc0)};
    case records::Verdict::NotMeasured:
      return {QStringLiteral("？ 未测得"), QColor(0xdc, 0xdc, 0xdc)};
    case records::Verdict::None:
      break;
  }
  // Reached for None: a limit without a verdict stays white, unlike the grey of one not measured.
  return {QStringLiteral("—"), QColor(Qt::white)};
}

void SetCell(QTableWidget& table, int row, int column, const QString& text,
             const QColor& background = QColor(Qt::white)) {
  auto* item = new QTableWidgetItem(text);
  item->setBackground(background);
  // The backgrounds are fixed light colours, so the text colour is fixed too; a dark palette's
  // light text would be hard to read on them.
  item->setForeground(QColor(Qt::black));
  // The table takes ownership of the item and deletes the one it replaces, so repeated refreshes
  // do not pile up items.
  table.setItem(row, column, item);
}

}  // namespace

LimitsPanel::LimitsPanel(RecordSession& session, QWidget* parent)
    : QWidget(parent, Qt::Tool), session_(session) {
  // As a tool window with a parent it floats on its own but is still deleted with that parent.
  setObjectName("LimitsPanel");
  setWindowTitle(QStringLiteral("试验项目与限值"));
  record_ = new QLabel(this);
  step_ = new QLabel(this);
  table_ = new QTableWidget(0, kColumns, this);
  table_->setObjectName("limits");
  table_->setHorizontalHeaderLabels({QStringLiteral("量"), QStringLiteral("下限"),
                                     QStringLiteral("上限"), QStringLiteral("当前值"),
                                     QStringLiteral("判定")});
  table_->horizontalHeader()->setSectionResizeMode(kQuantity, QHeaderView::Stretch);
  table_->verticalHeader()->hide();
  table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(record_);
  layout->addWidget(step_);
  layout->addWidget(table_);
  connect(&session_, &RecordSession::changed, this, &LimitsPanel::Refresh);
  // A reading can go stale without any change in the session, so the timer has to trigger a
  // refresh as well.
  connect(session_.Form().FreshnessTimer(), &QTimer::timeout, this, [this] {
    if (isVisible()) Refresh();
  });
  resize(520, 360);
  Refresh();
}

void LimitsPanel::Refresh() {
  const records::Record* record = session_.Current();
  const records::Step* step = session_.CurrentStep();
  record_->setText(record == nullptr ? QStringLiteral("没有打开的试验记录")
                                     : QStringLiteral("试验记录：%1 %2")
                                           .arg(Q(record->header.model), Q(record->header.serial)));
  step_->setText(step == nullptr ? QStringLiteral("当前试验项目：无")
                                 : QStringLiteral("当前试验项目：%1").arg(Q(step->name)));
  // No step gives an empty list, which also clears the rows of the step before.
  const std::vector<records::Limit> limits = step ? step->limits : std::vector<records::Limit>{};
  table_->setRowCount(static_cast<int>(limits.size()));
  // Taken once before the loop, so that all rows are judged on the same moment.
  const records::Snapshot live = session_.LiveSnapshot();
  for (int row = 0; row < static_cast<int>(limits.size()); ++row) {
    const records::Limit& limit = limits[static_cast<std::size_t>(row)];
    const records::Reading* reading = records::FindReading(live, limit.label);
    // A missing reading and a reading without a value end up alike, as an empty value.
    const std::optional<double> value = reading ? reading->value : std::nullopt;
    const QString unit = Q(std::string(records::QuantityUnit(limit.label)));
    SetCell(*table_, row, kQuantity,
            Q(records::QuantityTitle(limit.label)) + (unit.isEmpty() ? "" : " (" + unit + ")"));
    // The bound is shown as entered with the guard band beside it: 9.5 to 10.5 with a band of 0.1
    // reads "9.5 (+0.1)" and "10.5 (−0.1)".
    SetCell(*table_, row, kLower,
            Number(limit.lower) +
                (limit.guardBand > 0 ? QStringLiteral(" (+%1)").arg(limit.guardBand) : QString()));
    SetCell(*table_, row, kUpper,
            Number(limit.upper) +
                (limit.guardBand > 0 ? QStringLiteral(" (−%1)").arg(limit.guardBand) : QString()));
    SetCell(*table_, row, kValue,
            value ? QString::number(*value, 'g', 10) : QStringLiteral("未测得"));
    // Judged on the value itself, not on the rounded text in the cell.
    const Look look = LookOf(records::Judge(limit, value));
    SetCell(*table_, row, kVerdict, look.text, look.background);
  }
}
