/*
 * Turns the command line into a filled SimOptions, a text to print, or an error message.
 * ParseOptions walks the arguments once: it handles the bare flags itself and looks up every other
 * name in the ValueOptions table, whose setter checks the following argument and stores it. The
 * setters share ParseNumber and ParseRatio for numeric values. Conflicts between options are
 * checked only after the walk, so the order of the arguments doesn't matter to them.
 */
#include "tools/sim/Options.h"

#include <charconv>
#include <functional>
#include <map>

namespace sim {
namespace {

// Succeeds only if the number spans the whole text: "12x" stops at the x and fails, as do an empty
// text, a leading space or plus sign, and a number too large for T. After a failure `value` may
// already be overwritten, as "12x" leaves 12 in it.
template <typename T>
bool ParseNumber(const std::string& text, T& value) {
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, value);
  return ec == std::errc{} && ptr == end && !text.empty();
}

// "N" sets both three-phase slaves, "S:N" only slave S (1 or 2).
bool ParseRatio(const std::string& text, std::array<Ratios, 2>& ratios, uint16_t Ratios::*field) {
  const auto colon = text.find(':');
  unsigned value = 0;
  // The range is checked before the cast to uint16_t, which would turn 65536 into 0. Only the
  // first colon splits, so "1:2:3" fails here on "2:3".
  if (!ParseNumber(text.substr(colon == std::string::npos ? 0 : colon + 1), value) || value > 65535)
    return false;
  if (colon == std::string::npos) {
    ratios[0].*field = ratios[1].*field = static_cast<uint16_t>(value);
    return true;
  }
  const std::string slave = text.substr(0, colon);
  if (slave != "1" && slave != "2") return false;
  // Slaves count from 1, the array from 0: "2:100" sets ratios[1] to 100 and leaves ratios[0]
  // alone.
  ratios[slave == "1" ? 0 : 1].*field = static_cast<uint16_t>(value);
  return true;
}

using Setter = std::function<bool(SimOptions&, const std::string&, std::string&)>;

// Maps each option that takes a value to its setter. A setter returns false to refuse the value;
// if it leaves the error string empty, ParseOptions words a general message. The table is built on
// the first call, and later calls return the same one.
const std::map<std::string, Setter>& ValueOptions() {
  static const std::map<std::string, Setter> options{
      {"--device",
       [](SimOptions& o, const std::string& v, std::string&) {
         o.device = v;
         // An empty path must be refused, since the checks at the end of ParseOptions read an
         // empty string as "not given".
         return !v.empty();
       }},
      {"--link",
       [](SimOptions& o, const std::string& v, std::string&) {
         o.link = v;
         return !v.empty();
       }},
      {"--tcp",
       [](SimOptions& o, const std::string& v, std::string&) {
         int port = 0;
         if (!ParseNumber(v, port) || port < 0 || port > 65535) return false;
         o.tcpPort = port;
         return true;
       }},
      {"--baud",
       [](SimOptions& o, const std::string& v, std::string&) {
         // The lower bound also keeps the server's byte time from dividing by zero. A rate
         // accepted here can still be refused by Line::OpenDevice, which knows only certain
         // speeds: 50 passes for a pseudo-terminal but not for a device.
         return ParseNumber(v, o.baud) && o.baud >= 50 && o.baud <= 4000000;
       }},
      {"--turnaround",
       [](SimOptions& o, const std::string& v, std::string&) {
         return ParseNumber(v, o.turnaroundMs) && o.turnaroundMs >= 0;
       }},
      {"--pt", [](SimOptions& o, const std::string& v,
                  std::string&) { return ParseRatio(v, o.ratios, &Ratios::pt); }},
      {"--ct", [](SimOptions& o, const std::string& v,
                  std::string&) { return ParseRatio(v, o.ratios, &Ratios::ct); }},
      {"--seed",
       [](SimOptions& o, const std::string& v, std::string&) {
         uint64_t seed = 0;
         if (!ParseNumber(v, seed)) return false;
         o.seed = seed;
         return true;
       }},
      {"--fault",
       [](SimOptions& o, const std::string& v, std::string& error) {
         auto rule = ParseFaultRule(v, error);
         if (rule) o.faults.push_back(*rule);
         return rule.has_value();
       }},
      {"--fault-rate",
       [](SimOptions& o, const std::string& v, std::string&) {
         // "nan" parses as a double but fails both comparisons, so it is refused too.
         return ParseNumber(v, o.faultRate) && o.faultRate >= 0 && o.faultRate <= 1;
       }},
      {"--truth",
       [](SimOptions& o, const std::string& v, std::string&) {
         o.truthFile = v;
         return !v.empty();
       }},
  };
  return options;
}

}  // namespace

// The defaults quoted here are plain text, so a changed default in SimOptions has to be changed
// here as well.
std::string UsageText() {
  return R"(Usage: rm4620-sim [options]
Simulates the bench's four Modbus RTU instruments (slaves 1-4) on a new
pseudo-terminal (its path is the first line printed) or on a serial device.

  --link PATH         make PATH a symbolic link to the pseudo-terminal
  --device PATH       serve on this serial device (raw, 8N1) instead
  --tcp PORT          serve RTU over TCP on 127.0.0.1:PORT instead, one master
                      at a time, as a serial device server would (0: a free
                      port; the address is the first line printed)
  --baud N            line speed for pacing and for --device (default 9600)
  --turnaround MS     pause between a request and its reply (default 5)
  --no-pace           send replies at once instead of at the wire rate
  --pt [S:]N          PT ratio of slave S (1 or 2), or of both (default 1)
  --ct [S:]N          CT ratio of slave S (1 or 2), or of both (default 1)
  --seed N            repeatable readings and random faults
  --fault RULE        inject a fault, repeatable: SLAVE:MODE[:ARG][@FIRST[-[LAST]]]
                      SLAVE is 1-4 or * (all); FIRST/LAST count the slave's
                      requests from 1. Modes:
                        silent          no reply
                        late:MS         reply MS ms later (default 200)
                        truncate:N      send only the first N bytes (default 3)
                        badcrc          spoil the CRC-16
                        wrongaddr       answer with another slave's address
                        exception:CODE  Modbus exception reply (default code 4)
                        zeroratios:K    PT and CT read 0 for the first K ratio
                                        requests (default 1)
                        garbage:N       N noise bytes before the reply (default 4)
                        drop:N          serve N requests of the slave (of all
                                        slaves for *), then close the line at
                                        the next one and exit
  --fault-rate P      a random fault on fraction P (0-1) of the replies
  --truth FILE        append one JSON line per reply served
  --verbose           log every request on stderr: the time of day it was
                      taken up, and how long its reply took to send
  --help              show this text
  --version           show the version
)";
}

ParseResult ParseOptions(const std::vector<std::string>& args) {
  SimOptions options;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--help" || arg == "-h") return HelpRequested{UsageText()};
    if (arg == "--version") return HelpRequested{"rm4620-sim " RM4620_VERSION "\n"};
    if (arg == "--no-pace") {
      options.pace = false;
      continue;
    }
    if (arg == "--verbose" || arg == "-v") {
      options.verbose = true;
      continue;
    }
    const auto setter = ValueOptions().find(arg);
    if (setter == ValueOptions().end()) return OptionError{"unknown option '" + arg + "'"};
    // Checked before the index moves on, so a trailing "--baud" gives an error instead of a read
    // past the end.
    if (i + 1 >= args.size()) return OptionError{arg + " needs a value"};
    std::string error;
    const std::string& value = args[++i];
    if (!setter->second(options, value, error))
      return OptionError{error.empty() ? "bad value '" + value + "' for " + arg : error};
  }
  if (!options.device.empty() && !options.link.empty())
    return OptionError{"--link applies to the pseudo-terminal only, not to --device"};
  // Tests whether a port was given, not its value, so "--tcp 0" conflicts with --device and --link
  // as well.
  if (options.tcpPort && (!options.device.empty() || !options.link.empty()))
    return OptionError{"--tcp serves without a terminal: not with --device or --link"};
  return options;
}

}  // namespace sim
