#include "window/trend/TrendLauncher.h"

#include <QEvent>
#include <QFileDialog>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QProgressDialog>
#include <QTimer>

#include "display/Readings.h"
#include "window/TFormMain.h"
#include "window/TopLevel.h"

namespace {

const char* const kInstrumentProperty = "trendInstrument";
const char* const kColumnsProperty = "trendColumns";
// A read that looks like taking longer than this shows its progress.
constexpr int kProgressAfterMs = 500;
constexpr int kProgressTickMs = 100;

// Each column's group box and the large figures it opens.
struct BoxTrend {
  const char* box;
  Instrument instrument;
  std::vector<const char*> labels;
};

const std::vector<BoxTrend>& BoxTrends() {
  static const std::vector<BoxTrend> kBoxes{
      {"GroupBox_3U", Instrument::U3AC, {"lbl_U_UAB", "lbl_U_UCA", "lbl_U_UBC"}},
      {"GroupBox_3I", Instrument::I3AC, {"lbl_I_Ia", "lbl_I_Ib", "lbl_I_Ic"}},
      {"GroupBox_1", Instrument::OneAC, {"lbl_U", "lbl_I", "lbl_PF"}},
      {"GroupBox4", Instrument::UDC, {"lbl_UDC"}}};
  return kBoxes;
}

void MarkForTrend(QObject* target, Instrument instrument, const std::vector<std::size_t>& columns) {
  QVariantList list;
  for (std::size_t c : columns) list << QVariant::fromValue(static_cast<qulonglong>(c));
  target->setProperty(kInstrumentProperty, static_cast<int>(instrument));
  target->setProperty(kColumnsProperty, list);
}

}  // namespace

TrendLauncher::TrendLauncher(TFormMain& form, std::size_t capacity)
    : form_(form),
      history_(capacity),
      recorder_(history_),
      refuse_([](QWidget* parent, const QString& error) {
        QMessageBox::warning(parent, QStringLiteral("打开记录文件"), error);
      }) {
  form_.AddReadingObserver(&recorder_);
  const QString tip = QStringLiteral("双击查看趋势");
  for (std::string_view name : ValueLabelNames()) {
    QLabel* label = form_.ValueLabel(name);
    Instrument instrument{};
    std::size_t column = 0;
    if (label == nullptr || !history::FindColumn(name, instrument, column)) continue;
    MarkForTrend(label, instrument, {column});
    label->setToolTip(tip);
    label->installEventFilter(this);
  }
  for (const BoxTrend& box : BoxTrends()) {
    auto* widget = form_.findChild<QGroupBox*>(box.box);
    if (widget == nullptr) continue;
    std::vector<std::size_t> columns;
    for (const char* label : box.labels) {
      Instrument instrument{};
      std::size_t column = 0;
      if (history::FindColumn(label, instrument, column)) columns.push_back(column);
    }
    MarkForTrend(widget, box.instrument, columns);
    widget->installEventFilter(this);
  }
  form_.setContextMenuPolicy(Qt::CustomContextMenu);
  // The menu and the dialogs it leads to run from the event loop, never
  // inside a poll cycle's message pass, so refreshing goes on meanwhile.
  connect(&form_, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& at) { TopLevel::Run(this, [this, at] { ShowMenu(at); }); });
  form_.installEventFilter(this);
}

TrendLauncher::~TrendLauncher() {
  form_.RemoveReadingObserver(&recorder_);
  for (const QPointer<TrendWindow>& window : windows_) delete window.data();
}

std::vector<TrendWindow*> TrendLauncher::Windows() const {
  std::vector<TrendWindow*> out;
  for (const QPointer<TrendWindow>& window : windows_)
    if (window) out.push_back(window.data());
  return out;
}

TrendWindow* TrendLauncher::Show(TrendWindow* window) {
  std::erase_if(windows_, [](const QPointer<TrendWindow>& w) { return w.isNull(); });
  windows_.emplace_back(window);
  connect(window, &TrendWindow::openRecordingRequested, this,
          [this, window](const QString& path) { OpenRecording(path, window); });
  window->show();
  return window;
}

TrendWindow* TrendLauncher::OpenLive(Instrument instrument,
                                     const std::vector<std::size_t>& selected) {
  return Show(new TrendWindow(std::make_unique<LiveSource>(history_, instrument), selected));
}

RecordingLoad* TrendLauncher::OpenRecording(const QString& path, QWidget* parent) {
  auto* load = new RecordingLoad(path, this);
  const QPointer<QWidget> asker = parent;
  connect(load, &RecordingLoad::finished, this, [this, load, asker] { LoadFinished(load, asker); });
  FollowProgress(load, parent);
  return load;
}

// A dialog with the share read and a cancel button, shown only when the read
// looks like taking a while; it goes with the load.
void TrendLauncher::FollowProgress(RecordingLoad* load, QWidget* parent) {
  auto* dialog = new QProgressDialog(QStringLiteral("正在读取 ") + load->Path(),
                                     QStringLiteral("取消"), 0, 1000, parent);
  dialog->setWindowTitle(QStringLiteral("打开记录文件"));
  dialog->setWindowModality(Qt::NonModal);
  dialog->setMinimumDuration(kProgressAfterMs);
  dialog->setAutoClose(false);
  dialog->setAutoReset(false);
  dialog->setValue(0);
  connect(dialog, &QProgressDialog::canceled, load, &RecordingLoad::Cancel);
  connect(load, &QObject::destroyed, dialog, &QObject::deleteLater);
  auto* tick = new QTimer(dialog);
  // The load is the context: a tick that comes between the load's end and
  // the dialog's deferred deletion finds no connection left.
  connect(tick, &QTimer::timeout, load, [dialog, load] {
    const uint64_t total = load->Total();
    if (total > 0) dialog->setValue(static_cast<int>(load->Done() * 1000 / total));
  });
  tick->start(kProgressTickMs);
}

void TrendLauncher::LoadFinished(RecordingLoad* load, QWidget* parent) {
  history::ReadResult result = load->TakeResult();
  const QString path = load->Path();
  load->deleteLater();
  TrendWindow* window = nullptr;
  if (result.recording) {
    const std::vector<std::size_t> first{0};
    window = Show(new TrendWindow(
        std::make_unique<RecordingSource>(path, std::move(*result.recording)), first));
  } else if (!result.cancelled) {
    refuse_(parent, QString::fromStdString(result.error));
  }
  emit recordingRead(path, window);
}

bool TrendLauncher::eventFilter(QObject* watched, QEvent* event) {
  if (watched == &form_) {
    // Trend windows are top-level windows of their own; they go with the main one.
    if (event->type() == QEvent::Close) {
      for (TrendWindow* window : Windows()) window->close();
    }
    return false;
  }
  if (event->type() != QEvent::MouseButtonDblClick) return false;
  if (static_cast<QMouseEvent*>(event)->button() != Qt::LeftButton) return false;
  const QVariant instrument = watched->property(kInstrumentProperty);
  if (!instrument.isValid()) return false;
  std::vector<std::size_t> columns;
  for (const QVariant& c : watched->property(kColumnsProperty).toList())
    columns.push_back(static_cast<std::size_t>(c.toULongLong()));
  OpenLive(static_cast<Instrument>(instrument.toInt()), columns);
  return true;
}

void TrendLauncher::ShowMenu(const QPoint& at) {
  QMenu menu(&form_);
  for (const BoxTrend& box : BoxTrends()) {
    const Instrument instrument = box.instrument;
    std::vector<std::size_t> columns;
    for (const char* label : box.labels) {
      Instrument found{};
      std::size_t column = 0;
      if (history::FindColumn(label, found, column)) columns.push_back(column);
    }
    menu.addAction(QStringLiteral("趋势：") + InstrumentTitle(instrument), this,
                   [this, instrument, columns] { OpenLive(instrument, columns); });
  }
  menu.addSeparator();
  menu.addAction(QStringLiteral("打开记录文件…"), this,
                 [this] { TopLevel::Run(this, [this] { AskOpenRecording(&form_); }); });
  // The window's other items (the line diagnostics) follow.
  if (!form_.actions().isEmpty()) {
    menu.addSeparator();
    menu.addActions(form_.actions());
  }
  menu.exec(form_.mapToGlobal(at));
}

void TrendLauncher::AskOpenRecording(QWidget* parent) {
  const QString path = QFileDialog::getOpenFileName(parent, QStringLiteral("打开记录文件"), {},
                                                    "CSV (*.csv);;* (*)");
  if (!path.isEmpty()) OpenRecording(path, parent);
}
