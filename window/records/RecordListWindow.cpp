/*
 * Lists the stored records that pass the filters and acts on the selected one. Search() rebuilds
 * the rows from the store and hangs each record's id on its row. Viewing, printing and exporting
 * all start with Selected(), which loads the record afresh by that id and tells the user itself
 * when there is none, so its callers just return. The window keeps a reference to the session and
 * reads everything through the session's store.
 */
#include "window/records/RecordListWindow.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDir>
#include <QFileDialog>
#include <QFormLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QSaveFile>
#include <QStandardItemModel>
#include <QTableView>
#include <QVBoxLayout>

#include "records/Judging.h"
#include "records/SnapshotCsv.h"
#include "window/TFormMain.h"
#include "window/TopLevel.h"
#include "window/records/RecordReport.h"
#include "window/records/RecordSession.h"
#include "window/records/RecordView.h"

namespace {

QString Q(const std::string& s) {
  return QString::fromStdString(s);
}

// A string_view need not end in a null character, so its length is passed along.
QString Q(std::string_view s) {
  return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

// The item data role that holds a record's id, kept apart from the displayed text.
constexpr int kIdRole = Qt::UserRole + 1;
// Both a filter entry and a cell text. Search() recognises the filter by comparing with this
// string.
const QString kNotIssued = QStringLiteral("未签发");

// The parent is also the connection's context, so the lambda that captures it is dropped when the
// parent is destroyed.
QPushButton* Button(const QString& text, QWidget* parent, std::function<void()> run) {
  auto* button = new QPushButton(text, parent);
  QObject::connect(button, &QPushButton::clicked, parent,
                   [parent, run = std::move(run)] { TopLevel::Run(parent, run); });
  return button;
}

}  // namespace

// A child of the main form, so it is destroyed with the form at the latest, yet a window of its
// own through Qt::Window.
RecordListWindow::RecordListWindow(RecordSession& session)
    : QWidget(&session.Form(), Qt::Window), session_(session) {
  setObjectName("RecordListWindow");
  // Closing deletes the window, which empties the QPointer in Show(); the next call then makes a
  // new one.
  setAttribute(Qt::WA_DeleteOnClose);
  setWindowTitle(QStringLiteral("试验记录列表"));
  serial_ = new QLineEdit(this);
  model_ = new QLineEdit(this);
  byDate_ = new QCheckBox(QStringLiteral("按开始日期"), this);
  from_ = new QDateEdit(QDate::currentDate().addMonths(-1), this);
  to_ = new QDateEdit(QDate::currentDate(), this);
  for (QDateEdit* date : {from_, to_}) {
    date->setCalendarPopup(true);
    date->setDisplayFormat("yyyy-MM-dd");
  }
  verdict_ = new QComboBox(this);
  // Search() treats index 0 as "no filter" and compares the other entries by their text. The
  // verdict entries must therefore read exactly as records::VerdictWord() puts them.
  verdict_->addItems({QStringLiteral("全部"), QStringLiteral("合格"), QStringLiteral("不合格"),
                      QStringLiteral("未测得"), QStringLiteral("无限值"), kNotIssued});
  auto* filters = new QFormLayout;
  filters->addRow(QStringLiteral("出厂编号："), serial_);
  filters->addRow(QStringLiteral("产品型号："), model_);
  auto* dates = new QHBoxLayout;
  dates->addWidget(byDate_);
  dates->addWidget(from_);
  dates->addWidget(to_);
  filters->addRow(QStringLiteral("日期："), dates);
  filters->addRow(QStringLiteral("结论："), verdict_);
  rows_ = new QStandardItemModel(0, 6, this);
  rows_->setHorizontalHeaderLabels({QStringLiteral("报告编号"), QStringLiteral("产品型号"),
                                    QStringLiteral("出厂编号"), QStringLiteral("开始时间"),
                                    QStringLiteral("签发时间"), QStringLiteral("结论")});
  view_ = new QTableView(this);
  view_->setModel(rows_);
  view_->setSelectionBehavior(QAbstractItemView::SelectRows);
  view_->setSelectionMode(QAbstractItemView::SingleSelection);
  view_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  view_->horizontalHeader()->setStretchLastSection(true);
  view_->verticalHeader()->hide();
  connect(view_, &QTableView::doubleClicked, this,
          [this] { TopLevel::Run(this, [this] { OpenSelected(); }); });
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(Button(QStringLiteral("查找"), this, [this] { Search(); }));
  buttons->addStretch();
  buttons->addWidget(Button(QStringLiteral("查看（只读）"), this, [this] { OpenSelected(); }));
  buttons->addWidget(Button(QStringLiteral("打印报告…"), this, [this] { PrintSelected(); }));
  buttons->addWidget(Button(QStringLiteral("导出快照 CSV…"), this, [this] { ExportSelected(); }));
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(filters);
  layout->addWidget(view_, 1);
  layout->addLayout(buttons);
  for (QLineEdit* edit : {serial_, model_})
    connect(edit, &QLineEdit::returnPressed, this, &RecordListWindow::Search);
  resize(900, 520);
  Search();
}

RecordListWindow* RecordListWindow::Show(RecordSession& session) {
  static QPointer<RecordListWindow> window;
  if (window.isNull()) window = new RecordListWindow(session);
  // A window that is already open would otherwise still show the rows of its last search.
  window->Search();
  window->show();
  window->raise();
  window->activateWindow();
  return window;
}

void RecordListWindow::Search() {
  // Removes only the rows; the model's clear() would take the column headings too.
  rows_->removeRows(0, rows_->rowCount());
  records::RecordStore& store = session_.Store();
  for (const records::RecordHeader& h : store.Headers()) {
    // An empty filter matches every record, because every string contains the empty one.
    if (!Q(h.serial).contains(serial_->text().trimmed(), Qt::CaseInsensitive)) continue;
    if (!Q(h.model).contains(model_->text().trimmed(), Qt::CaseInsensitive)) continue;
    // Only the day is compared and both ends count: a test begun at 23:59 on the last day is still
    // found. A start time that can't be parsed gives an invalid date, which sorts before every
    // valid one and so fails the range.
    const QDate day = QDateTime::fromString(Q(h.startTime), Qt::ISODateWithMs).date();
    if (byDate_->isChecked() && (day < from_->date() || day > to_->date())) continue;
    // The verdict is worked out from the full record, so the load comes after the cheaper header
    // filters. A record that can't be loaded keeps an empty verdict and can still be listed, but
    // matches none of the verdict words.
    const auto record = store.Load(h.id);
    const QString verdict =
        record ? Q(records::VerdictWord(records::JudgeRecord(*record))) : QString();
    const QString wanted = verdict_->currentText();
    // The verdict words find issued records only. An open record that would be judged 合格 shows
    // that word in its row, yet is found under 全部 and 未签发, not under 合格.
    if (verdict_->currentIndex() != 0 &&
        (wanted == kNotIssued ? h.Issued() : (!h.Issued() || verdict != wanted)))
      continue;
    QList<QStandardItem*> row;
    // The order must follow the column headings set in the constructor.
    for (const QString& text : {h.Issued() ? Q(h.reportNumber) : kNotIssued, Q(h.model),
                                Q(h.serial), Q(h.startTime), Q(h.issueTime), verdict})
      row << new QStandardItem(text);
    // The id goes on the first column, where Selected() looks for it.
    row.front()->setData(QVariant::fromValue(static_cast<qlonglong>(h.id)), kIdRole);
    rows_->appendRow(row);
  }
  view_->resizeColumnsToContents();
}

std::optional<records::Record> RecordListWindow::Selected() {
  const QModelIndexList selected = view_->selectionModel()->selectedRows();
  if (selected.isEmpty()) {
    QMessageBox::information(this, windowTitle(), QStringLiteral("请先选中一条记录。"));
    return std::nullopt;
  }
  const qlonglong id = rows_->item(selected.first().row())->data(kIdRole).toLongLong();
  auto record = session_.Store().Load(id);
  if (!record)
    QMessageBox::warning(this, windowTitle(),
                         QStringLiteral("试验记录无法读取：") + session_.Store().LastError());
  return record;
}

void RecordListWindow::OpenSelected() {
  // The optional lives until the end of the if statement, so the record outlasts the modal dialog.
  if (const auto record = Selected()) RecordView(*record, this).exec();
}

void RecordListWindow::PrintSelected() {
  const auto record = Selected();
  if (!record) return;
  // Checked before a path is asked for, since the suggested file name is the report number.
  if (!record->header.Issued()) {
    QMessageBox::information(this, windowTitle(), QStringLiteral("只有已签发的试验记录才有报告。"));
    return;
  }
  const QString path = QFileDialog::getSaveFileName(
      this, QStringLiteral("打印报告"), Q(record->header.reportNumber) + ".pdf", "PDF (*.pdf)");
  // An empty path means that the file dialog was cancelled, which is no error.
  if (path.isEmpty()) return;
  QString error;
  if (!WriteRecordReport(*record, session_.Store(), path, &error))
    QMessageBox::warning(this, windowTitle(), error);
}

bool RecordListWindow::ExportCsv(const records::Record& record, const QString& path,
                                 QString* error) {
  // QSaveFile writes to a temporary file and puts it in place on commit(). If opening, writing or
  // committing fails, a file already at that path stays as it was. A short write counts as a
  // failure too.
  QSaveFile file(path);
  const std::string csv = records::SnapshotsCsv(record);
  if (file.open(QIODevice::WriteOnly) &&
      file.write(csv.data(), static_cast<qint64>(csv.size())) == static_cast<qint64>(csv.size()) &&
      file.commit())
    return true;
  *error =
      QStringLiteral("无法写入 %1：%2").arg(QDir::toNativeSeparators(path), file.errorString());
  return false;
}

void RecordListWindow::ExportSelected() {
  const auto record = Selected();
  if (!record) return;
  // A record not yet issued is named by its serial number instead of a report number.
  const QString name =
      Q(record->header.Issued() ? record->header.reportNumber : record->header.serial);
  const QString path =
      QFileDialog::getSaveFileName(this, QStringLiteral("导出快照"), name + ".csv", "CSV (*.csv)");
  if (path.isEmpty()) return;
  QString error;
  if (!ExportCsv(*record, path, &error)) QMessageBox::warning(this, windowTitle(), error);
}
