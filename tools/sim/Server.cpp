#include "tools/sim/Server.h"

#include <poll.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <string>
#include <thread>

#include "protocol/UnitUtils.h"

namespace sim {
namespace {

constexpr int kBitsPerByte = 10;  // start, 8 data, stop
// Bytes that sit this long without completing a frame cannot belong to one.
constexpr auto kStaleBytes = std::chrono::milliseconds(50);
constexpr int kPollMs = 20;

// The local time of day to the millisecond, as the programs' traces write it,
// so that a verbose log and a trace of the same run line up.
std::string TimeOfDay(std::chrono::system_clock::time_point at) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(at);
  const auto ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(at.time_since_epoch()) % 1000;
  std::tm local{};
  ::localtime_r(&seconds, &local);
  char text[32];
  std::snprintf(text, sizeof text, "%02d:%02d:%02d.%03d", local.tm_hour, local.tm_min, local.tm_sec,
                static_cast<int>(ms.count()));
  return text;
}

ReadRequest DecodeRequest(const std::vector<uint8_t>& f) {
  ReadRequest r{f[0], f[1], 0, 0};
  if (f.size() >= 8) {
    r.start = static_cast<uint16_t>(f[2] << 8 | f[3]);
    r.count = static_cast<uint16_t>(f[4] << 8 | f[5]);
  }
  return r;
}

bool IsRead(const ReadRequest& r, std::size_t length) {
  return length == 8 && (r.function == 3 || r.function == 4);
}

}  // namespace

std::vector<uint8_t> BuildReplyFrame(const ReadRequest& request, const Served& served) {
  std::vector<uint8_t> frame{request.slave};
  if (served.exception != ExceptionCode::None) {
    frame.push_back(static_cast<uint8_t>(request.function | 0x80));
    frame.push_back(static_cast<uint8_t>(served.exception));
  } else {
    frame.push_back(request.function);
    frame.push_back(static_cast<uint8_t>(2 * served.registers.size()));
    for (uint16_t reg : served.registers) {
      frame.push_back(static_cast<uint8_t>(reg >> 8));
      frame.push_back(static_cast<uint8_t>(reg & 0xFF));
    }
  }
  AppendCRC16(frame);
  return frame;
}

Server::Server(const SimOptions& options, uint64_t seed, Line& line, TruthLog& truth)
    : options_(options),
      line_(&line),
      truth_(truth),
      bench_(seed, options.ratios),
      faults_(options.faults, options.faultRate, seed ^ 0xFA17u),
      requestsPerSlave_(256, 0) {}

Server::Clock::duration Server::ByteTime() const {
  return std::chrono::duration_cast<Clock::duration>(
      std::chrono::duration<double>(static_cast<double>(kBitsPerByte) / options_.baud));
}

bool Server::SleepUntil(Clock::time_point deadline) {
  while (*stop_ == 0) {
    const auto left = deadline - Clock::now();
    if (left <= Clock::duration::zero()) return true;
    std::this_thread::sleep_for(std::min<Clock::duration>(left, std::chrono::milliseconds(20)));
  }
  return false;
}

bool Server::Send(const std::vector<uint8_t>& bytes, Clock::time_point firstByteAt) {
  if (!SleepUntil(firstByteAt)) return true;
  // A device server sends what it packed once the reply has come off the
  // line: all of it, after its wire time.
  if (options_.pace && line_->IsSocket()) {
    if (!SleepUntil(firstByteAt + static_cast<long>(bytes.size()) * ByteTime())) return true;
    return line_->Write(bytes.data(), bytes.size());
  }
  // A real device is paced by its UART; a pseudo-terminal needs us to do it.
  if (!options_.pace || !line_->IsPseudoTerminal()) return line_->Write(bytes.data(), bytes.size());
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (!SleepUntil(firstByteAt + static_cast<long>(i) * ByteTime())) return true;
    if (!line_->Write(&bytes[i], 1)) return false;
  }
  // The last byte is on the line only after its own wire time.
  SleepUntil(firstByteAt + static_cast<long>(bytes.size()) * ByteTime());
  return true;
}

bool Server::Answer(const std::vector<uint8_t>& frame, Clock::time_point receivedAt) {
  const ReadRequest request = DecodeRequest(frame);
  if (!Bench::IsSlave(request.slave)) {
    if (options_.verbose) std::fprintf(stderr, "rm4620-sim: not ours: slave %d\n", request.slave);
    return true;
  }
  const RequestPlace place{request.slave, ++requestsPerSlave_[request.slave], ++requestsOverall_,
                           Bench::ReadsRatios(request)};
  const ReplyFaults faults = faults_.Decide(place);
  Served served = IsRead(request, frame.size()) ? bench_.Read(request, faults.zeroRatios)
                                                : Served{ExceptionCode::IllegalFunction, {}};
  if (faults.exception) served = {static_cast<ExceptionCode>(*faults.exception), {}};
  const std::vector<uint8_t> bytes = faults_.Apply(faults, BuildReplyFrame(request, served));

  if (faults.drop) {
    // Closing at the next request, not after the last reply, lets the master
    // read that reply: a hangup flushes what the terminal still holds.
    truth_.Write({request, {}, faults.Describe(), {}});
    dropRequested_ = true;
    return true;
  }
  // Logged before sending, so the truth is there once a master has the reply.
  truth_.Write({request, served, faults.Describe(), bytes});
  const auto turnaround = std::chrono::milliseconds(options_.turnaroundMs + faults.lateMs);
  const bool lineUp = bytes.empty() || Send(bytes, receivedAt + turnaround);
  if (options_.verbose) {
    const auto took = Clock::now() - receivedAt;
    const auto framedAt = std::chrono::system_clock::now() -
                          std::chrono::duration_cast<std::chrono::system_clock::duration>(took);
    std::fprintf(stderr,
                 "rm4620-sim: %s slave %d fn %d start %d count %d -> %zu bytes (%s), sent after "
                 "%.1f ms\n",
                 TimeOfDay(framedAt).c_str(), request.slave, request.function, request.start,
                 request.count, bytes.size(), faults.Describe().c_str(),
                 std::chrono::duration<double, std::milli>(took).count());
  }
  return lineUp;
}

ServeEnd Server::Run(const volatile std::sig_atomic_t& stop, int wakeFd) {
  stop_ = &stop;
  std::vector<uint8_t> received;
  auto lastByteAt = Clock::now();
  while (stop == 0) {
    pollfd fds[2] = {{line_->Fd(), POLLIN, 0}, {wakeFd, POLLIN, 0}};
    const int ready = ::poll(fds, 2, kPollMs);
    if (ready < 0) continue;  // interrupted by a signal; the loop condition decides
    const auto now = Clock::now();
    received.clear();
    if (fds[0].revents != 0 && !line_->ReadAvailable(received, fds[0].revents))
      return ServeEnd::LineLost;
    if (!received.empty()) {
      framer_.Feed(received.data(), received.size());
      lastByteAt = now;
    } else if (framer_.Pending() > 0 && now - lastByteAt > kStaleBytes) {
      framer_.DropPending();
    }
    while (auto frame = framer_.Next()) {
      if (!Answer(*frame, Clock::now())) return ServeEnd::LineLost;
      if (dropRequested_) return ServeEnd::Dropped;
      if (stop != 0) break;
    }
  }
  return ServeEnd::Stopped;
}

}  // namespace sim
