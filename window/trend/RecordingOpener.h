// Opens recordings in trend windows, for the main window's menu and for a
// review at a desk alike: the file is read on a thread of its own
// (RecordingLoad), with a progress dialog that can cancel when it takes a
// while. A file that cannot be used goes to the refusal sink (a message box
// over the asking window unless set otherwise); a cancelled read ends
// silently. Whoever owns the opener shows the windows it makes.
#pragma once

#include <QObject>
#include <QString>
#include <functional>

#include "window/trend/RecordingLoad.h"

class QWidget;
class TrendWindow;

class RecordingOpener : public QObject {
  Q_OBJECT

 public:
  explicit RecordingOpener(QObject* parent = nullptr);

  // Starts reading; the load belongs to the opener and is gone after
  // `recordingRead`.
  RecordingLoad* Open(const QString& path, QWidget* parent = nullptr);

  using RefusalSink = std::function<void(QWidget* parent, const QString& error)>;
  void SetRefusalSink(RefusalSink sink) { refuse_ = std::move(sink); }
  // The message box over the asking window.
  static void DefaultRefusal(QWidget* parent, const QString& error);

 signals:
  // A new window of a recording read, not shown yet.
  void windowMade(TrendWindow* window);
  // A read has ended: `window` is the new window, or null when the file was
  // refused or the read cancelled.
  void recordingRead(const QString& path, TrendWindow* window, bool cancelled);

 private:
  void FollowProgress(RecordingLoad* load, QWidget* parent);
  void LoadFinished(RecordingLoad* load, QWidget* parent);

  RefusalSink refuse_;
};
