#include "PtyPeer.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <stdexcept>

namespace {

constexpr auto kBound = std::chrono::seconds(5);

void MakeRaw(int fd) {
  termios t{};
  ::tcgetattr(fd, &t);
  ::cfmakeraw(&t);
  ::tcsetattr(fd, TCSANOW, &t);
}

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

Pty::Pty() {
  std::array<char, 128> name{};
  if (::openpty(&master_, &slave_, name.data(), nullptr, nullptr) != 0) {
    throw std::runtime_error("openpty failed");
  }
  slavePath_ = name.data();
  MakeRaw(master_);
  MakeRaw(slave_);
}

Pty::~Pty() {
  Hangup();
}

void Pty::Hangup() {
  if (slave_ >= 0) ::close(slave_);
  if (master_ >= 0) ::close(master_);
  slave_ = master_ = -1;
}

void Pty::Send(const Bytes& bytes) const {
  WriteAll(master_, bytes);
}

int Pty::InputQueued() const {
  int n = 0;
  ::ioctl(slave_, FIONREAD, &n);
  return n;
}

bool Pty::WaitInputQueued(int count) const {
  return WaitUntil([&] { return InputQueued() >= count; });
}

Bytes Pty::ReadFromPort(std::size_t max) const {
  Bytes out(max);
  pollfd p{master_, POLLIN, 0};
  if (::poll(&p, 1, 2000) <= 0) return {};
  const ssize_t n = ::read(master_, out.data(), max);
  out.resize(n > 0 ? std::size_t(n) : 0);
  return out;
}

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
  WaitUntil([&] {
    int unread = 0;
    ::ioctl(pty_.Master(), FIONREAD, &unread);
    return unread == 0 && !busy_;
  });
}

std::vector<Bytes> ScriptedPeer::Requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

NullModem::NullModem(Pty& a, Pty& b) : a_(a), b_(b), thread_([this] { Run(); }) {}

NullModem::~NullModem() {
  stop_ = true;
  if (thread_.joinable()) thread_.join();
}

void NullModem::Run() {
  std::array<uint8_t, 512> chunk{};
  while (!stop_) {
    std::array<pollfd, 2> p{pollfd{a_.Master(), POLLIN, 0}, pollfd{b_.Master(), POLLIN, 0}};
    if (::poll(p.data(), p.size(), 10) <= 0) continue;
    for (int i = 0; i < 2; ++i) {
      if (!(p[i].revents & POLLIN)) continue;
      const ssize_t n = ::read(p[i].fd, chunk.data(), chunk.size());
      if (n > 0)
        WriteAll(i == 0 ? b_.Master() : a_.Master(), Bytes(chunk.begin(), chunk.begin() + n));
    }
  }
}
