#include "window/trend/RecordingOpener.h"

#include <QMessageBox>
#include <QPointer>
#include <QProgressDialog>
#include <QTimer>

#include "window/trend/TrendWindow.h"

namespace {

// A read that looks like taking longer than this shows its progress.
constexpr int kProgressAfterMs = 500;
constexpr int kProgressTickMs = 100;

}  // namespace

RecordingOpener::RecordingOpener(QObject* parent) : QObject(parent), refuse_(&DefaultRefusal) {}

void RecordingOpener::DefaultRefusal(QWidget* parent, const QString& error) {
  QMessageBox::warning(parent, QStringLiteral("打开记录文件"), error);
}

RecordingLoad* RecordingOpener::Open(const QString& path, QWidget* parent) {
  auto* load = new RecordingLoad(path, this);
  const QPointer<QWidget> asker = parent;
  connect(load, &RecordingLoad::finished, this, [this, load, asker] { LoadFinished(load, asker); });
  FollowProgress(load, parent);
  return load;
}

// A dialog with the share read and a cancel button, shown only when the read
// looks like taking a while; it goes with the load.
void RecordingOpener::FollowProgress(RecordingLoad* load, QWidget* parent) {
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

void RecordingOpener::LoadFinished(RecordingLoad* load, QWidget* parent) {
  history::ReadResult result = load->TakeResult();
  const QString path = load->Path();
  load->deleteLater();
  TrendWindow* window = nullptr;
  if (result.recording) {
    const std::vector<std::size_t> first{0};
    window = new TrendWindow(std::make_unique<RecordingSource>(path, std::move(*result.recording)),
                             first);
    emit windowMade(window);
  } else if (!result.cancelled) {
    refuse_(parent, QString::fromStdString(result.error));
  }
  emit recordingRead(path, window, result.cancelled);
}
