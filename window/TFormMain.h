// The bench's main window: the command bar, the three columns of readings and
// the operator log. It shows what the bench logic (Acquisition) hands it and
// forwards the operator's clicks and the refresh timer's ticks to it.
#pragma once

#include <QWidget>
#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "acquisition/Acquisition.h"
#include "display/Freshness.h"
#include "display/ReadingEvents.h"
#include "display/Readings.h"
#include "window/FreshnessLook.h"
#include "window/MainLayout.h"
#include "window/MemoBox.h"

class FitMode;
class QAction;
class QComboBox;
class QLabel;
class QPushButton;
class QTimer;

class TFormMain : public QWidget, public AcquisitionView {
  Q_OBJECT

 public:
  using ErrorSink = std::function<void(const QString& text)>;

  explicit TFormMain(BuildKind kind, QWidget* parent = nullptr);
  ~TFormMain() override;

  BuildKind Kind() const { return kind_; }

  // Routes the buttons and the refresh timer to the logic, and starts
  // watching the figures' age on `clock` (the logic's).
  void Attach(Acquisition& acq, Clock& clock);

  // The one freshness model every output follows; its states are those of
  // the latest check.
  const FreshnessModel& Freshness() const { return freshness_; }
  const FreshnessLook& Look() const { return *look_; }
  // Brings the model up to the clock and the port, tells the observers and
  // the log of every change and shows the ages. Run by its own timer, which
  // keeps firing inside dialogs and message boxes, and by every verdict.
  void CheckFreshness();
  QTimer* FreshnessTimer() const { return freshnessTimer_; }
  // How old the instrument's last accepted reply is now; nothing before the first.
  std::optional<std::chrono::milliseconds> FreshnessAge(Instrument i) const {
    return freshness_.AgeAt(i, clock_->Now());
  }
  // The time on the model's clock, for outputs that ask the model at a
  // moment of their own (a snapshot of the readings).
  Clock::TimePoint FreshnessNow() const { return clock_->Now(); }
  // How often the age is looked at: figures turn grey within this of
  // passing the limit, whatever holds the window.
  static constexpr int kFreshnessCheckMs = 250;

  // Observers of the figures: each accepted reply as shown, failed
  // transactions, the port closing. Not owned; they must outlive the window
  // or be removed first.
  void AddReadingObserver(ReadingObserver* observer);
  void RemoveReadingObserver(ReadingObserver* observer);

  // Fit mode (off unless the operator turns it on): the whole panel scaled
  // to the window, keeping its proportions, centred. 适应窗口 in the context
  // menu switches it; F11 shows the window full screen in fit mode and back.
  void SetFitMode(bool on);
  bool FitModeOn() const;
  double FitFactor() const;
  QAction* FitAction() const { return fitAction_; }
  QAction* FullScreenAction() const { return fullScreenAction_; }
  void SetFullScreen(bool on);

  // Where port errors go; a message box unless replaced (tests capture them).
  void SetErrorSink(ErrorSink sink);

  // Controls the build bindings and the tests address.
  QPushButton* btnOpenComPort() const { return c_.btnOpenComPort; }
  QPushButton* btnCloseComPort() const { return c_.btnCloseComPort; }
  QPushButton* btnRefresh() const { return c_.btnRefresh; }
  QPushButton* btnAuotRefresh() const { return c_.btnAuotRefresh; }
  QPushButton* btnComPortOption() const { return c_.btnComPortOption; }
  QComboBox* ComBox_Port() const { return c_.ComBox_Port; }          // RM4620, else null
  QComboBox* ComBox_BaudRate() const { return c_.ComBox_BaudRate; }  // RM4620, else null
  QComboBox* nrDeviceBox() const { return c_.nrDeviceBox; }          // RM4620U, else null
  QTimer* Timer() const { return timer_; }                           // RM4620, else null
  QTimer* TimerAutoRefresh() const { return timerAutoRefresh_; }     // RM4620U, else null
  QTimer* TimerMonitor() const { return timerMonitor_; }             // RM4620U, else null
  QTimer* RefreshTimer() const;                                      // Timer or TimerAutoRefresh
  MemoBox* Memo() const { return c_.memo; }
  QLabel* ValueLabel(std::string_view name) const;  // one of the 52; null if unknown

  // AcquisitionView
  void ShowU3AC(const TRecord_3AC& r, uint16_t pt, uint16_t ct) override;
  void ShowI3AC(const TRecord_3AC& r, uint16_t pt, uint16_t ct) override;
  void Show1AC(const TRecord_1AC& r) override;
  void ShowUDC(const TRecord_UDC& r) override;
  void AppendLog(std::string_view text) override;
  void AppendLogCapped(std::string_view text) override;
  void SetRefreshTimerEnabled(bool enabled) override;
  bool IsRefreshTimerEnabled() const override;
  void SetAutoRefreshCaption(std::string_view caption) override;
  void SetConnectionButtons(bool openEnabled, bool closeEnabled) override;
  void SetMonitorTimerEnabled(bool enabled) override;
  void ProcessMessages() override;
  void ShowError(std::string_view text) override;
  void TransactionFailed(Transaction id) override;
  void PollCycleFinished() override;

 signals:
  void pollCycleFinished();

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  // Each Show call sets the same labels in the same order every time, so it
  // looks them up by name on its first call only.
  template <std::size_t N>
  void SetCaptions(const std::array<LabelText, N>& texts, std::array<QLabel*, N>& labels);
  void CreateTimers();
  void FreshnessChanged(Instrument i, ::Freshness before);
  template <std::size_t N>
  void NotifyShown(ShownReadings shown, const std::array<LabelText, N>& texts);

  void CreateViewActions();

  BuildKind kind_;
  MainLayout::Controls c_;
  std::unique_ptr<FitMode> fit_;
  QAction* fitAction_ = nullptr;
  QAction* fullScreenAction_ = nullptr;
  bool fitBeforeFullScreen_ = false;
  QRect normalGeometry_;
  QTimer* timer_ = nullptr;
  QTimer* timerAutoRefresh_ = nullptr;
  QTimer* timerMonitor_ = nullptr;
  QTimer* freshnessTimer_ = nullptr;
  ErrorSink errorSink_;
  FreshnessModel freshness_;
  std::unique_ptr<FreshnessLook> look_;
  std::array<bool, kInstrumentCount> everLive_{};
  // Until attached to its logic the window has no clock: ages stand still
  // and only verdicts and the port decide.
  class StillClock final : public Clock {
   public:
    TimePoint Now() const override { return {}; }
    void Sleep(std::chrono::milliseconds) override {}
  } stillClock_;
  Clock* clock_ = &stillClock_;
  bool portShownClosed_ = false;
  std::function<bool()> portOpen_ = [] { return true; };
  std::function<std::chrono::milliseconds()> longestCycle_ = [] {
    return std::chrono::milliseconds(0);
  };
  std::vector<ReadingObserver*> observers_;
  std::array<QLabel*, 22> u3acLabels_{};
  std::array<QLabel*, 22> i3acLabels_{};
  std::array<QLabel*, 7> ac1Labels_{};
  std::array<QLabel*, 1> udcLabels_{};
};
