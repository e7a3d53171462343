#include "tools/sim/Instruments.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <numbers>

namespace sim {
namespace {

constexpr uint8_t kReadHolding = 3;
constexpr uint8_t kReadInput = 4;
constexpr uint16_t kMaxCount = 125;

constexpr uint16_t kPtRegister = 2;
constexpr uint16_t kCtRegister = 3;
constexpr uint16_t kThreePhaseFirst = 20;
constexpr uint16_t kThreePhaseLast = 46;

uint64_t Mix(uint64_t x) {
  x += 0x9E3779B97F4A7C15ull;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
  return x ^ (x >> 31);
}

// A repeatable number in [0, 1) for the given key.
double Unit(uint64_t seed, uint64_t a, uint64_t b, uint64_t c = 0) {
  const uint64_t h = Mix(Mix(Mix(seed ^ a) ^ b) ^ c);
  return static_cast<double>(h >> 11) / 9007199254740992.0;
}

uint16_t Word(double value) {
  return static_cast<uint16_t>(std::clamp(std::lround(value), 0L, 65535L));
}

void PutLong(std::vector<uint16_t>& regs, std::size_t at, double value) {
  const auto v = static_cast<uint32_t>(std::clamp(std::llround(value), 0LL, 4294967295LL));
  regs[at] = static_cast<uint16_t>(v >> 16);
  regs[at + 1] = static_cast<uint16_t>(v & 0xFFFF);
}

// One phase of a three-phase output at nominal load.
struct Phase {
  double volts;
  double amps;
  double powerFactor;
};

struct ThreePhaseOutput {
  std::array<Phase, 3> phases;
  uint8_t signHi;  // bit 7 phase A, 6 phase B, 5 phase C: reverse power flow
};

// Slave 1 feeds about 4 kW a phase; slave 2, the current source, about 3 kW,
// with phase C running backwards so both power prefixes show.
constexpr std::array<ThreePhaseOutput, 2> kThreePhase{{
    {{{{220.0, 20.0, 0.990}, {220.6, 20.2, 0.988}, {219.5, 19.8, 0.992}}}, 0x00},
    {{{{220.2, 15.0, 0.985}, {219.6, 15.1, 0.990}, {220.4, 14.9, 0.987}}}, 0x20},
}};

double LineVoltage(double a, double b) {
  return std::sqrt(a * a + b * b + a * b);
}

}  // namespace

std::vector<RegisterBlock> BlocksOf(uint8_t slave, uint8_t function) {
  if ((slave == 1 || slave == 2) && function == kReadInput)
    return {{kPtRegister, kCtRegister}, {kThreePhaseFirst, kThreePhaseLast}};
  if (slave == 3 && function == kReadHolding) return {{0, 13}};
  if (slave == 4 && function == kReadHolding) return {{6, 7}};
  return {};
}

Bench::Bench(uint64_t seed, std::array<Ratios, 2> threePhaseRatios)
    : seed_(seed), ratios_(threePhaseRatios) {}

bool Bench::ReadsRatios(const ReadRequest& r) {
  if ((r.slave != 1 && r.slave != 2) || r.function != kReadInput) return false;
  const int last = r.start + r.count - 1;
  return r.count > 0 && r.start <= kCtRegister && last >= kPtRegister;
}

double Bench::Drift(int slave, int quantity) const {
  // A slow swing of a few tenths of a percent, period about 48 polls, with a
  // phase of its own per quantity, plus a little measurement noise.
  const double phase = 2 * std::numbers::pi * Unit(seed_, static_cast<uint64_t>(slave), quantity);
  const double swing = std::sin(2 * std::numbers::pi * step_[slave] / 48.0 + phase);
  const double noise = Unit(seed_, static_cast<uint64_t>(slave) + 16, quantity, step_[slave]) - 0.5;
  return 1.0 + 0.004 * swing + 0.0006 * noise;
}

std::vector<uint16_t> Bench::ThreePhaseImage(int slave, bool zeroRatios) {
  std::vector<uint16_t> regs(kThreePhaseLast + 1, 0);
  const Ratios ratios = zeroRatios ? Ratios{0, 0} : ratios_[static_cast<std::size_t>(slave - 1)];
  regs[kPtRegister] = ratios.pt;
  regs[kCtRegister] = ratios.ct;

  const ThreePhaseOutput& out = kThreePhase[static_cast<std::size_t>(slave - 1)];
  std::array<double, 3> volts{}, amps{}, pf{}, p{}, q{}, s{};
  for (int i = 0; i < 3; ++i) {
    const Phase& ph = out.phases[static_cast<std::size_t>(i)];
    volts[i] = ph.volts * Drift(slave, i);
    amps[i] = ph.amps * Drift(slave, 3 + i);
    pf[i] = std::min(1.0, ph.powerFactor * (1 + (Drift(slave, 6 + i) - 1) * 0.5));
    s[i] = volts[i] * amps[i];
    p[i] = s[i] * pf[i];
    q[i] = std::sqrt(std::max(0.0, s[i] * s[i] - p[i] * p[i]));
  }
  const double freq = 50.0 * (1 + (Drift(slave, 9) - 1) * 0.25);

  const auto at = [&regs](int reg) -> uint16_t& { return regs[static_cast<std::size_t>(reg)]; };
  for (int i = 0; i < 3; ++i) {
    at(20 + i) = Word(volts[i] * 10);   // 0.1 V
    at(26 + i) = Word(amps[i] * 1000);  // mA
    // The voltage-output instrument counts power in 0.1 kW, the
    // current-output instrument in 0.1 W (both shown in kW).
    const double perWatt = slave == 1 ? 0.01 : 10.0;
    at(30 + i) = Word(p[i] * perWatt);
    at(34 + i) = Word(q[i] * perWatt);
    at(38 + i) = Word(s[i] * perWatt);
    at(42 + i) = Word(pf[i] * 1000);  // thousandths
  }
  at(23) = Word(LineVoltage(volts[0], volts[1]) * 10);  // A-B
  at(24) = Word(LineVoltage(volts[2], volts[0]) * 10);  // C-A
  at(25) = Word(LineVoltage(volts[1], volts[2]) * 10);  // B-C
  at(29) = static_cast<uint16_t>(out.signHi << 8);
  // Totals are kept in whole watts so that three phases fit one register.
  at(33) = Word(p[0] + p[1] + p[2]);
  at(37) = Word(q[0] + q[1] + q[2]);
  at(41) = Word(s[0] + s[1] + s[2]);
  at(45) = Word((p[0] + p[1] + p[2]) / (s[0] + s[1] + s[2]) * 1000);
  at(46) = Word(freq * 100);  // 0.01 Hz
  return regs;
}

std::vector<uint16_t> Bench::SinglePhaseImage() {
  std::vector<uint16_t> regs(14, 0);
  const double volts = 220.0 * Drift(3, 0);
  const double amps = 10.0 * Drift(3, 1);
  const double pf = std::min(1.0, 0.990 * (1 + (Drift(3, 2) - 1) * 0.5));
  const double s = volts * amps;
  const double p = s * pf;
  const double q = std::sqrt(std::max(0.0, s * s - p * p));
  const double freq = 50.0 * (1 + (Drift(3, 3) - 1) * 0.25);
  // Thousandths of V, A, kW, kvar, kVA, 1 and Hz, high word first.
  const std::array<double, 7> values{volts, amps, p / 1000, q / 1000, s / 1000, pf, freq};
  for (std::size_t i = 0; i < values.size(); ++i) PutLong(regs, 2 * i, values[i] * 1000);
  return regs;
}

std::vector<uint16_t> Bench::DirectCurrentImage() {
  std::vector<uint16_t> regs(8, 0);
  const auto volts = static_cast<float>(220.0 * Drift(4, 0));
  const auto bits = std::bit_cast<uint32_t>(volts);
  regs[6] = static_cast<uint16_t>(bits >> 16);
  regs[7] = static_cast<uint16_t>(bits & 0xFFFF);
  return regs;
}

Served Bench::Read(const ReadRequest& r, bool zeroRatios) {
  const auto blocks = BlocksOf(r.slave, r.function);
  if (blocks.empty()) return {ExceptionCode::IllegalFunction, {}};
  if (r.count == 0 || r.count > kMaxCount) return {ExceptionCode::IllegalDataValue, {}};
  const int last = r.start + r.count - 1;
  const bool inside = std::any_of(blocks.begin(), blocks.end(), [&](const RegisterBlock& b) {
    return r.start >= b.first && last <= b.last;
  });
  if (!inside) return {ExceptionCode::IllegalDataAddress, {}};

  std::vector<uint16_t> image;
  const bool readings = !ReadsRatios(r);
  if (readings) ++step_[r.slave];
  if (r.slave <= 2)
    image = ThreePhaseImage(r.slave, zeroRatios);
  else if (r.slave == 3)
    image = SinglePhaseImage();
  else
    image = DirectCurrentImage();
  return {ExceptionCode::None,
          std::vector<uint16_t>(image.begin() + r.start, image.begin() + last + 1)};
}

}  // namespace sim
