#include "tools/sim/RtuFramer.h"

#include <algorithm>

#include "protocol/UnitUtils.h"

namespace sim {
namespace {

constexpr std::size_t kFixedRequestLength = 8;  // functions 1 to 6
constexpr std::size_t kMinFrame = 4;

}  // namespace

void RtuFramer::Feed(const uint8_t* data, std::size_t count) {
  buffer_.insert(buffer_.end(), data, data + count);
}

void RtuFramer::DropPending() {
  discarded_ += buffer_.size();
  buffer_.clear();
}

std::size_t RtuFramer::ExpectedLength() const {
  // Write-multiple requests carry their own byte count; every other request
  // a master sends on this bus has the fixed 8-byte form.
  const uint8_t function = buffer_[1];
  if ((function == 15 || function == 16) && buffer_.size() >= 7) return 9 + buffer_[6];
  return kFixedRequestLength;
}

bool RtuFramer::CrcMatches(std::size_t offset, std::size_t length) const {
  uint16_t crc = 0xFFFF;
  for (std::size_t i = offset; i + 2 < offset + length; ++i) UpdateCRC16(buffer_[i], crc);
  return buffer_[offset + length - 2] == (crc & 0xFF) && buffer_[offset + length - 1] == (crc >> 8);
}

// While a long write-multiple frame seems to be arriving, a complete read
// request behind its start shows that the start was noise.
bool RtuFramer::FixedFrameFurtherOn() const {
  for (std::size_t at = 1; at + kFixedRequestLength <= buffer_.size(); ++at)
    if (CrcMatches(at, kFixedRequestLength)) return true;
  return false;
}

std::vector<uint8_t> RtuFramer::Take(std::size_t length) {
  const auto end = buffer_.begin() + static_cast<std::ptrdiff_t>(length);
  std::vector<uint8_t> frame(buffer_.begin(), end);
  buffer_.erase(buffer_.begin(), end);
  return frame;
}

std::optional<std::vector<uint8_t>> RtuFramer::Next() {
  while (buffer_.size() >= kMinFrame) {
    if (buffer_.size() >= kFixedRequestLength && CrcMatches(0, kFixedRequestLength))
      return Take(kFixedRequestLength);
    const std::size_t length = ExpectedLength();
    const bool variable = length != kFixedRequestLength;
    if (variable && buffer_.size() >= length && CrcMatches(0, length)) return Take(length);
    const bool mayStillComplete = buffer_.size() < std::max(kFixedRequestLength, length);
    if (mayStillComplete && !(variable && FixedFrameFurtherOn())) return std::nullopt;
    buffer_.pop_front();
    ++discarded_;
  }
  return std::nullopt;
}

}  // namespace sim
