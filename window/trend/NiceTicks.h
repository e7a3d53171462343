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

// The step between time ticks, in ms: a whole number of seconds (1, 2, 5,
// 10, 15, 30), minutes (the same), hours (1, 2, 3, 6, 12) or days (1, 2, 5,
// 10, ...), splitting `spanMs` into at most `maxSteps` steps.
double NiceTimeStep(double spanMs, int maxSteps);

// The times of the ticks within [fromMs, toMs], each on a whole step of local
// time (local = UTC + `utcOffsetMs`), in order.
std::vector<double> TimeTicks(double fromMs, double toMs, double stepMs, double utcOffsetMs);

}  // namespace ticks
