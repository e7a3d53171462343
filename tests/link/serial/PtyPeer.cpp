/*
 * Plays a scripted instrument on a pty's master side. A thread started by the constructor gathers
 * incoming bytes, cuts them into 8-byte requests, logs each one and writes back the script's
 * answer. The mutex guards the gathered bytes and the log, and destruction stops and joins the
 * thread.
 */
#include "tests/link/serial/PtyPeer.h"

#include <poll.h>
#include <unistd.h>

#include <array>
#include <chrono>

namespace {

constexpr auto kBound = std::chrono::seconds(5);

void WriteAll(int fd, const Bytes& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0) return;
    done += std::size_t(n);
  }
}

template <typename Done>
bool WaitUntil(Done&& done) {
  const auto until = std::chrono::steady_clock::now() + kBound;
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

}  // namespace

ScriptedPeer::ScriptedPeer(Pty& pty, Script script)
    : pty_(pty), script_(std::move(script)), thread_([this] { Run(); }) {}

ScriptedPeer::~ScriptedPeer() {
  Stop();
}

void ScriptedPeer::Stop() {
  stop_ = true;
  if (thread_.joinable()) thread_.join();
}

void ScriptedPeer::Run() {
  std::array<uint8_t, 256> chunk{};
  while (!stop_) {
    pollfd p{pty_.Master(), POLLIN, 0};
    if (::poll(&p, 1, 10) <= 0 || !(p.revents & POLLIN)) continue;
    // Raised before the read empties the line, so WaitIdle cannot find the line empty and the flag
    // clear while a request is in hand.
    busy_ = true;
    const ssize_t n = ::read(pty_.Master(), chunk.data(), chunk.size());
    if (n > 0) {
      std::lock_guard lock(mutex_);
      pending_.insert(pending_.end(), chunk.begin(), chunk.begin() + n);
    }
    for (;;) {
      Bytes request;
      {
        std::lock_guard lock(mutex_);
        // A partial request stays for the next read: 20 bytes give two requests and leave 4.
        if (pending_.size() < 8) break;
        request.assign(pending_.begin(), pending_.begin() + 8);
        pending_.erase(pending_.begin(), pending_.begin() + 8);
        requests_.push_back(request);
      }
      WriteAll(pty_.Master(), script_(request));
    }
    busy_ = false;
  }
}

void ScriptedPeer::WaitIdle() const {
  // Unread output must be tested before the flag; the other way round, the thread could take a
  // request between the two tests and still look idle.
  WaitUntil([&] { return pty_.OutputUnread() == 0 && !busy_; });
}

std::vector<Bytes> ScriptedPeer::Requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}
