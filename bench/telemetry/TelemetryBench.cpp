// What publishing costs: processor time added to a poll cycle on the window's
// thread (the observer building its four messages and queueing them) while
// the network thread sends to a local mosquitto, and how many messages per
// second that broker takes in sustained, each acknowledged (QoS 1).
#include <QDir>
#include <QTemporaryDir>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "bench/common/Figures.h"
#include "display/Readings.h"
#include "telemetry/Telemetry.h"
#include "tests/telemetry/BrokerProcess.h"

namespace {

struct Cycle {
  TRecord_3AC u3ac{}, i3ac{};
  TRecord_1AC ac1{};
  TRecord_UDC udc{};
};

Cycle MakeCycle(int n) {
  Cycle c;
  std::memset(&c.u3ac, 0, sizeof c.u3ac);
  c.u3ac.Ua = c.u3ac.Ub = c.u3ac.Uc = static_cast<uint16_t>(2200 + n % 7);
  c.u3ac.UAB = c.u3ac.UCA = c.u3ac.UBC = 3804;
  c.u3ac.Ia = c.u3ac.Ib = c.u3ac.Ic = 1234;
  c.u3ac.Pa = c.u3ac.Qa = c.u3ac.Sa = 11;
  c.u3ac.PFa = c.u3ac.PFb = c.u3ac.PFc = 999;
  c.u3ac.Freq = 5008;
  c.u3ac.SignHi = 0xA0;
  c.i3ac = c.u3ac;
  c.ac1 = {0, 0, 0, 220050, 5000, 1100, 12, 1100, 999, 50010, 0};
  c.udc.singleU = 220.05F;
  return c;
}

// One poll cycle's four observer calls, as the window makes them.
void PublishCycle(ReadingObserver& observer, const Cycle& c) {
  const auto now = std::chrono::system_clock::now();
  const auto u = ThreePhaseReadings(c.u3ac, 10, 5, ThreePhaseColumn::VoltageOutput);
  observer.ReadingsShown({.instrument = Instrument::U3AC,
                          .time = now,
                          .captions = u,
                          .threePhase = &c.u3ac,
                          .pt = 10,
                          .ct = 5});
  const auto i = ThreePhaseReadings(c.i3ac, 1, 5, ThreePhaseColumn::CurrentOutput);
  observer.ReadingsShown({.instrument = Instrument::I3AC,
                          .time = now,
                          .captions = i,
                          .threePhase = &c.i3ac,
                          .pt = 1,
                          .ct = 5});
  const auto s = SinglePhaseReadings(c.ac1);
  observer.ReadingsShown(
      {.instrument = Instrument::OneAC, .time = now, .captions = s, .singlePhase = &c.ac1});
  const std::array<LabelText, 1> d{DCReading(c.udc)};
  observer.ReadingsShown({.instrument = Instrument::UDC, .time = now, .captions = d, .dc = &c.udc});
}

// The captions are the window's work, not the telemetry's: time them alone
// and subtract, so the figure is what publishing adds.
double CaptionMicros(const Cycle& c) {
  const double start = figures::ThreadCpuMicros();
  const auto u = ThreePhaseReadings(c.u3ac, 10, 5, ThreePhaseColumn::VoltageOutput);
  const auto i = ThreePhaseReadings(c.i3ac, 1, 5, ThreePhaseColumn::CurrentOutput);
  const auto s = SinglePhaseReadings(c.ac1);
  const LabelText d = DCReading(c.udc);
  const double spent = figures::ThreadCpuMicros() - start;
  if (u[0].text.empty() || i[0].text.empty() || s[0].text.empty() || d.text.empty()) return 0;
  return spent;
}

TelemetrySettings Settings(uint16_t port) {
  TelemetrySettings settings;
  settings.benchId = "bench";
  settings.mqtt.clientId = "rm4620-figures";
  settings.mqtt.url = {.tls = false, .host = "127.0.0.1", .port = port, .prefix = "bench-test"};
  return settings;
}

bool WaitFor(const std::function<bool()>& done, std::chrono::seconds within) {
  const auto end = std::chrono::steady_clock::now() + within;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

}  // namespace

int main() {
  QTemporaryDir dir;
  BrokerProcess broker(dir.path());
  if (!broker.Start()) {
    figures::Note("telemetry", "cannot start /usr/sbin/mosquitto");
    return 1;
  }
  const TelemetryLog quiet = [](TelemetryLevel, const std::string&) {};

  // 1. The window's side of a poll cycle, connected and sending meanwhile.
  {
    Telemetry telemetry(Settings(broker.Port()), quiet);
    std::string error;
    if (!telemetry.Start(error) ||
        !WaitFor([&] { return telemetry.Client().Connected(); }, std::chrono::seconds(10))) {
      figures::Note("telemetry", "cannot connect to the local broker");
      return 1;
    }
    constexpr int kCycles = 3000;
    std::vector<double> added;
    added.reserve(kCycles);
    for (int n = 0; n < kCycles; ++n) {
      const Cycle c = MakeCycle(n);
      const double captions = CaptionMicros(c);
      const double start = figures::ThreadCpuMicros();
      PublishCycle(telemetry.Observer(), c);
      added.push_back(figures::ThreadCpuMicros() - start - captions);
      // A short pause lets the network thread run as it would between cycles.
      if (n % 50 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    std::sort(added.begin(), added.end());
    figures::Print("telemetry: processor time added to a poll cycle on the window's thread, median",
                   figures::Median(added) / 1000.0, "ms", "< 0.1 ms", 4);
    figures::Print("telemetry: the same, 99th percentile", added[added.size() * 99 / 100] / 1000.0,
                   "ms", {}, 4);
    WaitFor([&] { return telemetry.Queue().Size() == 0; }, std::chrono::seconds(30));
  }

  // 2. Sustained rate: a backlog of readings (as after an outage) drained to
  // the broker, every message acknowledged.
  {
    Telemetry telemetry(Settings(broker.Port()), quiet);
    constexpr int kCycles = 5000;  // 20000 messages, the queue's bound
    for (int n = 0; n < kCycles; ++n) PublishCycle(telemetry.Observer(), MakeCycle(n));
    const std::size_t messages = telemetry.Queue().Size();
    const double start = figures::WallMillis();
    std::string error;
    if (!telemetry.Start(error)) return 1;
    const bool drained =
        WaitFor([&] { return telemetry.Queue().Size() == 0; }, std::chrono::seconds(120));
    const double seconds = (figures::WallMillis() - start) / 1000.0;
    if (!drained) {
      figures::Note("telemetry", "the backlog did not drain within 120 s");
      return 1;
    }
    figures::Print("telemetry: sustained messages to a local broker, QoS 1 acknowledged",
                   static_cast<double>(messages) / seconds, "messages/s", {}, 0);
    figures::Print("telemetry: time to drain a full queue (" + std::to_string(messages) +
                       " messages, about 68 minutes of readings)",
                   seconds, "s", {}, 2);
  }
  return 0;
}
