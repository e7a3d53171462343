// Qt's own dialogs speak Chinese whatever the locale the program starts in;
// CTest runs this program under LANG=C and LANG=en_US.UTF-8.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialogButtonBox>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QPushButton>

#include "app/ProgramStart.h"

namespace {

bool HasChinese(const QString& text) {
  for (const QChar c : text)
    if (c.unicode() >= 0x4E00 && c.unicode() <= 0x9FFF) return true;
  return false;
}

class QtTranslations : public testing::Test {
 protected:
  static void SetUpTestSuite() {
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

// The reason of a failing file stays the system's own text: the lines on
// standard error quote it, and maintainers search for it.
TEST_F(QtTranslations, SystemErrorTextsStayTheSystems) {
  QFile full(QStringLiteral("/dev/full"));
  ASSERT_TRUE(full.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
  EXPECT_EQ(full.write("x", 1), -1);
  EXPECT_EQ(full.errorString(), QStringLiteral("No space left on device"));
}

}  // namespace
