// Reads a recording on a thread of its own, so that the window and the poll
// cycle go on while a large file is read. Its owner on the window's thread
// follows the bytes read and hears `finished` once the result is there; a
// load destroyed before then is cancelled and waited for.
#pragma once

#include <QObject>
#include <QString>
#include <atomic>
#include <cstdint>
#include <thread>

#include "display/history/RecordingReader.h"

class RecordingLoad : public QObject {
  Q_OBJECT

 public:
  explicit RecordingLoad(QString path, QObject* parent = nullptr);
  ~RecordingLoad() override;

  const QString& Path() const { return path_; }
  // Bytes read so far and the file's size (0 until known).
  uint64_t Done() const { return done_.load(std::memory_order_relaxed); }
  uint64_t Total() const { return total_.load(std::memory_order_relaxed); }
  // The read stops at its next chunk and ends as cancelled.
  void Cancel() { cancel_.store(true); }
  // The outcome, once `finished` has been emitted.
  history::ReadResult TakeResult() { return std::move(result_); }

 signals:
  void finished();

 private:
  void Read();
  void Finish();

  QString path_;
  std::atomic<bool> cancel_{false};
  std::atomic<uint64_t> done_{0};
  std::atomic<uint64_t> total_{0};
  // Written by the reading thread before it posts Finish, read only after.
  history::ReadResult result_;
  std::thread reader_;
};
