// Tick values people read at a glance: values in steps of 1, 2 or 5 times a
// power of ten, times on whole seconds, minutes, hours or days of local time.
// Plain C++, so that the arithmetic is checked without a chart.
#pragma once

#include <vector>

namespace ticks {

// The smallest step of 1, 2 or 5 times a power of ten that splits `span` into
// at most `maxSteps` steps (at least one).
double NiceStep(double span, int maxSteps);

// A value axis: its ends on whole steps around [low, high] and the decimals
// its labels need to show each tick exactly.
struct ValueScale {
  double low = 0;
  double high = 1;
  double step = 1;
  int decimals = 0;
};
// An empty or single-valued range still gets a span: about the value's own
// size, or 1 around zero. Non-finite bounds give the default scale.
ValueScale NiceValueScale(double low, double high, int maxSteps);

// A value axis never spans less than this many steps of the quantity's
// display resolution (its last shown digit): a reading that only flickers
// in that digit draws as a steady line, not as a square wave across the plot.
inline constexpr double kMinResolutionSteps = 10;

// As NiceValueScale, with [low, high] first widened about its middle to at
// least kMinResolutionSteps * `resolution` (nothing when it is 0), never
// across zero when the readings are all on one side of it.
ValueScale HonestValueScale(double low, double high, int maxSteps, double resolution);

// The step between time ticks, in ms: a whole number of seconds (1, 2, 5,
// 10, 15, 20, 30), minutes (the same), hours (1, 2, 3, 4, 6, 8, 12) or days
// (1, 2, 5, 10, ...), splitting `spanMs` into at most `maxSteps` steps.
double NiceTimeStep(double spanMs, int maxSteps);

// The time axis's step for a plot `plotPixels` wide whose labels want
// `labelPixels` each (a comfortable gap included) and need `minPixels` (a
// narrow gap): the coarsest step that gives at least `minLabels` ticks within
// [fromMs, toMs] with the comfortable gap, else with the narrow one.
double TimeStepForWidth(double fromMs, double toMs, double utcOffsetMs, double plotPixels,
                        double labelPixels, double minPixels, int minLabels = 3);

// The times of the ticks within [fromMs, toMs], each on a whole step of local
// time (local = UTC + `utcOffsetMs`), in order.
std::vector<double> TimeTicks(double fromMs, double toMs, double stepMs, double utcOffsetMs);

}  // namespace ticks
