/*
 * Pulls fields out of the simulator's log lines by plain text search and rebuilds the expected
 * captions from raw register words with exact integer scaling. Catch filters the finished lines
 * and queues them per slave; the registers of such an entry, with the ratios in force, are what
 * ExpectedCaptions takes. It picks the column layout from slave number and register count. The
 * open stream and the tail of an unfinished line persist between Catch calls, so a call resumes
 * where the last one stopped.
 */
#include "bench/reference/Truth.h"

#include <bit>
#include <cstdlib>

#include "bench/reference/Reference.h"

namespace {

// "key": as it appears in the JSON line, followed by `opening` ("" or a quote).
std::string Marker(std::string_view key, std::string_view opening) {
  std::string marker("\"");
  marker.append(key);
  marker.append("\":");
  marker.append(opening);
  return marker;
}

// Gives -1 when the key is absent. atoi stops at the first character after the number, so the
// comma that follows needs no handling.
int IntField(const std::string& line, std::string_view key) {
  const std::string marker = Marker(key, "");
  const std::size_t at = line.find(marker);
  return at == std::string::npos ? -1 : std::atoi(line.c_str() + at + marker.size());
}

std::string TextField(const std::string& line, std::string_view key) {
  const std::string marker = Marker(key, "\"");
  const std::size_t at = line.find(marker);
  if (at == std::string::npos) return {};
  const std::size_t from = at + marker.size();
  // Without a closing quote the length becomes larger than what is left, and substr then stops at
  // the end of the line.
  return line.substr(from, line.find('"', from) - from);
}

std::vector<uint16_t> Registers(const std::string& line) {
  std::vector<uint16_t> values;
  const std::size_t open = line.find("\"registers\":[");
  if (open == std::string::npos) return values;
  // 13 is the length of the searched text, so p starts just after the bracket.
  const char* p = line.c_str() + open + 13;
  while (*p != ']' && *p != '\0') {
    char* end = nullptr;
    values.push_back(static_cast<uint16_t>(std::strtoul(p, &end, 10)));
    // strtoul leaves end just after the number: a comma is stepped over, a closing bracket is left
    // for the loop test.
    p = *end == ',' ? end + 1 : end;
  }
  return values;
}

bool IsReadingsRequest(const TruthEntry& e) {
  return (e.slave <= 2 && e.function == 4 && e.start == 20) || (e.slave == 3 && e.function == 3) ||
         (e.slave == 4 && e.function == 3);
}

std::string Scaled(unsigned long long product, int scale, int decimals, std::string_view prefix,
                   std::string_view separator) {
  return reference::ScaledText(false, product, scale, decimals, prefix, separator);
}

// Appending, not operator+: GCC 12 warns wrongly about chains of it at -O3.
std::string Label(const std::string& column, std::string_view quantity, int phase = -1) {
  std::string name = column;
  name.append(quantity);
  if (phase >= 0) name.push_back(static_cast<char>('a' + phase));
  return name;
}

// Caption order of a three-phase column: voltages, currents, P Q S per phase,
// power factors, frequency; registers as the instrument map numbers them.
Captions ThreePhase(int slave, const std::vector<uint16_t>& reg, RatioPair r,
                    std::string_view separator) {
  const bool voltage = slave == 1;
  const std::string pre = voltage ? "lbl_U_" : "lbl_I_";
  const std::vector<std::string> lineNames = voltage
                                                 ? std::vector<std::string>{"UAB", "UCA", "UBC"}
                                                 : std::vector<std::string>{"Uab", "Uca", "Ubc"};
  const std::vector<std::string> uNames{"Ua", "Ub", "Uc", lineNames[0], lineNames[1], lineNames[2]};
  Captions c;
  // The leading 1ULL makes the product 64 bits wide; two 16-bit factors alone would be multiplied
  // as int and could overflow. 2200 with pt 10 gives 22000 tenths, shown as 2200.0.
  for (std::size_t i = 0; i < 6; ++i)
    c.emplace_back(Label(pre, uNames[i]), Scaled(1ULL * reg[i] * r.pt, 1, 1, {}, separator));
  for (std::size_t i = 0; i < 3; ++i)
    c.emplace_back(Label(pre, "I", static_cast<int>(i)),
                   Scaled(1ULL * reg[6 + i] * r.ct, 3, voltage ? 3 : 2, {}, separator));
  // The high byte holds one bit per phase from the top, shared by P, Q and S: 0xA0 gives "=" for
  // phases a and c and "~" for b.
  const int signHi = reg[9] >> 8;
  for (std::size_t phase = 0; phase < 3; ++phase) {
    const std::string_view prefix = ((signHi >> (7 - phase)) & 1) ? "=" : "~";
    for (const auto& [kind, first] : {std::pair{"P", 10}, {"Q", 14}, {"S", 18}})
      c.emplace_back(Label(pre, kind, static_cast<int>(phase)),
                     Scaled(1ULL * reg[first + phase] * r.pt * r.ct, voltage ? 1 : 4,
                            voltage ? 1 : 3, prefix, separator));
  }
  for (std::size_t i = 0; i < 3; ++i)
    c.emplace_back(Label(pre, "PF", static_cast<int>(i)), Scaled(reg[22 + i], 3, 3, {}, separator));
  c.emplace_back(Label(pre, "Freq"), Scaled(reg[26], 2, 2, {}, separator));
  return c;
}

Captions SinglePhase(const std::vector<uint16_t>& reg, std::string_view separator) {
  static const char* kNames[] = {"lbl_U", "lbl_I", "lbl_P", "lbl_Q", "lbl_S", "lbl_PF", "lbl_Freq"};
  static const int kDecimals[] = {2, 3, 3, 3, 3, 3, 2};
  Captions c;
  for (std::size_t i = 0; i < 7; ++i) {
    // High word first: 3 and 23442 make 3 * 65536 + 23442 = 220050, which is 220.05 at scale 3
    // with two decimals.
    const uint32_t count = (uint32_t{reg[2 * i]} << 16) | reg[2 * i + 1];
    c.emplace_back(kNames[i], Scaled(count, 3, kDecimals[i], {}, separator));
  }
  return c;
}

}  // namespace

void TruthReader::Catch() {
  if (!file_.is_open()) file_.open(path_);
  if (!file_.is_open()) return;
  // The previous call ended with the end-of-file state set; unless it is cleared, getline fails at
  // once even though the file has grown.
  file_.clear();
  std::string line;
  while (std::getline(file_, line)) {
    if (file_.eof()) {  // no newline yet: the rest of the line is still coming
      partial_ += line;
      break;
    }
    line = partial_ + line;
    partial_.clear();
    TruthEntry e{IntField(line, "slave"), IntField(line, "function"), IntField(line, "start"),
                 Registers(line), TextField(line, "fault")};
    if (!IsReadingsRequest(e)) continue;
    auto& kept = readings_[e.slave];
    // Counted apart from the queue, because the queue's size stops growing at kKept.
    ++counts_[e.slave];
    kept.push_back(std::move(e));
    if (kept.size() > kKept) kept.pop_front();
  }
}

Captions ExpectedCaptions(int slave, const std::vector<uint16_t>& registers, RatioPair ratios,
                          std::string_view separator) {
  // The exact size checks keep the fixed register indices in range; a combination that fits none
  // of the layouts yields no captions.
  if (slave <= 2 && registers.size() == 27) return ThreePhase(slave, registers, ratios, separator);
  if (slave == 3 && registers.size() == 14) return SinglePhase(registers, separator);
  if (slave == 4 && registers.size() == 2) {
    const float volts = std::bit_cast<float>((uint32_t{registers[0]} << 16) | registers[1]);
    return {{"lbl_UDC", reference::SingleText(volts, separator)}};
  }
  return {};
}
