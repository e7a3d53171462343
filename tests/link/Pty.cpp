#include "tests/link/Pty.h"

#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <stdexcept>

namespace {

constexpr auto kBound = std::chrono::seconds(5);

// Bytes written to one side reach the other side's queue from a kernel work
// item, which a loaded machine runs late; FIONREAD alone then reads 0 for
// bytes already written. A poll on an empty queue moves them across first.
int QueuedOn(int fd) {
  pollfd p{fd, POLLIN, 0};
  ::poll(&p, 1, 0);
  int n = 0;
  ::ioctl(fd, FIONREAD, &n);
  return n;
}

void MakeRaw(int fd) {
  termios t{};
  ::tcgetattr(fd, &t);
  ::cfmakeraw(&t);
  ::tcsetattr(fd, TCSANOW, &t);
}

}  // namespace

Pty::Pty() {
  std::array<char, 256> name{};
  if (::openpty(&master_, &slave_, name.data(), nullptr, nullptr) != 0) {
    throw std::runtime_error("openpty failed");
  }
  slavePath_ = name.data();
  MakeRaw(master_);
  MakeRaw(slave_);
}

Pty::~Pty() {
  Hangup();
  if (slave_ >= 0) ::close(slave_);
}

termios Pty::SlaveTermios() const {
  termios t{};
  ::tcgetattr(slave_, &t);
  return t;
}

// Only the master closes: that hangs up every open slave. The test's own
// slave stays open until the pair is destroyed, which keeps the terminal's
// number taken: once it is free the kernel gives it to the next pair made
// anywhere on the machine, and a port that reopens the old path would open a
// line of another test running at the same time. Kept, the path names no
// device, as after a real hang-up.
void Pty::Hangup() {
  if (master_ >= 0) ::close(master_);
  master_ = -1;
}

void Pty::Send(const Bytes& bytes) const {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(master_, bytes.data() + done, bytes.size() - done);
    if (n <= 0) throw std::runtime_error("write to the master failed");
    done += std::size_t(n);
  }
}

int Pty::InputQueued() const {
  return QueuedOn(slave_);
}

int Pty::OutputUnread() const {
  return QueuedOn(master_);
}

bool Pty::WaitInputQueued(int count) const {
  const auto until = std::chrono::steady_clock::now() + kBound;
  while (InputQueued() < count) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

Bytes Pty::ReadFromPort(std::size_t max) const {
  Bytes out(max);
  pollfd p{master_, POLLIN, 0};
  if (::poll(&p, 1, 2000) <= 0) return {};
  const ssize_t n = ::read(master_, out.data(), max);
  out.resize(n > 0 ? std::size_t(n) : 0);
  return out;
}

Bytes Pty::Received(int ms) const {
  Bytes bytes;
  pollfd p{master_, POLLIN, 0};
  while (::poll(&p, 1, bytes.empty() ? ms : 20) > 0) {
    std::array<uint8_t, 256> chunk{};
    const ssize_t n = ::read(master_, chunk.data(), chunk.size());
    if (n <= 0) break;
    bytes.insert(bytes.end(), chunk.begin(), chunk.begin() + n);
  }
  return bytes;
}

NullModem::NullModem(const Pty& a, const Pty& b) : a_(a.Master()), b_(b.Master()) {
  thread_ = std::thread([this] { Carry(); });
}

NullModem::~NullModem() {
  stop_ = true;
  thread_.join();
}

void NullModem::Carry() {
  const auto copy = [](int from, int to) {
    std::array<uint8_t, 512> chunk{};
    const ssize_t n = ::read(from, chunk.data(), chunk.size());
    if (n > 0 && ::write(to, chunk.data(), std::size_t(n)) < 0) return;
  };
  while (!stop_) {
    std::array<pollfd, 2> ends{pollfd{a_, POLLIN, 0}, pollfd{b_, POLLIN, 0}};
    if (::poll(ends.data(), ends.size(), 20) <= 0) continue;
    if ((ends[0].revents & POLLIN) != 0) copy(a_, b_);
    if ((ends[1].revents & POLLIN) != 0) copy(b_, a_);
    if (((ends[0].revents | ends[1].revents) & (POLLHUP | POLLERR)) != 0)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));  // a side not open yet
  }
}
