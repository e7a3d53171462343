// The main window by keyboard: the buttons' keys act as clicks and show in
// their tooltips, the context menu opens by key, the log selects and copies.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QWindow>

#include "window/Keyboard.h"
#include "window/MemoBox.h"
#include "window/TFormMain.h"

namespace {

// Sends synthetic key presses to a shown, active main window, once for each build kind. Button and
// menu keys enter through the native window, so the form's shortcuts take part, while the log's
// keys go directly to the memo widget. Signal spies, the selection text and the clipboard then
// show what each press did.
class KeyboardTest : public ::testing::TestWithParam<BuildKind> {
 protected:
  void SetUp() override {
    form.show();
    form.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
  }
  // A key as the window system delivers it: through the window's shortcuts.
  void Press(QKeyCombination keys) {
    // windowHandle() is null until the native window exists, so this relies on the show() in
    // SetUp.
    QTest::keyClick(form.windowHandle(), keys.key(), keys.keyboardModifiers());
  }

  TFormMain form{GetParam()};
};

struct KeyCase {
  const char* button;
  QKeyCombination keys;
};

TEST_P(KeyboardTest, EachButtonsKeyClicksItAndStandsInItsTooltip) {
  const KeyCase cases[] = {{"btnOpenComPort", Qt::CTRL | Qt::Key_O},
                           {"btnCloseComPort", Qt::CTRL | Qt::Key_W},
                           {"btnRefresh", QKeyCombination(Qt::Key_F5)},
                           {"btnAuotRefresh", Qt::CTRL | Qt::Key_F5},
                           {"btnComPortOption", Qt::CTRL | Qt::Key_Comma}};
  for (const KeyCase& c : cases) {
    SCOPED_TRACE(c.button);
    auto* button = form.findChild<QPushButton*>(c.button);
    ASSERT_NE(button, nullptr);
    const QString keys = QKeySequence(c.keys).toString(QKeySequence::NativeText);
    EXPECT_TRUE(button->toolTip().contains(keys)) << button->toolTip().toStdString();
    QSignalSpy clicked(button, &QPushButton::clicked);
    Press(c.keys);
    // wait() returns true only for a further click, so one already delivered during the press has
    // to be counted first.
    EXPECT_TRUE(clicked.count() == 1 || clicked.wait(5000));
  }
  // A disabled button's key does nothing.
  form.btnCloseComPort()->setEnabled(false);
  QSignalSpy clicked(form.btnCloseComPort(), &QPushButton::clicked);
  Press(Qt::CTRL | Qt::Key_W);
  // Passing means the event loop ran the full 300 ms without a click, which also catches a late
  // one.
  EXPECT_FALSE(clicked.wait(300));
}

TEST_P(KeyboardTest, ShiftF10AndTheMenuKeyOpenTheContextMenuAtTheFocusedControl) {
  // Under this policy a request becomes a signal on the form, so no popup opens to hold up the
  // second key.
  form.setContextMenuPolicy(Qt::CustomContextMenu);
  form.btnRefresh()->setFocus();
  QSignalSpy asked(&form, &QWidget::customContextMenuRequested);
  Press(Qt::SHIFT | Qt::Key_F10);
  Press(QKeyCombination(Qt::Key_Menu));
  ASSERT_EQ(asked.count(), 2);
  // The signal carries a point in the form's coordinates, so the button's rectangle is mapped
  // there too.
  const QRect button(form.btnRefresh()->mapTo(&form, QPoint()), form.btnRefresh()->size());
  EXPECT_TRUE(button.contains(asked.at(0).at(0).toPoint()));
}

TEST_P(KeyboardTest, TheLogSelectsWithShiftArrowsAndCopies) {
  MemoBox& memo = *form.Memo();
  memo.Clear();
  memo.AppendLine("abc");
  memo.AppendLine("defg");
  memo.setFocus();
  // An empty selection after "a" sets the anchor; the Shift keys below move only the other end.
  memo.Select({0, 1}, {0, 1});
  const auto shift = [&memo](Qt::Key key) { QTest::keyClick(&memo, key, Qt::ShiftModifier); };
  for (int i = 0; i < 3; ++i) shift(Qt::Key_Right);  // the third goes over the line's end
  EXPECT_EQ(memo.SelectedText(), QStringLiteral("bc\n"));
  shift(Qt::Key_Left);
  EXPECT_EQ(memo.SelectedText(), QStringLiteral("bc"));
  // From the end of "abc", column 3, Down lands on column 3 of "defg", which adds the line break
  // and "def".
  shift(Qt::Key_Down);
  EXPECT_EQ(memo.SelectedText(), QStringLiteral("bc\ndef"));
  shift(Qt::Key_Down);  // no line below: nothing changes
  shift(Qt::Key_End);
  EXPECT_EQ(memo.SelectedText(), QStringLiteral("bc\ndefg"));
  QTest::keyClick(&memo, Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("bc\ndefg"));
  QTest::keyClick(&memo, Qt::Key_A, Qt::ControlModifier);
  EXPECT_EQ(memo.SelectedText(), QStringLiteral("abc\ndefg"));
}

INSTANTIATE_TEST_SUITE_P(Builds, KeyboardTest,
                         ::testing::Values(BuildKind::Serial, BuildKind::Monitored),
                         [](const auto& info) {
                           return info.param == BuildKind::Serial ? "RM4620" : "RM4620U";
                         });

}  // namespace
