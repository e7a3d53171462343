// Cuts Modbus RTU requests out of the received byte stream. A request is
// recognised by its CRC-16; bytes that start no valid frame are slid over
// one at a time, so the framer finds its feet again after line noise.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <vector>

namespace sim {

class RtuFramer {
 public:
  void Feed(const uint8_t* data, std::size_t count);
  // The next complete request with a good CRC, if one has arrived.
  std::optional<std::vector<uint8_t>> Next();
  // Forgets a partial frame: called when the line has been quiet too long
  // for the bytes to belong to one frame.
  void DropPending();

  std::size_t Pending() const { return buffer_.size(); }
  std::size_t Discarded() const { return discarded_; }

 private:
  std::size_t ExpectedLength() const;
  bool CrcMatches(std::size_t offset, std::size_t length) const;
  bool FixedFrameFurtherOn() const;
  std::vector<uint8_t> Take(std::size_t length);

  std::deque<uint8_t> buffer_;
  std::size_t discarded_ = 0;
};

}  // namespace sim
