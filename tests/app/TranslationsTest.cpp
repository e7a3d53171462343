// Qt's own dialogs speak Chinese whatever the locale the program starts in;
// CTest runs this program under LANG=C and LANG=en_US.UTF-8.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialogButtonBox>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QPushButton>
#include <ostream>

#include "app/ProgramStart.h"

// A failing comparison shows the texts, not their UTF-16 units.
inline void PrintTo(const QString& text, std::ostream* os) {
  *os << text.toStdString();
}

namespace {

bool HasChinese(const QString& text) {
  for (const QChar c : text)
    if (c.unicode() >= 0x4E00 && c.unicode() <= 0x9FFF) return true;
  return false;
}

class QtTranslations : public testing::Test {
 protected:
  // One application for every suite deriving from this one.
  static void SetUpTestSuite() {
    if (app != nullptr) return;
    static int argc = 1;
    static char name[] = "translations_tests";
    static char* argv[] = {name, nullptr};
    app = new QApplication(argc, argv);
    SetUpApplication(BuildKind::Serial);  // as the program sets itself up
  }
  static inline QApplication* app = nullptr;
};

TEST_F(QtTranslations, StandardButtonsAndTheFileDialogAreChinese) {
  QDialogButtonBox buttons(QDialogButtonBox::Save | QDialogButtonBox::Cancel |
                           QDialogButtonBox::Open);
  for (const auto which :
       {QDialogButtonBox::Save, QDialogButtonBox::Cancel, QDialogButtonBox::Open})
    EXPECT_TRUE(HasChinese(buttons.button(which)->text()))
        << buttons.button(which)->text().toStdString();

  // Qt's own file dialog, as the recording and picture dialogs show it.
  QFileDialog dialog(nullptr, QStringLiteral("打开记录文件"));
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  const auto* lookIn = dialog.findChild<QLabel*>(QStringLiteral("lookInLabel"));
  const auto* fileName = dialog.findChild<QLabel*>(QStringLiteral("fileNameLabel"));
  ASSERT_NE(lookIn, nullptr);
  ASSERT_NE(fileName, nullptr);
  EXPECT_TRUE(HasChinese(lookIn->text())) << lookIn->text().toStdString();
  EXPECT_TRUE(HasChinese(fileName->text())) << fileName->text().toStdString();
}

// Qt's own file dialog as the program opens it (a recording to open, a
// picture to save), word for word: an English label here means the
// translations were not loaded or were loaded for the system's locale.
class FileDialogLabels : public QtTranslations,
                         public testing::WithParamInterface<QFileDialog::AcceptMode> {};

QString TextOf(const QFileDialog& dialog, const char* labelName) {
  const auto* label = dialog.findChild<QLabel*>(QString::fromLatin1(labelName));
  return label != nullptr ? label->text() : QStringLiteral("(no %1)").arg(labelName);
}

TEST_P(FileDialogLabels, AreChineseWordForWord) {
  const bool save = GetParam() == QFileDialog::AcceptSave;
  QFileDialog dialog(nullptr, save ? QStringLiteral("保存图片") : QStringLiteral("打开记录文件"),
                     {},
                     save ? QStringLiteral("PNG (*.png)") : QStringLiteral("CSV (*.csv);;* (*)"));
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setAcceptMode(GetParam());
  EXPECT_EQ(TextOf(dialog, "lookInLabel"), QStringLiteral("查找范围："));
  EXPECT_EQ(TextOf(dialog, "fileNameLabel"), QStringLiteral("文件名称(&N)："));
  EXPECT_EQ(TextOf(dialog, "fileTypeLabel"), QStringLiteral("文件类型："));
  const auto* buttons = dialog.findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
  ASSERT_NE(buttons, nullptr);
  const QPushButton* accept =
      buttons->button(save ? QDialogButtonBox::Save : QDialogButtonBox::Open);
  const QPushButton* cancel = buttons->button(QDialogButtonBox::Cancel);
  ASSERT_TRUE(accept != nullptr && cancel != nullptr);
  EXPECT_EQ(accept->text(), save ? QStringLiteral("保存(&S)") : QStringLiteral("打开(&O)"));
  EXPECT_EQ(cancel->text(), QStringLiteral("取消"));
}

INSTANTIATE_TEST_SUITE_P(Modes, FileDialogLabels,
                         testing::Values(QFileDialog::AcceptOpen, QFileDialog::AcceptSave),
                         [](const testing::TestParamInfo<QFileDialog::AcceptMode>& info) {
                           return info.param == QFileDialog::AcceptSave ? "Save" : "Open";
                         });

// The reason of a failing file stays the system's own text: the lines on
// standard error quote it, and maintainers search for it.
TEST_F(QtTranslations, SystemErrorTextsStayTheSystems) {
  QFile full(QStringLiteral("/dev/full"));
  ASSERT_TRUE(full.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
  EXPECT_EQ(full.write("x", 1), -1);
  EXPECT_EQ(full.errorString(), QStringLiteral("No space left on device"));
}

}  // namespace
