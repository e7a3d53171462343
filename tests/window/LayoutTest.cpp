// The main window's composition: every addressed control where the bench's
// operators expect it, at 96-dpi design pixels, in the window's client area.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QFontInfo>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <string>
#include <vector>

#include "tests/Printers.h"
#include "window/Controls.h"
#include "window/Fonts.h"
#include "window/TFormMain.h"

namespace {

// Compares the main window of both builds with literal tables of positions, sizes, texts, fonts
// and colours. A table row names a control, Find looks it up in a form built anew for each test,
// and WindowRect or InWindow turns its nested position into window coordinates, so the expected
// numbers hold whatever the parent is. Beside reads the static labels around a value. The focus
// tests share one expected order per build. Only the Tab-key and resize tests show the window; the
// others read it unshown.
enum class Figure { BigBold, Grid };

// One value label and its surroundings. A '+' in left or right separates two labels: "U+AB" is a
// label "U" followed by a label "AB".
struct ValueLabelRow {
  const char* name;
  const char* left;   // text of the label(s) left of it, joined with '+'
  const char* right;  // text of the label(s) right of it, joined with '+'; "" none
  // Text before any reading has arrived, not a measured value.
  const char* caption;
  // Expected only after the first reading; until then the label is stale grey.
  NamedColour colour;
  Figure font;
  QSize size;
  // Top left corner in window coordinates, not in those of the parent row.
  QPoint at;
};

using enum NamedColour;
constexpr Figure B = Figure::BigBold;
constexpr Figure G = Figure::Grid;

// The 52 value labels as the window's design lists them.
const std::vector<ValueLabelRow> kValueLabels = {
    {"lbl_U_UAB", "U+AB", "V", "380.4", Yellow, B, {144, 60}, {126, 112}},
    {"lbl_U_UCA", "U+CA", "V", "380.4", Green, B, {140, 60}, {128, 184}},
    {"lbl_U_UBC", "U+BC", "V", "380.4", Red, B, {144, 60}, {126, 256}},
    {"lbl_U_Freq", "", "Hz", "50.08", Blue, G, {58, 22}, {230, 344}},
    {"lbl_U_Ua", "Ua", "V", "220.1", Blue, G, {58, 24}, {55, 376}},
    {"lbl_U_Ub", "Ub", "V", "218.8", Blue, G, {58, 24}, {55, 408}},
    {"lbl_U_Uc", "Uc", "V", "220.0", Blue, G, {58, 24}, {55, 440}},
    {"lbl_U_Ia", "Ia", "A", "0.001", Blue, G, {58, 24}, {218, 376}},
    {"lbl_U_Ib", "Ib", "A", "0.002", Blue, G, {58, 24}, {218, 408}},
    {"lbl_U_Ic", "Ic", "A", "0.003", Blue, G, {58, 24}, {218, 440}},
    {"lbl_U_Pa", "Pa", "kw", "1.1", Blue, G, {58, 24}, {55, 478}},
    {"lbl_U_Pb", "Pb", "kw", "1.2", Blue, G, {58, 24}, {55, 510}},
    {"lbl_U_Pc", "Pc", "kw", "1.1", Blue, G, {58, 24}, {55, 542}},
    {"lbl_U_Qa", "Qa", "kVAR", "0.1", Blue, G, {58, 24}, {218, 478}},
    {"lbl_U_Qb", "Qb", "kVAR", "0.2", Blue, G, {58, 24}, {218, 510}},
    {"lbl_U_Qc", "Qc", "kVAR", "0.3", Blue, G, {58, 24}, {218, 542}},
    {"lbl_U_Sa", "Sa", "kVA", "1.1", Blue, G, {58, 24}, {55, 580}},
    {"lbl_U_Sb", "Sb", "kVA", "1.1", Blue, G, {58, 24}, {55, 612}},
    {"lbl_U_Sc", "Sc", "kVA", "1.1", Blue, G, {58, 24}, {55, 644}},
    {"lbl_U_PFa", "PFa", "", "0.999", Blue, G, {60, 24}, {218, 580}},
    {"lbl_U_PFb", "PFb", "", "0.998", Blue, G, {60, 24}, {218, 612}},
    {"lbl_U_PFc", "PFc", "", "0.996", Blue, G, {60, 24}, {218, 644}},
    {"lbl_I_Ia", "I+a", "A", "5.00", Yellow, B, {146, 60}, {462, 112}},
    {"lbl_I_Ib", "I+b", "A", "5.10", Green, B, {142, 60}, {464, 184}},
    {"lbl_I_Ic", "I+c", "A", "5.20", Red, B, {146, 60}, {462, 256}},
    {"lbl_I_Freq", "", "Hz", "50.08", Blue, G, {58, 22}, {568, 344}},
    {"lbl_I_Uab", "Uab", "V", "0.001", Blue, G, {66, 24}, {393, 376}},
    {"lbl_I_Uca", "Uca", "V", "0.002", Blue, G, {66, 24}, {393, 408}},
    {"lbl_I_Ubc", "Ubc", "V", "0.003", Blue, G, {66, 24}, {393, 440}},
    {"lbl_I_Ua", "Ua", "V", "220.1", Blue, G, {58, 24}, {556, 376}},
    {"lbl_I_Ub", "Ub", "V", "218.8", Blue, G, {58, 24}, {556, 408}},
    {"lbl_I_Uc", "Uc", "V", "220.0", Blue, G, {58, 24}, {556, 440}},
    {"lbl_I_Pa", "Pa", "kw", "1.100", Blue, G, {66, 24}, {393, 478}},
    {"lbl_I_Pb", "Pb", "kw", "1.200", Blue, G, {66, 24}, {393, 510}},
    {"lbl_I_Pc", "Pc", "kw", "1.138", Blue, G, {66, 24}, {393, 542}},
    {"lbl_I_Qa", "Qa", "kVAR", "0.001", Blue, G, {58, 24}, {556, 478}},
    {"lbl_I_Qb", "Qb", "kVAR", "0.002", Blue, G, {58, 24}, {556, 510}},
    {"lbl_I_Qc", "Qc", "kVAR", "0.003", Blue, G, {58, 24}, {556, 542}},
    {"lbl_I_Sa", "Sa", "kVA", "1.100", Blue, G, {66, 24}, {393, 580}},
    {"lbl_I_Sb", "Sb", "kVA", "1.102", Blue, G, {66, 24}, {393, 612}},
    {"lbl_I_Sc", "Sc", "kVA", "1.103", Blue, G, {66, 24}, {393, 644}},
    {"lbl_I_PFa", "PFa", "", "0.999", Blue, G, {60, 24}, {556, 580}},
    {"lbl_I_PFb", "PFb", "", "0.998", Blue, G, {58, 24}, {556, 612}},
    {"lbl_I_PFc", "PFc", "", "0.996", Blue, G, {60, 24}, {556, 644}},
    {"lbl_U", "U", "V", "220.0", Highlight, B, {173, 60}, {773, 112}},
    {"lbl_I", "I", "A", "5.000", Highlight, B, {169, 60}, {775, 184}},
    {"lbl_PF", "PF", "", "0.900", Highlight, B, {173, 60}, {773, 256}},
    {"lbl_P", "P", "kw", "0.001", Highlight, G, {58, 24}, {731, 344}},
    {"lbl_Q", "Q", "kVAR", "0.002", Highlight, G, {58, 24}, {731, 376}},
    {"lbl_S", "S", "kVA", "0.003", Highlight, G, {58, 24}, {731, 408}},
    {"lbl_Freq", "", "Hz", "50.08", Highlight, G, {58, 24}, {894, 344}},
    {"lbl_UDC", "U", "V+DC", "220.0", Highlight, B, {145, 60}, {773, 491}},
};

// Adds up the offsets of all parents below the window. The log, for example, is at (1, 518) in
// Panel18, which is at (681, 65), so its window position is (682, 583).
QPoint InWindow(const QWidget* w) {
  return w->mapTo(w->window(), QPoint(0, 0));
}

QRect WindowRect(const QWidget* w) {
  return {InWindow(w), w->size()};
}

// Texts of the sibling labels left or right of `label`, in reading order, joined with '+'; empty
// captions are skipped.
std::string Beside(const QLabel* label, bool right) {
  std::vector<const QLabel*> siblings;
  for (const QObject* o : label->parentWidget()->children()) {
    const auto* l = qobject_cast<const QLabel*>(o);
    if (l == nullptr || l == label || l->text().isEmpty()) continue;
    // QRect::right() is x + width - 1, so labels that merely touch count as beside each other. In
    // Panel7 the value covers x 99 to 242: the subscript ending at 98 is on its left, the unit
    // starting at 246 on its right. Heights are not compared, so the answer is one row's text only
    // if the parent holds a single row.
    if (right ? l->x() >= label->geometry().right() : l->geometry().right() <= label->x()) {
      siblings.push_back(l);
    }
  }
  // children() follows creation and stacking order, which need not run from left to right, so the
  // reading order has to come from x.
  std::sort(siblings.begin(), siblings.end(),
            [](const QLabel* a, const QLabel* b) { return a->x() < b->x(); });
  std::string joined;
  for (const QLabel* l : siblings) joined += (joined.empty() ? "" : "+") + l->text().toStdString();
  return joined;
}

// A +24 cell height is the em size that makes the face's Windows ascent plus
// descent 24 pixels: 20 for Tahoma (2049 + 423 units per 2048).
int GridPixelSize() {
  // For Tahoma, 20 * 2472 / 2048 is about 24.1, hence a 24-pixel cell. With another face the
  // metrics differ, and -1 tells the caller to leave the pixel size unchecked.
  return Fonts::ResolvedFace() == "Tahoma" ? 20 : -1;
}

class LayoutTest : public ::testing::TestWithParam<BuildKind> {
 protected:
  TFormMain form{GetParam()};

  // Searches the whole widget tree for a T of that name. A miss is recorded as a failure but still
  // returns null, since a fatal ASSERT cannot be used in a function that returns a value; callers
  // that go on to use the pointer assert it themselves.
  template <typename T>
  T* Find(const char* name) {
    T* found = form.findChild<T*>(name);
    EXPECT_NE(found, nullptr) << name;
    return found;
  }
};

TEST_P(LayoutTest, WindowCaptionAndClientArea) {
  EXPECT_EQ(form.objectName(), "FormMain");
  EXPECT_EQ(form.windowTitle(), "RM4620LB 高低压开关通电模拟台");
  // size() leaves out the window frame, so this is the client area that the tables' coordinates
  // refer to.
  EXPECT_EQ(form.size(), QSize(1018, 689));
  EXPECT_EQ(form.palette().color(QPalette::Window), ColourOf(BtnFace));
  // QFontInfo describes the font really in use after matching, whereas the font itself would only
  // repeat what was requested.
  EXPECT_EQ(QFontInfo(form.font()).pixelSize(), 11);
}

TEST_P(LayoutTest, ValueLabelsStandWhereTheDesignPutsThem) {
  const int gridPixels = GridPixelSize();
  for (const ValueLabelRow& row : kValueLabels) {
    SCOPED_TRACE(row.name);
    auto* label = Find<QLabel>(row.name);
    // Ends the whole test at the first missing label, as the checks below dereference the pointer.
    ASSERT_NE(label, nullptr);
    // The lookup by name must give the very widget in the tree, not a second label with the same
    // text.
    EXPECT_EQ(form.ValueLabel(row.name), label);
    EXPECT_EQ(InWindow(label), row.at);
    EXPECT_EQ(label->size(), row.size);
    EXPECT_EQ(label->text().toStdString(), row.caption);
    // Never read yet: the initial captions are no measurement.
    EXPECT_EQ(label->palette().color(QPalette::WindowText), FreshnessColours::kStaleGrey);
    // Tests the one flag, since the alignment value may also hold a vertical part.
    EXPECT_TRUE(label->alignment() & Qt::AlignRight);
    EXPECT_FALSE(label->wordWrap());
    if (row.font == Figure::BigBold) {
      EXPECT_EQ(label->font().pixelSize(), 43);
      EXPECT_EQ(label->font().weight(), QFont::Bold);
    } else {
      // Without Tahoma only the weight of the grid figures is compared.
      if (gridPixels > 0) {
        EXPECT_EQ(label->font().pixelSize(), gridPixels);
      }
      EXPECT_EQ(label->font().weight(), QFont::Normal);
    }
    EXPECT_EQ(Beside(label, false), row.left);
    EXPECT_EQ(Beside(label, true), row.right);
  }
}

// Once each instrument has answered, its figures have the design's colours.
TEST_P(LayoutTest, LiveFiguresHaveTheDesignColours) {
  // Default records are enough, as only the colours are checked. The calls together have to reach
  // every row of the table: a label that none of them updates keeps its initial grey and fails
  // below.
  form.ShowU3AC(TRecord_3AC{}, 1, 1);
  form.ShowI3AC(TRecord_3AC{}, 1, 1);
  form.Show1AC(TRecord_1AC{});
  form.ShowUDC(TRecord_UDC{});
  for (const ValueLabelRow& row : kValueLabels) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(Find<QLabel>(row.name)->palette().color(QPalette::WindowText), ColourOf(row.colour));
  }
}

TEST_P(LayoutTest, OnlyTheTableLabelsAreValueLabels) {
  int named = 0;
  for (const QLabel* label : form.findChildren<QLabel*>()) {
    if (label->objectName().startsWith("lbl_")) ++named;
  }
  // Guards the other direction of the table test: an extra "lbl_" label would pass there
  // unnoticed. The 52 are 22 for the voltage column, 22 for the current column, 7 single-phase and
  // 1 DC.
  EXPECT_EQ(named, 52);
  EXPECT_EQ(form.ValueLabel("lbl_nothing"), nullptr);
}

// The rectangle is in window coordinates; because Panel43 starts at (0, 0), it equals the button's
// geometry in its parent.
struct ButtonRow {
  const char* name;
  const char* caption;
  QRect rect;
};

TEST_P(LayoutTest, CommandBarButtons) {
  const std::vector<ButtonRow> buttons = {
      {"btnOpenComPort", "连接", {12, 5, 100, 49}},
      {"btnCloseComPort", "断开", {125, 5, 100, 49}},
      {"btnRefresh", "手动更新", {238, 5, 100, 49}},
      {"btnAuotRefresh", "开始  自动更新", {351, 5, 148, 49}},
      {"btnComPortOption", "端口设置", {906, 5, 100, 49}},
  };
  for (const ButtonRow& row : buttons) {
    SCOPED_TRACE(row.name);
    auto* button = Find<QPushButton>(row.name);
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->parentWidget()->objectName(), "Panel43");
    EXPECT_EQ(WindowRect(button), row.rect);
    EXPECT_EQ(button->text().toStdString(), row.caption);
    EXPECT_EQ(button->font().pixelSize(), 19);
    EXPECT_EQ(button->font().weight(), QFont::Normal);
    EXPECT_TRUE(button->isEnabled());
    // isVisible() would be false for every button here because the form is not shown. isHidden()
    // is true only if the button itself has been hidden.
    EXPECT_FALSE(button->isHidden());
  }
}

struct PanelRow {
  const char* name;
  QRect rect;  // in the window
};

// The columns are 330 wide with gaps of 8: 5 + 330 + 8 = 343, and 343 + 330 + 8 = 681. Inside a
// one-pixel border their panels stack without gaps. Panel_3U holds 273 + 340 = 613 of its 615
// rows; Panel18 holds 273 + 104 + 140 = 517, which leaves 96 for the log. Changing one height
// therefore shifts everything beneath it.
TEST_P(LayoutTest, CommandBarAndColumns) {
  const std::vector<PanelRow> panels = {
      {"Panel43", {0, 0, 1018, 59}},        {"Panel_3U", {5, 65, 330, 615}},
      {"Panel_3I", {343, 65, 330, 615}},    {"Panel18", {681, 65, 330, 615}},
      {"Panel_U_ABC", {6, 66, 328, 273}},   {"Panel_U_AUX", {6, 339, 328, 340}},
      {"Panel_I_ABC", {344, 66, 328, 273}}, {"Panel_I_AUX", {344, 339, 328, 340}},
      {"Panel22", {682, 66, 328, 273}},     {"Panel44", {682, 339, 328, 104}},
      {"Panel42", {682, 443, 328, 140}},
  };
  for (const PanelRow& row : panels) {
    SCOPED_TRACE(row.name);
    auto* panel = Find<QFrame>(row.name);
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(WindowRect(panel), row.rect);
  }
  EXPECT_EQ(Find<QFrame>("Panel43")->frameWidth(), 2);  // raised outer, lowered inner bevel
  EXPECT_EQ(Find<QFrame>("Panel_3U")->frameShadow(), QFrame::Raised);
  EXPECT_EQ(Find<QFrame>("Panel_U_ABC")->frameShadow(), QFrame::Sunken);
  EXPECT_EQ(Find<QFrame>("Panel_U_ABC")->frameWidth(), 1);
}

struct GroupBoxRow {
  const char* name;
  const char* caption;
  QRect rect;  // in the window
};

TEST_P(LayoutTest, GroupBoxesAndTheirCaptions) {
  const std::vector<GroupBoxRow> boxes = {
      {"GroupBox_3U", "三相调压输出", {17, 75, 308, 255}},
      {"GroupBox_3I", "三相调流输出", {353, 75, 310, 255}},
      {"GroupBox_1", "单相调压输出", {693, 75, 308, 254}},
      {"GroupBox4", "直流调压输出", {693, 454, 308, 114}},
  };
  for (const GroupBoxRow& row : boxes) {
    SCOPED_TRACE(row.name);
    auto* box = Find<QGroupBox>(row.name);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(WindowRect(box), row.rect);
    EXPECT_EQ(box->title().toStdString(), row.caption);
    EXPECT_EQ(box->font().pixelSize(), 21);
    // The unqualified WindowText is the NamedColour enumerator; QPalette::WindowText is the
    // palette role being read.
    EXPECT_EQ(box->palette().color(QPalette::WindowText), ColourOf(WindowText));
    // Without auto-fill a child widget does not paint its palette background, and the parent would
    // show through.
    EXPECT_TRUE(box->autoFillBackground());
  }
}

// The three rows of a column start at 112, 184 and 256, a step of 72 for a height of 60, so 12
// pixels stay free between them. The middle row is inset by 2 on both sides: x 29 instead of 27,
// width 284 instead of 288.
TEST_P(LayoutTest, BigFigureRowsAreWhiteAndStackedInTheirBoxes) {
  const std::vector<PanelRow> rows = {
      {"Panel7", {27, 112, 288, 60}},   {"Panel6", {29, 184, 284, 60}},
      {"Panel5", {27, 256, 288, 60}},   {"Panel4", {363, 112, 290, 60}},
      {"Panel3", {365, 184, 286, 60}},  {"Panel2", {363, 256, 290, 60}},
      {"Panel33", {703, 112, 288, 60}}, {"Panel32", {705, 184, 284, 60}},
      {"Panel31", {703, 256, 288, 60}}, {"Panel41", {703, 491, 288, 60}},
  };
  for (const PanelRow& expected : rows) {
    SCOPED_TRACE(expected.name);
    auto* row = Find<QFrame>(expected.name);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(WindowRect(row), expected.rect);
    // The white below is only a palette entry; this flag is what gets it painted.
    EXPECT_TRUE(row->autoFillBackground());
    EXPECT_EQ(row->palette().color(QPalette::Window), QColor(Qt::white));
    EXPECT_EQ(row->frameWidth(), 0);
  }
}

TEST_P(LayoutTest, StaticFiguresBesideTheValues) {
  // The three-phase subscripts start 10 pixels down; the DC tag 16.
  auto* sub = Find<QLabel>("lbl_U_UAB")->parentWidget();
  std::vector<const QLabel*> labels;
  for (const QObject* o : sub->children()) {
    if (const auto* l = qobject_cast<const QLabel*>(o)) labels.push_back(l);
  }
  // Sorted by x, the four are the symbol, its subscript, the value and the unit. Index 2, the
  // value, is left out below because the table test covers it.
  ASSERT_EQ(labels.size(), 4u);
  std::sort(labels.begin(), labels.end(),
            [](const QLabel* a, const QLabel* b) { return a->x() < b->x(); });
  EXPECT_EQ(labels[0]->geometry(), QRect(0, 0, 48, 60));
  EXPECT_EQ(labels[0]->font().pixelSize(), 43);
  EXPECT_EQ(labels[0]->font().weight(), QFont::Bold);
  // The parts join up: 48 + 51 = 99 is where the value starts (126 in the window less the panel's
  // 27), and 10 + 50 = 60 brings the lowered subscript to the bottom of the row.
  EXPECT_EQ(labels[1]->geometry(), QRect(48, 10, 51, 50));
  EXPECT_EQ(labels[1]->font().pixelSize(), 35);
  // The unit closes the row: 246 + 42 = 288, the panel's width.
  EXPECT_EQ(labels[3]->geometry(), QRect(246, 0, 42, 60));
  EXPECT_EQ(labels[3]->font().pixelSize(), 43);
  EXPECT_EQ(labels[3]->font().weight(), QFont::Normal);

  const QWidget* dc = Find<QLabel>("lbl_UDC")->parentWidget();
  // children() returns a reference to the widget's own list, so the iterators from these separate
  // calls belong to one container and may be compared.
  const auto tag = std::find_if(dc->children().begin(), dc->children().end(), [](QObject* o) {
    const auto* l = qobject_cast<QLabel*>(o);
    return l != nullptr && l->text() == "DC";
  });
  ASSERT_NE(tag, dc->children().end());
  // Starts lower than the subscripts but ends on the same bottom line: 16 + 44 = 60.
  EXPECT_EQ(qobject_cast<QLabel*>(*tag)->geometry(), QRect(246, 16, 42, 44));
  EXPECT_EQ(qobject_cast<QLabel*>(*tag)->font().pixelSize(), 27);
}

TEST_P(LayoutTest, SinglePhasePowerFactorRowHasAnEmptyUnitPlace) {
  const QWidget* row = Find<QFrame>("Panel31");
  const QLabel* unit = nullptr;
  for (const QObject* o : row->children()) {
    const auto* l = qobject_cast<const QLabel*>(o);
    // 246 is the unit column of the other wide rows. Beside skips empty labels, so the table's ""
    // for lbl_PF cannot tell an empty unit label from an absent one; finding it by position can.
    if (l != nullptr && l->x() == 246) unit = l;
  }
  ASSERT_NE(unit, nullptr);
  EXPECT_TRUE(unit->text().isEmpty());
  EXPECT_EQ(unit->width(), 42);
}

TEST_P(LayoutTest, LogBox) {
  MemoBox* memo = form.Memo();
  ASSERT_NE(memo, nullptr);
  EXPECT_EQ(memo->objectName(), "Memo");
  EXPECT_EQ(memo->parentWidget()->objectName(), "Panel18");
  // Relative to Panel18, unlike the window rectangles of the other tests.
  EXPECT_EQ(memo->geometry(), QRect(1, 518, 328, 96));
  EXPECT_TRUE(memo->isReadOnly());
  EXPECT_EQ(memo->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
  EXPECT_EQ(memo->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
  EXPECT_TRUE(memo->toPlainText().isEmpty());
  EXPECT_EQ(memo->font().pixelSize(), 11);
  EXPECT_TRUE(memo->focusPolicy() & Qt::TabFocus);
}

TEST_P(LayoutTest, PortSelectorsAndTimersOfTheBuild) {
  const bool serial = GetParam() == BuildKind::Serial;
  // Each selector is checked through its accessor and again by object name, so a build must
  // neither offer the other build's selector nor keep it unreachable in the widget tree.
  EXPECT_EQ(form.ComBox_Port() != nullptr, serial);
  EXPECT_EQ(form.ComBox_BaudRate() != nullptr, serial);
  EXPECT_EQ(form.nrDeviceBox() != nullptr, !serial);
  EXPECT_EQ(form.findChild<QComboBox*>("ComBox_Port") != nullptr, serial);
  EXPECT_EQ(form.findChild<QComboBox*>("nrDeviceBox") != nullptr, !serial);
  struct Selector {
    QComboBox* box;
    QRect rect;
    const char* text;
  };
  // Asks only for the selectors this build has; the other build's accessors return null, and the
  // loop below dereferences every box.
  const std::vector<Selector> selectors =
      serial ? std::vector<Selector>{{form.ComBox_Port(), {685, 26, 80, 21}, "COM1"},
                                     {form.ComBox_BaudRate(), {798, 26, 80, 21}, "Custom"}}
             : std::vector<Selector>{{form.nrDeviceBox(), {749, 18, 145, 21}, "COM1"}};
  for (const Selector& s : selectors) {
    EXPECT_EQ(WindowRect(s.box), s.rect);
    EXPECT_EQ(s.box->currentText().toStdString(), s.text);
    EXPECT_FALSE(s.box->isEditable());
    EXPECT_EQ(s.box->font().pixelSize(), 11);
  }

  EXPECT_EQ(form.findChild<QTimer*>("Timer") != nullptr, serial);
  EXPECT_EQ(form.findChild<QTimer*>("TimerAutoRefresh") != nullptr, !serial);
  EXPECT_EQ(form.findChild<QTimer*>("TimerMonitor") != nullptr, !serial);
  QTimer* refresh = form.RefreshTimer();
  ASSERT_NE(refresh, nullptr);
  // RefreshTimer() hides that the timer's name depends on the build, so the name is what shows
  // that the right one was handed out.
  EXPECT_EQ(refresh->objectName(), serial ? "Timer" : "TimerAutoRefresh");
  EXPECT_EQ(refresh->interval(), 900);
  // Refreshing must not start by itself when the form is built.
  EXPECT_FALSE(refresh->isActive());
  // The monitor timer exists in this build alone, so it may be dereferenced only here.
  if (!serial) {
    EXPECT_EQ(form.TimerMonitor()->interval(), 100);
    EXPECT_FALSE(form.TimerMonitor()->isActive());
  }
}

// Shared by the test of the focus chain and the test with real Tab keys, so both hold the window
// to the same order. The serial build has 8 stops, the monitored one 7, with a single selector in
// place of two.
std::vector<std::string> ExpectedFocusOrder(BuildKind kind) {
  if (kind == BuildKind::Serial) {
    return {"btnOpenComPort", "btnCloseComPort", "btnRefresh",       "btnAuotRefresh",
            "ComBox_Port",    "ComBox_BaudRate", "btnComPortOption", "Memo"};
  }
  return {"btnOpenComPort", "btnCloseComPort",  "btnRefresh", "btnAuotRefresh",
          "nrDeviceBox",    "btnComPortOption", "Memo"};
}

TEST_P(LayoutTest, FocusChainVisitsTheControlsInTheirOrder) {
  std::vector<std::string> order;
  // The focus chain is a ring through all the form's widgets, so the walk ends when it comes back
  // to the form.
  for (QWidget* w = form.nextInFocusChain(); w != &form; w = w->nextInFocusChain()) {
    // Labels, panels and widgets that take focus by click alone are in the chain too; only Tab
    // stops belong to the order.
    if ((w->focusPolicy() & Qt::TabFocus) == Qt::TabFocus) {
      order.push_back(w->objectName().toStdString());
    }
  }
  EXPECT_EQ(order, ExpectedFocusOrder(GetParam()));
}

// The operator's Tab key: the shown window starts at the first control of
// the order and each Tab moves to the next, round to the first again.
TEST_P(LayoutTest, TabKeyWalksTheFocusOrder) {
  form.show();
  form.activateWindow();
  // Until the window is active, focusWidget() can be null and the Tab keys would have no target.
  ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
  std::vector<std::string> visited;
  const std::vector<std::string> expected = ExpectedFocusOrder(GetParam());
  // One pass more than there are stops, so the return to the first is recorded: 9 visits for the 8
  // stops of the serial build.
  for (std::size_t i = 0; i <= expected.size(); ++i) {
    // Asked for anew in each pass, because the previous Tab has moved the focus.
    QWidget* focus = QApplication::focusWidget();
    ASSERT_NE(focus, nullptr);
    visited.push_back(focus->objectName().toStdString());
    QTest::keyClick(focus, Qt::Key_Tab);
  }
  std::vector<std::string> roundTrip = expected;
  roundTrip.push_back(expected.front());
  EXPECT_EQ(visited, roundTrip);
}

TEST_P(LayoutTest, ResizingMovesOnlyTheCommandBarAndItsRightButton) {
  form.show();
  // Grows, shrinks and returns to the design size, so a position that drifts with each resize
  // shows up as well. At a width of 700 the third column, which ends at 681 + 330 = 1011, is cut
  // off, not moved.
  for (const QSize size : {QSize(1400, 900), QSize(700, 500), QSize(1018, 689)}) {
    SCOPED_TRACE(size.width());
    form.resize(size);
    // Lets pending resize and layout events run before positions are read.
    QCoreApplication::processEvents();
    // The expected rectangles follow from the requested size, so they mean nothing if the window
    // did not take it.
    ASSERT_EQ(form.size(), size);
    EXPECT_EQ(WindowRect(Find<QFrame>("Panel43")), QRect(0, 0, size.width(), 59));
    // 112 is the button's width of 100 plus a right margin of 12: x is 906 at the design width,
    // 1288 at 1400 and 588 at 700.
    EXPECT_EQ(WindowRect(form.btnComPortOption()), QRect(size.width() - 112, 5, 100, 49));
    EXPECT_EQ(WindowRect(form.btnOpenComPort()), QRect(12, 5, 100, 49));
    EXPECT_EQ(WindowRect(form.btnAuotRefresh()), QRect(351, 5, 148, 49));
    EXPECT_EQ(WindowRect(Find<QFrame>("Panel_3U")), QRect(5, 65, 330, 615));
    EXPECT_EQ(WindowRect(Find<QFrame>("Panel_3I")), QRect(343, 65, 330, 615));
    EXPECT_EQ(WindowRect(Find<QFrame>("Panel18")), QRect(681, 65, 330, 615));
    // A label deep inside the third column stands for the contents, which must not be laid out
    // anew while their panel stays put.
    EXPECT_EQ(InWindow(form.ValueLabel("lbl_UDC")), QPoint(773, 491));
  }
}

INSTANTIATE_TEST_SUITE_P(Builds, LayoutTest,
                         ::testing::Values(BuildKind::Serial, BuildKind::Monitored),
                         [](const auto& info) {
                           // Replaces the numeric suffix, so a failing test's name tells which
                           // build it ran; the names must be unique within the suite.
                           return info.param == BuildKind::Serial ? "RM4620" : "RM4620U";
                         });

}  // namespace
