#include "window/trend/NiceTicks.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace ticks {

double NiceStep(double span, int maxSteps) {
  const int steps = std::max(1, maxSteps);
  if (!(span > 0) || !std::isfinite(span)) return 1;
  const double raw = span / steps;
  const double power = std::pow(10.0, std::floor(std::log10(raw)));
  for (double factor : {1.0, 2.0, 5.0, 10.0}) {
    // A little tolerance: 1.0000000001 times a power of ten is still one.
    if (factor * power >= raw * (1 - 1e-9)) return factor * power;
  }
  return 10 * power;
}

namespace {

int DecimalsOf(double step) {
  return std::max(0, static_cast<int>(-std::floor(std::log10(step) + 1e-9)));
}

// Where a range has no width, one is made that shows the value in the middle.
void Widen(double& low, double& high) {
  if (high > low) return;
  const double half = low == 0 ? 1 : std::fabs(low) * 0.05;
  low -= half;
  high += half;
}

}  // namespace

ValueScale NiceValueScale(double low, double high, int maxSteps) {
  if (!std::isfinite(low) || !std::isfinite(high) || low > high) return {};
  Widen(low, high);
  // Rounding the ends outwards can add a step at each end.
  double step = NiceStep(high - low, maxSteps);
  ValueScale scale;
  for (int tries = 0; tries < 3; ++tries) {
    scale.low = std::floor(low / step + 1e-9) * step;
    scale.high = std::ceil(high / step - 1e-9) * step;
    if ((scale.high - scale.low) / step <= std::max(1, maxSteps) + 1e-9) break;
    step = NiceStep(step * 1.5, 1);
  }
  scale.step = step;
  scale.decimals = DecimalsOf(step);
  return scale;
}

ValueScale HonestValueScale(double low, double high, int maxSteps, double resolution) {
  const double minSpan = kMinResolutionSteps * resolution;
  if (std::isfinite(low) && std::isfinite(high) && low <= high && high - low < minSpan) {
    const double middle = (low + high) / 2;
    // Readings on one side of zero keep the scale there.
    const double wideLow = low >= 0 ? std::max(0.0, middle - minSpan / 2) : middle - minSpan / 2;
    const double wideHigh = high <= 0 ? std::min(0.0, middle + minSpan / 2) : middle + minSpan / 2;
    low = wideHigh - wideLow < minSpan ? (wideLow == 0 ? 0 : wideHigh - minSpan) : wideLow;
    high = low + minSpan;
  }
  return NiceValueScale(low, high, maxSteps);
}

double NiceTimeStep(double spanMs, int maxSteps) {
  constexpr double kSecond = 1000, kMinute = 60 * kSecond, kHour = 60 * kMinute;
  constexpr double kDay = 24 * kHour;
  static constexpr std::array kSteps{
      1 * kSecond,  2 * kSecond,  5 * kSecond, 10 * kSecond, 15 * kSecond, 20 * kSecond,
      30 * kSecond, 1 * kMinute,  2 * kMinute, 5 * kMinute,  10 * kMinute, 15 * kMinute,
      20 * kMinute, 30 * kMinute, 1 * kHour,   2 * kHour,    3 * kHour,    4 * kHour,
      6 * kHour,    8 * kHour,    12 * kHour,  1 * kDay};
  const double raw = std::max(0.0, spanMs) / std::max(1, maxSteps);
  for (double step : kSteps)
    if (step >= raw) return step;
  // Beyond a day: whole days in steps of 1, 2 or 5 times a power of ten.
  return NiceStep(raw / kDay, 1) * kDay;
}

double TimeStepForWidth(double fromMs, double toMs, double utcOffsetMs, double plotPixels,
                        double labelPixels, double minPixels, int minLabels) {
  const double span = toMs - fromMs;
  const auto ticks = [&](double step) {
    return static_cast<int>(TimeTicks(fromMs, toMs, step, utcOffsetMs).size());
  };
  const auto pixels = [&](double step) { return span > 0 ? step / span * plotPixels : 0; };
  // The steps from the coarsest that still splits the span in two, finer.
  std::vector<double> steps;
  for (int n = 1; n <= 4000 && (steps.empty() || steps.back() > 1000);
       n = n < 20 ? n + 1 : n * 5 / 4) {
    const double step = NiceTimeStep(span, n);
    if (steps.empty() || step < steps.back()) steps.push_back(step);
  }
  // The coarsest with room to spare and enough labels; else the coarsest
  // whose labels still fit side by side; else the coarsest that fits at all.
  for (double need : {labelPixels, minPixels}) {
    for (double step : steps)
      if (pixels(step) >= need && ticks(step) >= minLabels) return step;
  }
  for (std::size_t i = 1; i < steps.size(); ++i)
    if (pixels(steps[i]) < minPixels) return steps[i - 1];
  return steps.empty() ? NiceTimeStep(span, 1) : steps.back();
}

std::vector<double> TimeTicks(double fromMs, double toMs, double stepMs, double utcOffsetMs) {
  std::vector<double> out;
  if (!(stepMs > 0) || !(toMs >= fromMs) || !std::isfinite(fromMs) || !std::isfinite(toMs))
    return out;
  // No axis needs more ticks than this; a tiny step on a wide range is a fault.
  constexpr double kMaxTicks = 1000;
  if ((toMs - fromMs) / stepMs > kMaxTicks) return out;
  const double firstLocal = std::ceil((fromMs + utcOffsetMs) / stepMs) * stepMs;
  for (double local = firstLocal; local - utcOffsetMs <= toMs; local += stepMs)
    out.push_back(local - utcOffsetMs);
  return out;
}

}  // namespace ticks
