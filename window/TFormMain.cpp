#include "window/TFormMain.h"

#include <QAction>
#include <QComboBox>
#include <QCoreApplication>
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>
#include <QResizeEvent>
#include <QScreen>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <string>

#include "display/OperatorLog.h"
#include "display/Readings.h"
#include "protocol/Timing.h"
#include "window/Controls.h"
#include "window/FitMode.h"
#include "window/Fonts.h"
#include "window/Keyboard.h"
#include "window/TopLevel.h"

namespace {

QString FromUtf8(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// Every reading is written with the decimal separator of the user's locale.
// Asking the system locale for it is a query through variants at every
// record; comparing locales is cheap, so the separator is asked again only
// when the default locale was changed.
std::string LocaleDecimalSeparator() {
  static QLocale asked;
  static std::string separator;
  if (const QLocale now; separator.empty() || now != asked) {
    asked = now;
    separator = asked.decimalPoint().toStdString();
  }
  return separator;
}

QTimer* MakeTimer(QObject* owner, const char* name, int interval) {
  auto* timer = new QTimer(owner);
  timer->setObjectName(name);
  timer->setInterval(interval);
  timer->setSingleShot(false);
  return timer;
}

}  // namespace

TFormMain::TFormMain(BuildKind kind, QWidget* parent) : QWidget(parent), kind_(kind) {
  Fonts::SetUp();
  setObjectName("FormMain");
  setWindowTitle("RM4620LB 高低压开关通电模拟台");
  setBackgroundRole(QPalette::Window);
  setAutoFillBackground(true);
  c_ = MainLayout::Build(*this, kind);
  resize(MainLayout::kClientWidth, MainLayout::kClientHeight);
  look_ = std::make_unique<FreshnessLook>(*this);
  Keyboard::SetUp(*this, c_);
  fit_ = std::make_unique<FitMode>(*this);
  CreateViewActions();
  CreateTimers();
}

// The window's own items of the context menu; F11 works without the menu.
void TFormMain::CreateViewActions() {
  fitAction_ = new QAction(QStringLiteral("适应窗口"), this);
  fitAction_->setObjectName("FitAction");
  fitAction_->setCheckable(true);
  connect(fitAction_, &QAction::toggled, this, [this](bool on) { SetFitMode(on); });
  fullScreenAction_ = new QAction(QStringLiteral("全屏"), this);
  fullScreenAction_->setObjectName("FullScreenAction");
  fullScreenAction_->setCheckable(true);
  fullScreenAction_->setShortcut(QKeySequence(Qt::Key_F11));
  connect(fullScreenAction_, &QAction::toggled, this, [this](bool on) { SetFullScreen(on); });
  addAction(fitAction_);
  addAction(fullScreenAction_);
}

void TFormMain::SetFitMode(bool on) {
  if (fit_->IsOn() == on) return;
  fit_->Set(on, size());
  if (!on) MainLayout::DockCommandBar(c_, width());
  fitAction_->setChecked(on);
}

bool TFormMain::FitModeOn() const {
  return fit_->IsOn();
}

double TFormMain::FitFactor() const {
  return fit_->Factor();
}

// Full screen is fit mode on the whole screen; back from it the window is in
// the mode it was in before.
void TFormMain::SetFullScreen(bool on) {
  if (on == isFullScreen()) return;
  // The geometry is set too: without a window manager nothing else would
  // size the window to the screen, or back.
  if (on) {
    fitBeforeFullScreen_ = FitModeOn();
    normalGeometry_ = geometry();
    SetFitMode(true);
    if (screen() != nullptr) setGeometry(screen()->geometry());
    showFullScreen();
  } else {
    showNormal();
    setGeometry(normalGeometry_);
    SetFitMode(fitBeforeFullScreen_);
  }
  fullScreenAction_->setChecked(on);
}

void TFormMain::CreateTimers() {
  if (kind_ == BuildKind::Serial) {
    timer_ = MakeTimer(this, "Timer", Timing::kRefreshInterval);
  } else {
    timerAutoRefresh_ = MakeTimer(this, "TimerAutoRefresh", Timing::kRefreshInterval);
    timerMonitor_ = MakeTimer(this, "TimerMonitor", Timing::kMonitorInterval);
  }
  freshnessTimer_ = MakeTimer(this, "FreshnessTimer", kFreshnessCheckMs);
  connect(freshnessTimer_, &QTimer::timeout, this, &TFormMain::CheckFreshness);
}

void TFormMain::Attach(Acquisition& acq, Clock& clock) {
  clock_ = &clock;
  portOpen_ = [&acq] { return acq.Link().IsOpen(); };
  longestCycle_ = [&acq] { return acq.LongestPollCycle(); };
  freshnessTimer_->start();
  connect(c_.btnRefresh, &QPushButton::clicked, this, [&acq] { acq.btnRefreshClick(); });
  connect(c_.btnAuotRefresh, &QPushButton::clicked, this, [&acq] { acq.btnAuotRefreshClick(); });
  connect(c_.btnOpenComPort, &QPushButton::clicked, this, [&acq] { acq.btnOpenComPortClick(); });
  connect(c_.btnCloseComPort, &QPushButton::clicked, this, [&acq] { acq.btnCloseComPortClick(); });
  // The settings dialog runs from the event loop: a click that comes while a
  // poll cycle hands the window its events would otherwise hold that cycle,
  // and refreshing with it, for as long as the dialog is open.
  connect(c_.btnComPortOption, &QPushButton::clicked, this,
          [this, &acq] { TopLevel::Run(this, [&acq] { acq.btnComPortOptionClick(); }); });
  connect(RefreshTimer(), &QTimer::timeout, this, [&acq] { acq.RefreshTimerTick(); });
}

void TFormMain::SetErrorSink(ErrorSink sink) {
  errorSink_ = std::move(sink);
}

QTimer* TFormMain::RefreshTimer() const {
  return kind_ == BuildKind::Serial ? timer_ : timerAutoRefresh_;
}

QLabel* TFormMain::ValueLabel(std::string_view name) const {
  const auto found = c_.valueLabels.find(name);
  return found == c_.valueLabels.end() ? nullptr : found->second;
}

template <std::size_t N>
void TFormMain::SetCaptions(const std::array<LabelText, N>& texts, std::array<QLabel*, N>& labels) {
  if (labels.front() == nullptr) {
    for (std::size_t i = 0; i < N; ++i) labels[i] = ValueLabel(texts[i].label);
  }
  for (std::size_t i = 0; i < N; ++i) {
    if (labels[i] != nullptr) labels[i]->setText(FromUtf8(texts[i].text));
  }
}

// Observers that are the window's children (the recorder) go while the
// window is whole: they take themselves off its list as they go.
TFormMain::~TFormMain() {
  const QObjectList kids = children();  // deleting a child changes the list
  for (QObject* child : kids) {
    if (dynamic_cast<ReadingObserver*>(child) != nullptr) delete child;
  }
  observers_.clear();
}

void TFormMain::AddReadingObserver(ReadingObserver* observer) {
  if (observer != nullptr) observers_.push_back(observer);
}

void TFormMain::RemoveReadingObserver(ReadingObserver* observer) {
  std::erase(observers_, observer);
}

void TFormMain::CheckFreshness() {
  const Clock::TimePoint now = clock_->Now();
  freshness_.SetLimit(FreshnessLimit(longestCycle_()));
  // A lost device leaves the link open but the window showing it closed.
  freshness_.SetPortOpen(portOpen_() && !portShownClosed_);
  std::array<::Freshness, kInstrumentCount> before{};
  for (std::size_t n = 0; n < kInstrumentCount; ++n)
    before[n] = freshness_.State(static_cast<Instrument>(n));
  const FreshnessModel::Changes changed = freshness_.Update(now);
  for (std::size_t n = 0; n < kInstrumentCount; ++n) {
    const auto i = static_cast<Instrument>(n);
    if (changed[n]) FreshnessChanged(i, before[n]);
    look_->Show(i, freshness_.State(i), freshness_.Line(i), freshness_.AgeAt(i, now));
  }
}

// One log line per change between live and stale; the first reading has
// its "…已更新" line already. The observers hear of every new cause too.
void TFormMain::FreshnessChanged(Instrument i, ::Freshness before) {
  const ::Freshness state = freshness_.State(i);
  const std::string_view name = LogText::InstrumentName(static_cast<std::size_t>(i));
  if (state != before && state == ::Freshness::Stale) {
    ::AppendLogCapped(*c_.memo, LogText::InstrumentStale(name));
  } else if (state != before && state == ::Freshness::Live &&
             everLive_[static_cast<std::size_t>(i)]) {
    ::AppendLogCapped(*c_.memo, LogText::InstrumentLiveAgain(name));
  }
  if (state == ::Freshness::Live) everLive_[static_cast<std::size_t>(i)] = true;
  const auto time = std::chrono::system_clock::now();
  const StaleCause cause = freshness_.Cause(i);
  for (ReadingObserver* observer : observers_) observer->FreshnessChanged(i, state, cause, time);
}

template <std::size_t N>
void TFormMain::NotifyShown(ShownReadings shown, const std::array<LabelText, N>& texts) {
  freshness_.Accepted(shown.instrument, clock_->Now());
  CheckFreshness();
  if (observers_.empty()) return;
  shown.time = std::chrono::system_clock::now();
  shown.captions = texts;
  for (ReadingObserver* observer : observers_) observer->ReadingsShown(shown);
}

void TFormMain::ShowU3AC(const TRecord_3AC& r, uint16_t pt, uint16_t ct) {
  const auto texts =
      ThreePhaseReadings(r, pt, ct, ThreePhaseColumn::VoltageOutput, LocaleDecimalSeparator());
  SetCaptions(texts, u3acLabels_);
  NotifyShown({.instrument = Instrument::U3AC, .threePhase = &r, .pt = pt, .ct = ct}, texts);
}

void TFormMain::ShowI3AC(const TRecord_3AC& r, uint16_t pt, uint16_t ct) {
  const auto texts =
      ThreePhaseReadings(r, pt, ct, ThreePhaseColumn::CurrentOutput, LocaleDecimalSeparator());
  SetCaptions(texts, i3acLabels_);
  NotifyShown({.instrument = Instrument::I3AC, .threePhase = &r, .pt = pt, .ct = ct}, texts);
}

void TFormMain::Show1AC(const TRecord_1AC& r) {
  const auto texts = SinglePhaseReadings(r, LocaleDecimalSeparator());
  SetCaptions(texts, ac1Labels_);
  NotifyShown({.instrument = Instrument::OneAC, .singlePhase = &r}, texts);
}

void TFormMain::ShowUDC(const TRecord_UDC& r) {
  const std::array<LabelText, 1> texts{DCReading(r, LocaleDecimalSeparator())};
  SetCaptions(texts, udcLabels_);
  NotifyShown({.instrument = Instrument::UDC, .dc = &r}, texts);
}

void TFormMain::TransactionFailed(Transaction id) {
  Instrument instrument{};
  if (!InstrumentOf(id, instrument)) return;
  freshness_.Failed(instrument);
  CheckFreshness();
  for (ReadingObserver* observer : observers_) observer->TransactionFailed(instrument);
}

void TFormMain::AppendLog(std::string_view text) {
  ::AppendLog(*c_.memo, text);
}

void TFormMain::AppendLogCapped(std::string_view text) {
  ::AppendLogCapped(*c_.memo, text);
}

void TFormMain::SetRefreshTimerEnabled(bool enabled) {
  QTimer* timer = RefreshTimer();
  if (!enabled) {
    timer->stop();
  } else if (!timer->isActive()) {
    timer->start();  // enabling a running timer does not restart its interval
  }
}

bool TFormMain::IsRefreshTimerEnabled() const {
  return RefreshTimer()->isActive();
}

void TFormMain::SetAutoRefreshCaption(std::string_view caption) {
  c_.btnAuotRefresh->setText(FromUtf8(caption));
}

// The buttons show the port closed exactly when it has closed, by the
// operator's click or by losing its device.
void TFormMain::SetConnectionButtons(bool openEnabled, bool closeEnabled) {
  c_.btnOpenComPort->setEnabled(openEnabled);
  c_.btnCloseComPort->setEnabled(closeEnabled);
  portShownClosed_ = openEnabled && !closeEnabled;
  if (portShownClosed_) {
    CheckFreshness();
    for (ReadingObserver* observer : observers_) observer->PortClosed();
  }
}

void TFormMain::SetMonitorTimerEnabled(bool enabled) {
  if (timerMonitor_ == nullptr) return;
  if (!enabled) {
    timerMonitor_->stop();
  } else if (!timerMonitor_->isActive()) {
    timerMonitor_->start();
  }
}

void TFormMain::ProcessMessages() {
  const TopLevel::MessagePass pass;
  QCoreApplication::processEvents();
}

void TFormMain::ShowError(std::string_view text) {
  const QString message = FromUtf8(text);
  if (errorSink_) {
    errorSink_(message);
    return;
  }
  QMessageBox::critical(this, FromUtf8(TraitsFor(kind_).programName), message);
}

void TFormMain::PollCycleFinished() {
  emit pollCycleFinished();
}

void TFormMain::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  if (fit_ != nullptr && fit_->IsOn()) {
    fit_->Resize(event->size());
  } else {
    MainLayout::DockCommandBar(c_, event->size().width());
  }
}
