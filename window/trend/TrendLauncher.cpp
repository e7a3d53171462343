/*
 * Opens trend windows from the main form: by double click on a figure or group box, from the
 * context menu, or from a recording file. The constructor marks each clickable widget with its
 * instrument and columns and installs this object as its event filter, which reads the marks back
 * and calls OpenLive. Windows made there and those the opener announces all pass through Show,
 * which tracks them in guarded pointers. Live windows draw on the history held here, so the
 * destructor deletes them before the members go.
 */
#include "window/trend/TrendLauncher.h"

#include <QEvent>
#include <QFileDialog>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <algorithm>

#include "display/Readings.h"
#include "window/FreshnessLook.h"
#include "window/TFormMain.h"
#include "window/TopLevel.h"

namespace {

// Dynamic properties keep the target on the widget itself, so one event filter can serve every
// marked label and box.
const char* const kInstrumentProperty = "trendInstrument";
const char* const kColumnsProperty = "trendColumns";
// What a live window was opened for: its instrument and ticked columns.
const char* const kOpenedForProperty = "trendOpenedFor";

// The columns are sorted in a copy, so the order of selection does not matter: columns {2, 0} of
// an instrument with value 1 give "1,0,2".
QString OpenedFor(Instrument instrument, std::vector<std::size_t> columns) {
  std::sort(columns.begin(), columns.end());
  QString key = QString::number(static_cast<int>(instrument));
  for (std::size_t c : columns) key += ',' + QString::number(c);
  return key;
}

// Each column's group box and the large figures it opens.
struct BoxTrend {
  const char* box;
  Instrument instrument;
  std::vector<const char*> labels;
};

// Boxes are found by object name and labels through FindColumn; a name that matches nothing is
// passed over. The order here is also that of the menu.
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
  // Stored as qulonglong because eventFilter reads the list back with toULongLong().
  for (std::size_t c : columns) list << QVariant::fromValue(static_cast<qulonglong>(c));
  target->setProperty(kInstrumentProperty, static_cast<int>(instrument));
  target->setProperty(kColumnsProperty, list);
}

}  // namespace

TrendLauncher::TrendLauncher(TFormMain& form, std::size_t capacity)
    : form_(form), history_(capacity), recorder_(history_) {
  // The form is given a plain pointer, so the destructor must take the observer back.
  form_.AddReadingObserver(&recorder_);
  connect(&opener_, &RecordingOpener::windowMade, this, &TrendLauncher::Show);
  connect(&opener_, &RecordingOpener::recordingRead, this,
          [this](const QString& path, TrendWindow* window) { emit recordingRead(path, window); });
  const QString tip = QStringLiteral("双击查看趋势");
  for (std::string_view name : ValueLabelNames()) {
    QLabel* label = form_.ValueLabel(name);
    Instrument instrument{};
    std::size_t column = 0;
    // A figure without a label on the form, or without a history column, gets neither the tip nor
    // the filter.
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
      // The instrument found is dropped and the box's own is used, so the labels of a box must all
      // belong to its instrument; otherwise the column numbers would be applied to the wrong one.
      Instrument instrument{};
      std::size_t column = 0;
      if (history::FindColumn(label, instrument, column)) columns.push_back(column);
    }
    MarkForTrend(widget, box.instrument, columns);
    widget->installEventFilter(this);
  }
  // With this policy a right click emits customContextMenuRequested instead of going to the form's
  // contextMenuEvent().
  form_.setContextMenuPolicy(Qt::CustomContextMenu);
  // The menu and the dialogs it leads to run from the event loop, never
  // inside a poll cycle's message pass, so refreshing goes on meanwhile.
  connect(&form_, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& at) { TopLevel::Run(this, [this, at] { ShowMenu(at); }); });
  form_.installEventFilter(this);
}

TrendLauncher::~TrendLauncher() {
  // The observer goes first, so that no reading reaches the recorder during the teardown.
  form_.RemoveReadingObserver(&recorder_);
  for (const QPointer<TrendWindow>& window : windows_) delete window.data();
}

// Gives a fresh list of the windows still alive, so a change to windows_ while a caller walks it
// does no harm.
std::vector<TrendWindow*> TrendLauncher::Windows() const {
  std::vector<TrendWindow*> out;
  for (const QPointer<TrendWindow>& window : windows_)
    if (window) out.push_back(window.data());
  return out;
}

TrendWindow* TrendLauncher::Show(TrendWindow* window) {
  // Entries of deleted windows are dropped here, which keeps the list from growing with each
  // window ever opened.
  std::erase_if(windows_, [](const QPointer<TrendWindow>& w) { return w.isNull(); });
  windows_.emplace_back(window);
  connect(window, &TrendWindow::openRecordingRequested, this,
          [this, window](const QString& path) { OpenRecording(path, window); });
  window->show();
  return window;
}

TrendWindow* TrendLauncher::OpenLive(Instrument instrument,
                                     const std::vector<std::size_t>& selected) {
  const QString key = OpenedFor(instrument, selected);
  // The key tells what a window was opened with, not what is ticked in it now. Recording windows
  // lack the property and yield an empty string, which never matches, as a key starts with a
  // number.
  for (TrendWindow* open : Windows()) {
    // A closed window may wait for its deletion: it does not count.
    if (!open->isVisible() || open->property(kOpenedForProperty).toString() != key) continue;
    // A minimized window still counts as visible in Qt, and raise() alone would not restore it.
    if (open->isMinimized()) open->showNormal();
    open->raise();
    open->activateWindow();
    return open;
  }
  auto* window = new TrendWindow(std::make_unique<LiveSource>(history_, instrument), selected);
  window->setProperty(kOpenedForProperty, key);
  return Show(window);
}

// The window does not come through the return value: the opener's windowMade signal hands it to
// Show.
RecordingLoad* TrendLauncher::OpenRecording(const QString& path, QWidget* parent) {
  return opener_.Open(path, parent);
}

bool TrendLauncher::eventFilter(QObject* watched, QEvent* event) {
  if (watched == &form_) {
    // Trend windows are top-level windows of their own; they go with the main one.
    if (event->type() == QEvent::Close) {
      for (TrendWindow* window : Windows()) window->close();
    }
    // The close is only observed; returning false lets the form handle it as usual.
    return false;
  }
  if (event->type() != QEvent::MouseButtonDblClick) return false;
  if (static_cast<QMouseEvent*>(event)->button() != Qt::LeftButton) return false;
  const QVariant instrument = watched->property(kInstrumentProperty);
  // A widget without the mark has an invalid property, and its double click passes on untouched.
  if (!instrument.isValid()) return false;
  std::vector<std::size_t> columns;
  for (const QVariant& c : watched->property(kColumnsProperty).toList())
    columns.push_back(static_cast<std::size_t>(c.toULongLong()));
  OpenLive(static_cast<Instrument>(instrument.toInt()), columns);
  // Consuming the event keeps a double click on a figure from travelling up to its group box,
  // which would open a second window with all the box's columns.
  return true;
}

// An instrument that is not live says so with the window's state line, so
// that no one takes its trend for what the bench does now.
QString TrendLauncher::MenuText(Instrument instrument) const {
  QString text = QStringLiteral("趋势：") + InstrumentTitle(instrument);
  const StateLine line = form_.Freshness().Line(instrument);
  // Three outcomes: the bare title when there is no state line, the state's words alone when the
  // instrument was never read, and the words marked as outdated otherwise.
  if (line == StateLine::None) return text;
  const QString words = StateLineText(line, form_.FreshnessAge(instrument));
  if (line == StateLine::NeverRead) return text + QStringLiteral("（%1）").arg(words);
  return text + QStringLiteral("（已过时，%1）").arg(words);
}

std::unique_ptr<QMenu> TrendLauncher::BuildMenu() {
  auto menu = std::make_unique<QMenu>(&form_);
  menu->setFont(form_.font());
  for (const BoxTrend& box : BoxTrends()) {
    const Instrument instrument = box.instrument;
    std::vector<std::size_t> columns;
    for (const char* label : box.labels) {
      Instrument found{};
      std::size_t column = 0;
      if (history::FindColumn(label, found, column)) columns.push_back(column);
    }
    // The columns are captured by value, since the action fires after this loop's variables are
    // gone.
    menu->addAction(MenuText(instrument), this,
                    [this, instrument, columns] { OpenLive(instrument, columns); });
  }
  menu->addSeparator();
  menu->addAction(QStringLiteral("打开记录文件…"), this,
                  [this] { TopLevel::Run(this, [this] { AskOpenRecording(&form_); }); });
  // The window's other items (the line diagnostics) follow.
  if (!form_.actions().isEmpty()) {
    menu->addSeparator();
    // addActions() does not take ownership, so the form's actions outlive this short-lived menu.
    menu->addActions(form_.actions());
  }
  return menu;
}

void TrendLauncher::ShowMenu(const QPoint& at) {
  // exec() returns only when the menu has closed, and the temporary owner lives to the end of this
  // statement, so the menu is deleted after use.
  BuildMenu()->exec(form_.mapToGlobal(at));
}

void TrendLauncher::AskOpenRecording(QWidget* parent) {
  const QString path = QFileDialog::getOpenFileName(parent, QStringLiteral("打开记录文件"), {},
                                                    "CSV (*.csv);;* (*)");
  // An empty path means the dialog was cancelled.
  if (!path.isEmpty()) OpenRecording(path, parent);
}
