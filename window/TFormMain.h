// The bench's main window: the command bar, the three columns of readings and
// the operator log. It shows what the bench logic (Acquisition) hands it and
// forwards the operator's clicks and the refresh timer's ticks to it.
#pragma once

#include <QWidget>
#include <array>
#include <functional>
#include <string_view>
#include <vector>

#include "acquisition/Acquisition.h"
#include "display/ReadingEvents.h"
#include "display/Readings.h"
#include "window/MainLayout.h"

class QComboBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QTimer;

class TFormMain : public QWidget, public AcquisitionView {
  Q_OBJECT

 public:
  using ErrorSink = std::function<void(const QString& text)>;

  explicit TFormMain(BuildKind kind, QWidget* parent = nullptr);
  ~TFormMain() override;

  BuildKind Kind() const { return kind_; }

  // Routes the buttons and the refresh timer to the logic.
  void Attach(Acquisition& acq);

  // Observers of the figures: each accepted reply as shown, failed
  // transactions, the port closing. Not owned; they must outlive the window
  // or be removed first.
  void AddReadingObserver(ReadingObserver* observer);
  void RemoveReadingObserver(ReadingObserver* observer);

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
  QPlainTextEdit* Memo() const;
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
  template <std::size_t N>
  void NotifyShown(ShownReadings shown, const std::array<LabelText, N>& texts);

  BuildKind kind_;
  MainLayout::Controls c_;
  QTimer* timer_ = nullptr;
  QTimer* timerAutoRefresh_ = nullptr;
  QTimer* timerMonitor_ = nullptr;
  ErrorSink errorSink_;
  std::vector<ReadingObserver*> observers_;
  std::array<QLabel*, 22> u3acLabels_{};
  std::array<QLabel*, 22> i3acLabels_{};
  std::array<QLabel*, 7> ac1Labels_{};
  std::array<QLabel*, 1> udcLabels_{};
};
