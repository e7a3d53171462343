// The simulator's truth log, read as it grows, and the captions each entry
// must produce, computed from the registers alone.
#pragma once

#include <cstdint>
#include <deque>
#include <fstream>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

struct TruthEntry {
  int slave = 0;
  int function = 0;
  int start = 0;
  std::vector<uint16_t> registers;
  std::string fault;
};

class TruthReader {
 public:
  explicit TruthReader(const std::string& path) : path_(path) {}
  // Reads the lines written since the last call.
  void Catch();
  // The latest readings entries of a slave, oldest first (ratio reads left
  // out); only the last `kKept` are kept, so that the reader does not grow.
  static constexpr std::size_t kKept = 32;
  const std::deque<TruthEntry>& ReadingsOf(int slave) { return readings_[slave]; }
  // Readings entries of a slave read so far, including those no longer kept.
  long CountOf(int slave) { return counts_[slave]; }

 private:
  std::string path_;
  std::ifstream file_;
  std::string partial_;
  std::map<int, std::deque<TruthEntry>> readings_;
  std::map<int, long> counts_;
};

using Captions = std::vector<std::pair<std::string, std::string>>;  // label, text

struct RatioPair {
  uint16_t pt;
  uint16_t ct;
};

// The captions an accepted reply carrying `registers` must leave on the window.
Captions ExpectedCaptions(int slave, const std::vector<uint16_t>& registers, RatioPair ratios,
                          std::string_view separator);
