/*
 * Maps the floor named in the environment to an enum value and takes the matching drawing away.
 * One table ties value, asked name and shown name together for the lookups; the main window's
 * floors work by event filter or disabled updates, while BlankDelegate empties an item view's
 * cells.
 */
#include "bench/common/Floors.h"

#include <QEvent>
#include <QList>
#include <QString>
#include <vector>

#include "window/Controls.h"
#include "window/TFormMain.h"

namespace {

struct FloorName {
  Floor floor;
  const char* asked;  // as RM4620_BENCH_FLOOR names it
  const char* shown;  // in the figures' names
};
// None has no row, so AllFloors leaves it out and FloorSuffix falls through to an empty string.
constexpr FloorName kFloors[] = {
    {Floor::CaptionsUnpainted, "captions-unpainted", "captions not drawn"},
    {Floor::CaptionsStill, "captions-still", "captions never repainted"},
    {Floor::WindowStill, "window-still", "nothing in the window repainted"},
    {Floor::TraceUnpainted, "trace-unpainted", "trace cells not drawn"},
};

}  // namespace

std::optional<Floor> FloorAsked() {
  const QString asked = qEnvironmentVariable("RM4620_BENCH_FLOOR");
  if (asked.isEmpty()) return Floor::None;
  for (const FloorName& f : kFloors) {
    if (asked == QLatin1String(f.asked)) return f.floor;
  }
  return std::nullopt;
}

const std::vector<Floor>& AllFloors() {
  static const std::vector<Floor> all = [] {
    std::vector<Floor> floors;
    for (const FloorName& f : kFloors) floors.push_back(f.floor);
    return floors;
  }();
  return all;
}

std::string FloorSuffix(Floor floor) {
  for (const FloorName& f : kFloors) {
    if (f.floor == floor) return std::string(", floor: ") + f.shown;
  }
  return {};
}

bool IsWindowFloor(Floor floor) {
  return floor == Floor::CaptionsUnpainted || floor == Floor::CaptionsStill ||
         floor == Floor::WindowStill;
}

bool PaintSwallower::eventFilter(QObject* /*watched*/, QEvent* event) {
  // True stops the event here; other types go on to the widget.
  return event->type() == QEvent::Paint;
}

void ApplyWindowFloor(Floor floor, TFormMain& form, PaintSwallower& swallower) {
  // Disabling the form's updates disables its child widgets' too, so the captions need no visit.
  if (floor == Floor::WindowStill) return form.setUpdatesEnabled(false);
  // None and TraceUnpainted leave the form as it is.
  if (!IsWindowFloor(floor)) return;
  const QList<BenchLabel*> captions = form.findChildren<BenchLabel*>();
  for (BenchLabel* caption : captions) {
    // Swallowed captions are still sent paint events; with updates disabled they get none.
    if (floor == Floor::CaptionsUnpainted) caption->installEventFilter(&swallower);
    if (floor == Floor::CaptionsStill) caption->setUpdatesEnabled(false);
  }
}

void BlankDelegate::paint(QPainter* /*painter*/, const QStyleOptionViewItem& /*option*/,
                          const QModelIndex& /*index*/) const {}
