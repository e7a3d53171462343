/*
 * Builds the main window from tables of names, captions, colours and pixel positions: three
 * columns of figures and a command bar. Each column function hands its table to builders that nest
 * panels, rows and labels, and label names are formed from a prefix and the row's key. Labels that
 * change are entered in Controls by name, while the bar's controls and the log are kept there as
 * pointers. Build sets the focus order once all of them exist, and DockCommandBar then fits the
 * bar to the window's width.
 */
#include "window/MainLayout.h"

#include <QComboBox>
#include <QGroupBox>
#include <QPushButton>
#include <array>
#include <utility>
#include <vector>

#include "window/Controls.h"
#include "window/Fonts.h"
#include "window/MemoBox.h"

namespace MainLayout {
namespace {

// Windows font heights: negative = em size in pixels, positive = cell height.
struct FontStyle {
  int height;
  bool bold;
};
constexpr FontStyle kFigureBold{-43, true};
constexpr FontStyle kFigure{-43, false};
constexpr FontStyle kSubscript{-35, false};
constexpr FontStyle kCurrentTag{-27, false};
constexpr FontStyle kGridText{-21, false};
// The one cell height among these styles; its pixel size therefore depends on the metrics of the
// face.
constexpr FontStyle kGridValue{24, false};
constexpr FontStyle kBoxCaption{-21, false};
constexpr FontStyle kButton{-19, false};
constexpr FontStyle kWindowDefault{-11, false};

constexpr int kBlockWidth = 328;
// One pixel less than the block on either side, and exactly two half grids of 163.
constexpr int kBandWidth = 326;
constexpr int kBigRowHeight = 60;
constexpr int kUnitWidth = 42;
constexpr int kValueGap = 3;  // between a value label and the label to its right

QString Named(const char* prefix, const char* key) {
  return QString(prefix) + key;
}

BenchLabel* AddLabel(QWidget* parent, const QString& name, QRect geometry, const QString& text,
                     Qt::Alignment align, FontStyle font, const QColor& colour) {
  auto* label = new BenchLabel(parent, name, geometry, text, align);
  label->setFont(Fonts::WindowsFont(font.height, font.bold));
  label->SetTextColour(colour);
  return label;
}

// The 52 captions that change at every poll.
BenchLabel* AddValueLabel(QWidget* parent, const QString& name, QRect geometry, const QString& text,
                          Qt::Alignment align, FontStyle font, const QColor& colour,
                          Controls& out) {
  BenchLabel* label = AddLabel(parent, name, geometry, text, align, font, colour);
  label->MakeOpaque();
  out.valueLabels[name.toStdString()] = label;
  return label;
}

// ---- big-figure rows ------------------------------------------------------

enum class RowKind { ThreePhase, SinglePhase, DirectCurrent };

struct BigRow {
  const char* panel;
  const char* symbol;
  const char* subscript;  // three-phase rows only
  const char* key;        // the value label is "lbl_" + key
  // Shown from the start, until something sets another text.
  const char* initial;
  const char* unit;
  NamedColour colour;
};

struct FigureBox {
  const char* block;  // the lowered panel holding the group box
  // Measured from the top of the column; the block's left edge is fixed at 1.
  int blockY;
  int blockHeight;
  bool opaqueBlock;
  const char* name;
  const char* caption;
  QRect geometry;  // in the block
  RowKind kind;
  std::vector<BigRow> rows;
};

// Rows hang from the group box's top below its caption line; the margins
// vary from row to row, as the layout fixes them.
struct RowPlace {
  // Both side margins count from inside the frame line, not from the box's edge.
  int left;
  int y;
  int right;
};
// Rows 60 high at a pitch of 72 leave 12 pixels between them, and the third ends at 241, inside
// boxes 254 or 255 high. A box can have at most three rows, since AddFigureBox indexes this array
// by row number.
constexpr std::array<RowPlace, 3> kRowPlaces{{{8, 37, 8}, {10, 109, 10}, {8, 181, 8}}};
constexpr int kBoxInset = 2;  // frame line inside the group box's edges

void AddThreePhaseLabels(BenchPanel* row, const BigRow& design, const QColor& colour,
                         Controls& out) {
  const int width = row->width();
  // The symbol's 48 pixels plus the subscript's 51; the three must change together.
  const int valueX = 99;
  AddLabel(row, Named("sym_", design.key), {0, 0, 48, kBigRowHeight}, design.symbol, Qt::AlignRight,
           kFigureBold, colour);
  AddLabel(row, Named("sub_", design.key), {48, 10, 51, 50}, design.subscript, Qt::AlignLeft,
           kSubscript, colour);
  // The value takes what the fixed parts leave. In a row 288 wide it is 288 - 42 - 3 - 99 = 144
  // pixels, ending at 243, and the unit starts at 246.
  const QRect value{valueX, 0, width - kUnitWidth - kValueGap - valueX, kBigRowHeight};
  AddValueLabel(row, Named("lbl_", design.key), value, design.initial, Qt::AlignRight, kFigureBold,
                colour, out);
  AddLabel(row, Named("unit_", design.key), {width - kUnitWidth, 0, kUnitWidth, kBigRowHeight},
           design.unit, Qt::AlignLeft, kFigure, colour);
}

void AddSinglePhaseLabels(BenchPanel* row, const BigRow& design, bool directCurrent,
                          const QColor& colour, Controls& out) {
  const int width = row->width();
  const int valueX = 70;
  AddLabel(row, Named("sym_", design.key), {10, 0, 60, kBigRowHeight}, design.symbol,
           Qt::AlignHCenter, kFigureBold, colour);
  // The right-hand parts are placed from the right edge inwards, and unitX ends as the left edge
  // of the leftmost one. In a row 288 wide, a plain unit stands at 246 and leaves the value 173
  // pixels. For direct current the tag takes 246, the unit moves to 218 and the value has 145.
  int unitX = width - kUnitWidth;
  if (directCurrent) {
    AddLabel(row, Named("unitTag_", design.key), {unitX, 16, kUnitWidth, 44}, "DC", Qt::AlignLeft,
             kCurrentTag, colour);
    constexpr int kVoltWidth = 28;
    unitX -= kVoltWidth;
    AddLabel(row, Named("unit_", design.key), {unitX, 0, kVoltWidth, kBigRowHeight}, design.unit,
             Qt::AlignLeft, kFigure, colour);
  } else {
    AddLabel(row, Named("unit_", design.key), {unitX, 0, kUnitWidth, kBigRowHeight}, design.unit,
             Qt::AlignLeft, kFigure, colour);
  }
  const QRect value{valueX, 0, unitX - kValueGap - valueX, kBigRowHeight};
  AddValueLabel(row, Named("lbl_", design.key), value, design.initial, Qt::AlignRight, kFigureBold,
                colour, out);
}

// Makes the block, the group box in it and one white panel per row, then lets the kind of box
// choose how the row's labels are laid out. The rows are children of the box, so their positions
// count from its corner.
void AddFigureBox(BenchPanel* column, const FigureBox& design, Controls& out) {
  auto* block = new BenchPanel(column, design.block,
                               {1, design.blockY, kBlockWidth, design.blockHeight}, Bevel::Lowered);
  if (design.opaqueBlock) block->FillWith(ColourOf(NamedColour::BtnFace));
  auto* box = new QGroupBox(design.caption, block);
  box->setObjectName(design.name);
  box->setGeometry(design.geometry);
  box->setFont(Fonts::WindowsFont(kBoxCaption.height));
  QPalette palette = box->palette();
  palette.setColor(QPalette::Window, ColourOf(NamedColour::BtnFace));
  palette.setColor(QPalette::WindowText, ColourOf(NamedColour::WindowText));
  box->setPalette(palette);
  // Without this Qt would not fill the box with the palette's Window colour set above.
  box->setAutoFillBackground(true);
  for (std::size_t i = 0; i < design.rows.size(); ++i) {
    const BigRow& rowDesign = design.rows[i];
    const RowPlace place = kRowPlaces[i];
    const int x = kBoxInset + place.left;
    // For a box 308 wide, the first row gets 308 - 4 - 8 - 8 = 288 pixels and the second, with
    // margins of 10, gets 284.
    const int width = box->width() - 2 * kBoxInset - place.left - place.right;
    auto* row =
        new BenchPanel(box, rowDesign.panel, {x, place.y, width, kBigRowHeight}, Bevel::None);
    row->FillWith(ColourOf(NamedColour::White));
    const QColor colour = ColourOf(rowDesign.colour);
    if (design.kind == RowKind::ThreePhase) {
      AddThreePhaseLabels(row, rowDesign, colour, out);
    } else {
      AddSinglePhaseLabels(row, rowDesign, design.kind == RowKind::DirectCurrent, colour, out);
    }
  }
}

// ---- grid rows --------------------------------------------------------------

struct GridRow {
  const char* name;
  const char* key;  // value label "lbl_" + key; static names derive from it too
  const char* initial;
  const char* unit;  // nullptr: no unit label (power factors)
  // Also fixes where the unit starts, so a wider value leaves the unit less room.
  int valueWidth;
  bool changes;  // false for the blank rows of the single-phase band
};

struct HalfGrid {
  const char* name;
  std::array<GridRow, 3> rows;
};

struct Band {
  const char* name;
  HalfGrid left;
  HalfGrid right;
};

constexpr int kHalfGridWidth = 163;
constexpr int kBandHeight = 102;
constexpr int kGridRowHeight = 32;
constexpr int kGridRowWidth = 155;

// Rows start at 1, 33 and 65 and end at 97, inside the half grid's height of 102. The value label
// is entered in Controls only if the row changes; a blank row gets the prefix "value_" and stays
// out.
void AddGridRow(QWidget* half, int index, const GridRow& design, const QColor& colour,
                Controls& out) {
  auto* row =
      new BenchPanel(half, Named("row_", design.key),
                     {4, 1 + index * kGridRowHeight, kGridRowWidth, kGridRowHeight}, Bevel::None);
  AddLabel(row, Named("name_", design.key), {3, 3, 38, 24}, design.name, Qt::AlignHCenter,
           kGridText, colour);
  const QString valueName = Named(design.changes ? "lbl_" : "value_", design.key);
  const QRect value{44, 3, design.valueWidth, 24};
  if (design.changes) {
    AddValueLabel(row, valueName, value, design.initial, Qt::AlignRight, kGridValue, colour, out);
  } else {
    AddLabel(row, valueName, value, design.initial, Qt::AlignRight, kGridValue, colour);
  }
  // Only a null unit ends here. An empty one, as in the blank rows, still makes a label without
  // text.
  if (design.unit == nullptr) return;
  // A value 58 wide puts the unit at 105 with 50 pixels left in the row; one 66 wide puts it at
  // 113 with 42 left.
  const int unitX = 44 + design.valueWidth + kValueGap;
  AddLabel(row, Named("unit_", design.key), {unitX, 3, kGridRowWidth - unitX, 24}, design.unit,
           Qt::AlignLeft, kGridText, colour);
}

void AddHalfGrid(QWidget* band, const HalfGrid& design, int x, const QColor& colour,
                 Controls& out) {
  auto* half =
      new BenchPanel(band, design.name, {x, 0, kHalfGridWidth, kBandHeight}, Bevel::Raised);
  for (int i = 0; i < 3; ++i)
    AddGridRow(half, i, design.rows[static_cast<std::size_t>(i)], colour, out);
}

// The two half grids lie side by side without a gap, at 0 and 163, and fill the band's 326 pixels.
void AddBand(QWidget* parent, const Band& design, QPoint at, const QColor& colour, Controls& out) {
  auto* band =
      new BenchPanel(parent, design.name, {at.x(), at.y(), kBandWidth, kBandHeight}, Bevel::None);
  AddHalfGrid(band, design.left, 0, colour, out);
  AddHalfGrid(band, design.right, kHalfGridWidth, colour, out);
}

// ---- columns ----------------------------------------------------------------

constexpr QSize kColumnSize{330, 615};
// Leaves 6 pixels below the command bar, which is 59 high.
constexpr int kColumnsTop = 65;

struct ThreePhaseColumn {
  const char* name;
  int x;
  FigureBox figures;
  const char* auxBlock;
  const char* frequencyBand;
  const char* frequencyKey;
  std::array<Band, 3> bands;
};

// The frequency has a raised strip of its own above the bands, from 1 to 33 in the lower block;
// the first band starts right where it ends.
void AddFrequencyRow(QWidget* aux, const ThreePhaseColumn& design, const QColor& colour,
                     Controls& out) {
  auto* row = new BenchPanel(aux, design.frequencyBand, {1, 1, kBandWidth, 32}, Bevel::Raised);
  const QString valueName = Named("lbl_", design.frequencyKey);
  AddValueLabel(row, valueName, {223, 4, 58, 22}, "50.08", Qt::AlignRight, kGridValue, colour, out);
  AddLabel(row, Named("unit_", design.frequencyKey), {284, 4, 38, 22}, "Hz", Qt::AlignLeft,
           kGridText, colour);
}

// The heights fit together without slack: the figure block runs from 1 to 274 and the lower block
// from there to 614, one pixel inside the column's 615. In the lower block the bands start at 33,
// 135 and 237 and end at 339. Making one part taller means moving those below it.
void AddThreePhaseColumn(QWidget& form, const ThreePhaseColumn& design, Controls& out) {
  auto* column =
      new BenchPanel(&form, design.name, {{design.x, kColumnsTop}, kColumnSize}, Bevel::Raised);
  AddFigureBox(column, design.figures, out);
  auto* aux = new BenchPanel(column, design.auxBlock, {1, 274, kBlockWidth, 340}, Bevel::Lowered);
  const QColor blue = ColourOf(NamedColour::Blue);
  AddFrequencyRow(aux, design, blue, out);
  for (std::size_t i = 0; i < design.bands.size(); ++i) {
    AddBand(aux, design.bands[i], {1, 33 + static_cast<int>(i) * kBandHeight}, blue, out);
  }
}

// The group box at the top of each column sits in an opaque block of the
// same place and height.
FigureBox TopFigureBox(const char* block, const char* name, const char* caption, QRect geometry,
                       RowKind kind, std::vector<BigRow> rows) {
  return {block, 1, 273, true, name, caption, geometry, kind, std::move(rows)};
}

// Cells made here always change, so their labels enter Controls. A row that must stay out is
// written as a GridRow directly, as in SinglePhaseBand.
GridRow Cell(const char* name, const char* key, const char* initial, const char* unit,
             int width = 58) {
  return {name, key, initial, unit, width, true};
}

// The phase pairs run AB, CA, BC from top to bottom. A value label is found by its key and not by
// its place, so each key must stay with its own symbol and subscript if rows are moved.
ThreePhaseColumn VoltageOutputColumn() {
  using enum NamedColour;
  return {
      "Panel_3U",
      5,
      TopFigureBox("Panel_U_ABC", "GroupBox_3U", "三相调压输出", {11, 9, 308, 255},
                   RowKind::ThreePhase,
                   {{"Panel7", "U", "AB", "U_UAB", "380.4", "V", Yellow},
                    {"Panel6", "U", "CA", "U_UCA", "380.4", "V", Green},
                    {"Panel5", "U", "BC", "U_UBC", "380.4", "V", Red}}),
      "Panel_U_AUX",
      "Panel_U_Freq",
      "U_Freq",
      {{{"Panel_U_U_I",
         {"Panel_U_U",
          {Cell("Ua", "U_Ua", "220.1", "V"), Cell("Ub", "U_Ub", "218.8", "V"),
           Cell("Uc", "U_Uc", "220.0", "V")}},
         {"Panel1",
          {Cell("Ia", "U_Ia", "0.001", "A"), Cell("Ib", "U_Ib", "0.002", "A"),
           Cell("Ic", "U_Ic", "0.003", "A")}}},
        {"Panel_U_P_Q",
         {"Panel_U_P",
          {Cell("Pa", "U_Pa", "1.1", "kw"), Cell("Pb", "U_Pb", "1.2", "kw"),
           Cell("Pc", "U_Pc", "1.1", "kw")}},
         {"Panel_U_Q",
          {Cell("Qa", "U_Qa", "0.1", "kVAR"), Cell("Qb", "U_Qb", "0.2", "kVAR"),
           Cell("Qc", "U_Qc", "0.3", "kVAR")}}},
        {"Panel_U_S_PF",
         {"Panel_U_S",
          {Cell("Sa", "U_Sa", "1.1", "kVA"), Cell("Sb", "U_Sb", "1.1", "kVA"),
           Cell("Sc", "U_Sc", "1.1", "kVA")}},
         {"Panel_U_PF",
          {Cell("PFa", "U_PFa", "0.999", nullptr, 60), Cell("PFb", "U_PFb", "0.998", nullptr, 60),
           Cell("PFc", "U_PFc", "0.996", nullptr, 60)}}}}}};
}

// Same structure as the voltage column, with the prefix I_ on its keys. The left half grids use
// values 66 wide, which leaves their units 42 pixels instead of 50.
ThreePhaseColumn CurrentOutputColumn() {
  using enum NamedColour;
  return {
      "Panel_3I",
      343,
      TopFigureBox("Panel_I_ABC", "GroupBox_3I", "三相调流输出", {9, 9, 310, 255},
                   RowKind::ThreePhase,
                   {{"Panel4", "I", "a", "I_Ia", "5.00", "A", Yellow},
                    {"Panel3", "I", "b", "I_Ib", "5.10", "A", Green},
                    {"Panel2", "I", "c", "I_Ic", "5.20", "A", Red}}),
      "Panel_I_AUX",
      "Panel64",
      "I_Freq",
      {{{"Panel46",
         {"Panel51",
          {Cell("Uab", "I_Uab", "0.001", "V", 66), Cell("Uca", "I_Uca", "0.002", "V", 66),
           Cell("Ubc", "I_Ubc", "0.003", "V", 66)}},
         {"Panel47",
          {Cell("Ua", "I_Ua", "220.1", "V"), Cell("Ub", "I_Ub", "218.8", "V"),
           Cell("Uc", "I_Uc", "220.0", "V")}}},
        {"Panel55",
         {"Panel60",
          {Cell("Pa", "I_Pa", "1.100", "kw", 66), Cell("Pb", "I_Pb", "1.200", "kw", 66),
           Cell("Pc", "I_Pc", "1.138", "kw", 66)}},
         {"Panel56",
          {Cell("Qa", "I_Qa", "0.001", "kVAR"), Cell("Qb", "I_Qb", "0.002", "kVAR"),
           Cell("Qc", "I_Qc", "0.003", "kVAR")}}},
        {"Panel65",
         {"Panel70",
          {Cell("Sa", "I_Sa", "1.100", "kVA", 66), Cell("Sb", "I_Sb", "1.102", "kVA", 66),
           Cell("Sc", "I_Sc", "1.103", "kVA", 66)}},
         {"Panel66",
          {Cell("PFa", "I_PFa", "0.999", nullptr, 60), Cell("PFb", "I_PFb", "0.998", nullptr, 58),
           Cell("PFc", "I_PFc", "0.996", nullptr, 60)}}}}}};
}

// The subscripts are null because single-phase rows never read them. The power factor's unit is
// empty rather than null, as AddSinglePhaseLabels makes a unit label for each row.
FigureBox SinglePhaseFigures() {
  using enum NamedColour;
  return TopFigureBox("Panel22", "GroupBox_1", "单相调压输出", {11, 9, 308, 254},
                      RowKind::SinglePhase,
                      {{"Panel33", "U", nullptr, "U", "220.0", "V", Highlight},
                       {"Panel32", "I", nullptr, "I", "5.000", "A", Highlight},
                       {"Panel31", "PF", nullptr, "PF", "0.900", "", Highlight}});
}

// Not built with TopFigureBox, because it stands lower in the column, is shorter and leaves its
// block unfilled. Its single row ends at 97, inside the box's 114.
FigureBox DirectCurrentFigures() {
  return {"Panel42",
          378,
          140,
          false,
          "GroupBox4",
          "直流调压输出",
          {11, 11, 308, 114},
          RowKind::DirectCurrent,
          {{"Panel41", "U", nullptr, "UDC", "220.0", "V", NamedColour::Highlight}}};
}

// The right half holds only the frequency, whose name is empty, so just the figure and its unit
// appear. A half grid needs three rows, hence the two blanks; their own keys keep the object names
// distinct.
Band SinglePhaseBand() {
  const GridRow blank2{"", "Blank2", "", "", 58, false};
  const GridRow blank3{"", "Blank3", "", "", 58, false};
  return {"Panel26",
          {"Panel75",
           {Cell("P", "P", "0.001", "kw"), Cell("Q", "Q", "0.002", "kVAR"),
            Cell("S", "S", "0.003", "kVA")}},
          {"Panel30", {Cell("", "Freq", "50.08", "Hz"), blank2, blank3}}};
}

// Four parts stacked without gaps: figures from 1 to 274, grid to 378, direct current to 518 and
// the log to 614. The grid block's 104 pixels are one band of 102 with a pixel above and below.
void AddSinglePhaseColumn(QWidget& form, Controls& out) {
  auto* column = new BenchPanel(&form, "Panel18", {{681, kColumnsTop}, kColumnSize}, Bevel::Raised);
  AddFigureBox(column, SinglePhaseFigures(), out);
  auto* gridBlock = new BenchPanel(column, "Panel44", {1, 274, kBlockWidth, 104}, Bevel::Lowered);
  AddBand(gridBlock, SinglePhaseBand(), {1, 1}, ColourOf(NamedColour::Highlight), out);
  AddFigureBox(column, DirectCurrentFigures(), out);
  out.memo = new MemoBox(column);
  out.memo->setGeometry(1, 518, kBlockWidth, 96);
}

// ---- command bar --------------------------------------------------------------

constexpr int kBarHeight = 59;
constexpr int kButtonTop = 5;
// Centred in the bar: 5 above, 49 for the button and 5 below make 59.
constexpr int kButtonHeight = 49;
constexpr int kRightButtonWidth = 100;
constexpr int kRightButtonMargin = 10;

QPushButton* AddButton(QWidget* bar, const char* name, const char* caption, int x, int width) {
  auto* button = new QPushButton(caption, bar);
  button->setObjectName(name);
  button->setGeometry(x, kButtonTop, width, kButtonHeight);
  button->setFont(Fonts::WindowsFont(kButton.height));
  // Inside a dialog Qt makes push buttons auto-default, so that Enter could press one; this turns
  // it off whatever the form is.
  button->setAutoDefault(false);
  return button;
}

QComboBox* AddSelector(QWidget* bar, const char* name, QRect geometry, const char* stored) {
  auto* box = new QComboBox(bar);
  box->setObjectName(name);
  box->setGeometry(geometry);
  // The first item added to an empty list becomes the current one, so the box shows this text at
  // once.
  box->addItem(stored);
  return box;
}

// The focus order is set once every control is made (FocusOrder).
void AddCommandBar(QWidget& form, BuildKind kind, Controls& out) {
  out.commandBar =
      new BenchPanel(&form, "Panel43", {0, 0, kClientWidth, kBarHeight}, Bevel::RaisedLowered);
  QWidget* bar = out.commandBar;
  // The x of 0 is provisional; DockCommandBar moves the button to the right end once the bar's
  // width is known.
  out.btnComPortOption = AddButton(bar, "btnComPortOption", "端口设置", 0, kRightButtonWidth);
  out.btnOpenComPort = AddButton(bar, "btnOpenComPort", "连接", 12, 100);
  out.btnCloseComPort = AddButton(bar, "btnCloseComPort", "断开", 125, 100);
  out.btnRefresh = AddButton(bar, "btnRefresh", "手动更新", 238, 100);
  // The kind decides which selectors exist: a port and a baud rate list, or a single device list.
  // Code that uses Controls must check for null before touching either.
  if (kind == BuildKind::Serial) {
    out.ComBox_Port = AddSelector(bar, "ComBox_Port", {685, 26, 80, 21}, "COM1");
    out.ComBox_BaudRate = AddSelector(bar, "ComBox_BaudRate", {798, 26, 80, 21}, "Custom");
    out.btnAuotRefresh = AddButton(bar, "btnAuotRefresh", "开始  自动更新", 351, 148);
  } else {
    out.btnAuotRefresh = AddButton(bar, "btnAuotRefresh", "开始  自动更新", 351, 148);
    out.nrDeviceBox = AddSelector(bar, "nrDeviceBox", {749, 18, 145, 21}, "COM1");
  }
}

// The command bar from left to right, then the log.
std::vector<QWidget*> FocusOrder(const Controls& c) {
  std::vector<QWidget*> order{c.btnOpenComPort, c.btnCloseComPort, c.btnRefresh, c.btnAuotRefresh};
  // The presence of the port list stands for the serial kind, so the kind itself need not be
  // passed on.
  if (c.ComBox_Port != nullptr) {
    order.insert(order.end(), {c.ComBox_Port, c.ComBox_BaudRate});
  } else {
    order.push_back(c.nrDeviceBox);
  }
  order.insert(order.end(), {c.btnComPortOption, c.memo});
  return order;
}

}  // namespace

Controls Build(QWidget& form, BuildKind kind) {
  // The selectors are given no font of their own, so they inherit this one from the form.
  form.setFont(Fonts::WindowsFont(kWindowDefault.height));
  Controls out;
  // Top-level creation order is the focus order among them: the voltage
  // column, the command bar, the current column, the single-phase column.
  AddThreePhaseColumn(form, VoltageOutputColumn(), out);
  AddCommandBar(form, kind, out);
  AddThreePhaseColumn(form, CurrentOutputColumn(), out);
  AddSinglePhaseColumn(form, out);
  const std::vector<QWidget*> order = FocusOrder(out);
  // Each call links one control to the next, so the pairs must be set from first to last, after
  // all of them have been made in the same window.
  for (std::size_t i = 1; i < order.size(); ++i) QWidget::setTabOrder(order[i - 1], order[i]);
  DockCommandBar(out, kClientWidth);
  return out;
}

// Can be called again whenever the client width changes. Only the settings button follows the
// right edge; the other controls keep their places from the left. With a width of 1016 and a
// border of 2, it moves to 1016 - 2 - 10 - 100 = 904.
void DockCommandBar(const Controls& controls, int clientWidth) {
  controls.commandBar->setGeometry(0, 0, clientWidth, kBarHeight);
  const int border = controls.commandBar->BorderWidth();
  controls.btnComPortOption->move(clientWidth - border - kRightButtonMargin - kRightButtonWidth,
                                  kButtonTop);
}

}  // namespace MainLayout
