// Floors: the program with part of its drawing taken away, so that what is
// left bounds what any way of drawing that part could save. They are lower
// bounds, never the program's own figures, and the figures' names say so.
// RM4620_BENCH_FLOOR names one.
#pragma once

#include <QObject>
#include <QStyledItemDelegate>
#include <optional>
#include <string>
#include <vector>

class TFormMain;

enum class Floor { None, CaptionsUnpainted, CaptionsStill, WindowStill, TraceUnpainted };

// The floor RM4620_BENCH_FLOOR names (none when unset); nothing for a name
// it does not know, so that a misspelt floor is never measured as the
// program.
std::optional<Floor> FloorAsked();
// Every floor but None, in the order the benches measure them.
const std::vector<Floor>& AllFloors();
// ", floor: <what is taken away>", empty for None.
std::string FloorSuffix(Floor floor);
// A floor of the main window's drawing (the captions or the whole window).
bool IsWindowFloor(Floor floor);

// Swallows the paint events of the widgets it watches: Qt still works out
// what to repaint and sends them, they only draw nothing.
class PaintSwallower final : public QObject {
 public:
  bool eventFilter(QObject* watched, QEvent* event) override;
};

// Applied once the window has had its first full paint; `swallower` must
// outlive the window's use.
void ApplyWindowFloor(Floor floor, TFormMain& form, PaintSwallower& swallower);

// A cell that draws nothing; the view still lays out and repaints its rows.
class BlankDelegate final : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override;
};
