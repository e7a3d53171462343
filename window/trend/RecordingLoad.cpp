#include "window/trend/RecordingLoad.h"

#include <exception>
#include <utility>

RecordingLoad::RecordingLoad(QString path, QObject* parent)
    : QObject(parent), path_(std::move(path)) {
  reader_ = std::thread([this] { Read(); });
}

RecordingLoad::~RecordingLoad() {
  Cancel();
  if (reader_.joinable()) reader_.join();
}

void RecordingLoad::Read() {
  history::ReadControl control;
  control.progress = [this](uint64_t done, uint64_t total) {
    done_.store(done, std::memory_order_relaxed);
    total_.store(total, std::memory_order_relaxed);
    return !cancel_.load();
  };
  try {
    result_ = history::ReadRecordingFile(path_.toStdString(), control);
  } catch (const std::exception& e) {
    // Nothing may leave a thread: it would end the program.
    result_ = {{},
               QStringLiteral("无法读取 %1：%2")
                   .arg(path_, QString::fromLocal8Bit(e.what()))
                   .toStdString()};
  }
  // Runs on the window's thread; dropped if the load is destroyed first.
  QMetaObject::invokeMethod(this, &RecordingLoad::Finish, Qt::QueuedConnection);
}

void RecordingLoad::Finish() {
  reader_.join();
  emit finished();
}
