// The bench's four instruments as register banks. Readings are realistic and
// drift slowly; they advance once per readings request of each slave, so the
// same seed and the same request sequence give the same values.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace sim {

struct ReadRequest {
  uint8_t slave;
  uint8_t function;
  uint16_t start;
  uint16_t count;
};

// Modbus exception codes the instruments answer with.
enum class ExceptionCode : uint8_t {
  None = 0,
  IllegalFunction = 1,
  IllegalDataAddress = 2,
  IllegalDataValue = 3,
  DeviceFailure = 4,
};

struct Served {
  ExceptionCode exception = ExceptionCode::None;
  std::vector<uint16_t> registers;
};

struct Ratios {
  uint16_t pt = 1;
  uint16_t ct = 1;
};

class Bench {
 public:
  static constexpr int kSlaves = 4;

  explicit Bench(uint64_t seed, std::array<Ratios, 2> threePhaseRatios = {});

  static bool IsSlave(uint8_t address) { return address >= 1 && address <= kSlaves; }
  // True when the request touches the PT/CT registers of a three-phase slave.
  static bool ReadsRatios(const ReadRequest& request);

  // The registers the addressed instrument answers with, or its exception.
  // zeroRatios serves PT and CT as 0 (an instrument still starting up).
  Served Read(const ReadRequest& request, bool zeroRatios = false);

 private:
  std::vector<uint16_t> ThreePhaseImage(int slave, bool zeroRatios);
  std::vector<uint16_t> SinglePhaseImage();
  std::vector<uint16_t> DirectCurrentImage();
  double Drift(int slave, int quantity) const;

  uint64_t seed_;
  std::array<Ratios, 2> ratios_;
  std::array<uint32_t, kSlaves + 1> step_{};  // readings requests served, per slave
};

// Register blocks that a slave serves for a function; any sub-range is served.
struct RegisterBlock {
  uint16_t first;
  uint16_t last;
};
std::vector<RegisterBlock> BlocksOf(uint8_t slave, uint8_t function);

}  // namespace sim
