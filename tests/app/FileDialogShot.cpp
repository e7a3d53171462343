// A picture for the guide, on a real X server: Qt's own file dialog as a
// trend window opens it to save its picture, in Chinese whatever the locale
// the program starts in. Refuses to write the picture when a label is not
// Chinese, so an English dialog never reaches the guide.
// Usage: file_dialog_shot <out.png>
#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>

#include "app/ProgramStart.h"

namespace {

void Settle(int ms) {
  QEventLoop loop;
  QTimer::singleShot(ms, &loop, &QEventLoop::quit);
  loop.exec();
}

bool HasChinese(const QString& text) {
  for (const QChar c : text)
    if (c.unicode() >= 0x4E00 && c.unicode() <= 0x9FFF) return true;
  return false;
}

// The texts the operator reads first: where, what name, and the button.
bool LabelsAreChinese(const QFileDialog& dialog) {
  QStringList texts;
  for (const char* name : {"lookInLabel", "fileNameLabel", "fileTypeLabel"}) {
    const auto* label = dialog.findChild<QLabel*>(QString::fromLatin1(name));
    texts << (label != nullptr ? label->text() : QString());
  }
  const auto* buttons = dialog.findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
  const QPushButton* accept =
      buttons != nullptr
          ? buttons->button(dialog.acceptMode() == QFileDialog::AcceptSave ? QDialogButtonBox::Save
                                                                           : QDialogButtonBox::Open)
          : nullptr;
  texts << (accept != nullptr ? accept->text() : QString());
  bool ok = true;
  for (const QString& text : texts) {
    std::printf("label: %s\n", qPrintable(text));
    ok = ok && HasChinese(text);
  }
  return ok;
}

// A folder as a bench PC holds it: recordings and pictures saved before.
void FillFolder(const QString& dir) {
  for (const char* name : {"readings-2026-12-14.csv", "readings-2026-12-15.csv",
                           "trend-2026-12-14.png", "trend-2026-12-15.png"}) {
    QFile file(QDir(dir).filePath(QString::fromLatin1(name)));
    if (file.open(QIODevice::WriteOnly)) file.write("time\n");
  }
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  if (argc < 2) return 2;
  SetUpApplication(BuildKind::Serial);
  const QString out = QString::fromLocal8Bit(argv[1]);
  QTemporaryDir temporary;
  const QString folder = temporary.filePath(QStringLiteral("recordings"));
  QDir().mkpath(folder);
  FillFolder(folder);

  // As the trend window asks for the picture's name: Qt's own dialog (the
  // session offers no native one), its title, the name and the filter.
  QFileDialog dialog(nullptr, QStringLiteral("保存图片"), QDir(folder).filePath("trend.png"),
                     QStringLiteral("PNG (*.png)"));
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.resize(760, 420);
  dialog.move(0, 0);
  dialog.show();
  Settle(800);  // the folder's listing fills in the background
  if (!LabelsAreChinese(dialog)) {
    std::printf("the file dialog is not in Chinese; no picture written\n");
    return 1;
  }
  QDir().mkpath(QFileInfo(out).path());
  const bool ok = dialog.grab().save(out);
  std::printf("%s %s\n", ok ? "wrote" : "could not write", qPrintable(out));
  return ok ? 0 : 1;
}
