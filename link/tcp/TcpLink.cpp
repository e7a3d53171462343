#include "link/tcp/TcpLink.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

#include "protocol/Timing.h"

namespace {

// A server that stops answering is given up after about 11 s of silence
// while idle (keep-alive), or after 10 s of unacknowledged data.
constexpr int kKeepIdleS = 5;
constexpr int kKeepIntervalS = 2;
constexpr int kKeepCount = 3;
constexpr int kUserTimeoutMs = 10000;
constexpr int kLineBaudRate = 9600;
// The server's serial side runs the bench's 8N1 line.
constexpr int kLineHalfBits = Timing::HalfBitsPerCharacter(8, false, 2);

// Unique ownership of getaddrinfo's result.
struct AddrInfoFree {
  void operator()(addrinfo* info) const {
    if (info != nullptr) ::freeaddrinfo(info);
  }
};
using AddrInfoList = std::unique_ptr<addrinfo, AddrInfoFree>;

// A name lookup on a thread of its own: the window waits for it only up to
// its deadline. A lookup still running then finishes on its own and frees
// what it found.
struct Lookup {
  std::mutex mutex;
  std::condition_variable done;
  bool finished = false;
  bool abandoned = false;
  int status = 0;
  AddrInfoList result;
};

addrinfo Hints(int flags) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = flags | AI_NUMERICSERV;
  return hints;
}

[[noreturn]] void RaiseConnect(const TcpAddress& address, const std::string& reason) {
  throw PortError("无法连接 " + address.Text() + "：" + reason);
}

AddrInfoList Resolve(const TcpAddress& address, const Clock& clock, Clock::TimePoint deadline) {
  const std::string port = std::to_string(address.port);
  addrinfo* found = nullptr;
  const addrinfo numeric = Hints(AI_NUMERICHOST);
  if (::getaddrinfo(address.host.c_str(), port.c_str(), &numeric, &found) == 0)
    return AddrInfoList(found);

  auto lookup = std::make_shared<Lookup>();
  std::thread([lookup, host = address.host, port] {
    const addrinfo hints = Hints(AI_ADDRCONFIG);
    addrinfo* list = nullptr;
    const int status = ::getaddrinfo(host.c_str(), port.c_str(), &hints, &list);
    const std::lock_guard<std::mutex> lock(lookup->mutex);
    lookup->status = status;
    lookup->result.reset(list);
    if (lookup->abandoned) lookup->result.reset();
    lookup->finished = true;
    lookup->done.notify_all();
  }).detach();

  std::unique_lock<std::mutex> lock(lookup->mutex);
  if (!lookup->done.wait_for(lock, clock.Remaining(deadline), [&] { return lookup->finished; })) {
    lookup->abandoned = true;
    RaiseConnect(address, "主机名 '" + address.host + "' 未能及时解析");
  }
  if (lookup->status != 0) {
    RaiseConnect(address, "主机名 '" + address.host + "' 无法解析（" +
                              ::gai_strerror(lookup->status) + "）");
  }
  return std::move(lookup->result);
}

// A connected socket, or -1 with errno: the connect waits up to `deadline`.
int ConnectOne(const addrinfo& target, const Clock& clock, Clock::TimePoint deadline) {
  const int fd = ::socket(target.ai_family, target.ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (::connect(fd, target.ai_addr, target.ai_addrlen) == 0) return fd;
  if (errno == EINPROGRESS) {
    pollfd p{fd, POLLOUT, 0};
    const int ready = ::poll(&p, 1, static_cast<int>(clock.Remaining(deadline).count()));
    int error = ETIMEDOUT;
    socklen_t length = sizeof error;
    if (ready > 0) ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length);
    if (ready > 0 && error == 0) return fd;
    errno = error;
  }
  const int saved = errno;
  ::close(fd);
  errno = saved;
  return -1;
}

void SetOption(int fd, int level, int name, int value) {
  ::setsockopt(fd, level, name, &value, sizeof value);
}

// Each request leaves at once (no Nagle delay); a server that vanishes
// without a word is noticed by keep-alive and by the user time-out.
void TuneSocket(int fd) {
  SetOption(fd, IPPROTO_TCP, TCP_NODELAY, 1);
  SetOption(fd, SOL_SOCKET, SO_KEEPALIVE, 1);
  SetOption(fd, IPPROTO_TCP, TCP_KEEPIDLE, kKeepIdleS);
  SetOption(fd, IPPROTO_TCP, TCP_KEEPINTVL, kKeepIntervalS);
  SetOption(fd, IPPROTO_TCP, TCP_KEEPCNT, kKeepCount);
  SetOption(fd, IPPROTO_TCP, TCP_USER_TIMEOUT, kUserTimeoutMs);
}

std::string PeerOf(int fd) {
  sockaddr_storage peer{};
  socklen_t length = sizeof peer;
  if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &length) != 0) return {};
  char host[NI_MAXHOST];
  char port[NI_MAXSERV];
  if (::getnameinfo(reinterpret_cast<sockaddr*>(&peer), length, host, sizeof host, port,
                    sizeof port, NI_NUMERICHOST | NI_NUMERICSERV) != 0)
    return {};
  const bool v6 = peer.ss_family == AF_INET6;
  return (v6 ? "[" + std::string(host) + "]" : std::string(host)) + ":" + port;
}

std::string ReasonOf(int code) {
  return code == ECONNABORTED ? "串口服务器关闭了连接" : std::strerror(code);
}

}  // namespace

TcpLink::TcpLink(Clock& clock, QObject* parent) : QObject(parent), clock_(clock) {}

TcpLink::~TcpLink() {
  CloseSocket();
}

// ---- open and close ----

void TcpLink::Open() {
  if (IsOpen()) return;
  lastError_.clear();
  try {
    Adopt(Connect());
  } catch (const PortError& e) {
    lastError_ = e.what();
    throw;
  }
}

int TcpLink::Connect() {
  const Clock::TimePoint deadline = clock_.After(kConnectBound);
  const AddrInfoList targets = Resolve(address_, clock_, deadline);
  int code = EHOSTUNREACH;
  for (const addrinfo* target = targets.get(); target != nullptr; target = target->ai_next) {
    const int fd = ConnectOne(*target, clock_, deadline);
    if (fd >= 0) return fd;
    code = errno;
    if (clock_.Remaining(deadline).count() == 0) break;
  }
  if (code == ETIMEDOUT)
    RaiseConnect(address_, std::to_string(kConnectBound.count()) + " ms 内没有应答");
  RaiseConnect(address_, std::strerror(code));
}

void TcpLink::Adopt(int fd) {
  TuneSocket(fd);
  fd_ = fd;
  lostCode_ = 0;
  peer_ = PeerOf(fd);
  notifier_ = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
  connect(notifier_.get(), &QSocketNotifier::activated, this, &TcpLink::TakeInBetweenReads);
}

void TcpLink::Close() {
  CloseSocket();
}

void TcpLink::CloseSocket() {
  notifier_.reset();
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  lostCode_ = 0;
}

// ---- transfers ----

void TcpLink::Write(const uint8_t* data, std::size_t count) {
  if (!IsOpen() || count == 0) return;
  if (IsLost()) RaiseLost();
  const Clock::TimePoint deadline =
      clock_.After(std::chrono::milliseconds(kWriteMsPerByte * int(count) + kWriteMsConstant));
  std::size_t sent = 0;
  while (sent < count) {
    const ssize_t n = ::send(fd_, data + sent, count - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      sent += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN) {
      Lose(errno);
      RaiseLost();
    }
    pollfd p{fd_, POLLOUT, 0};
    if (::poll(&p, 1, static_cast<int>(clock_.Remaining(deadline).count())) <= 0) {
      Lose(ETIMEDOUT);
      RaiseLost();
    }
  }
}

std::size_t TcpLink::Read(void* dest, std::size_t count, Clock::TimePoint deadline) {
  if (!IsOpen() || count == 0) return 0;
  if (IsLost()) RaiseLost();
  auto* bytes = static_cast<char*>(dest);
  std::size_t placed = 0;
  bool waited = false;
  while (placed < count) {
    const ssize_t n = ::recv(fd_, bytes + placed, count - placed, MSG_DONTWAIT);
    if (n > 0) {
      placed += static_cast<std::size_t>(n);
      continue;
    }
    if (n == 0) Lose(ECONNABORTED);
    if (n < 0 && errno != EAGAIN && errno != EINTR) Lose(errno);
    if (IsLost()) RaiseLost();
    if (n < 0 && errno == EINTR) continue;
    // A wait that ends without data has used up the time that was left.
    if (waited) break;
    const std::chrono::milliseconds left = clock_.Remaining(deadline);
    pollfd p{fd_, POLLIN, 0};
    if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) == 0) waited = true;
  }
  return placed;
}

std::chrono::milliseconds TcpLink::ReadBound(std::size_t count) const {
  return std::chrono::milliseconds(
      Timing::ReadBound(kLineBaudRate, kLineHalfBits, static_cast<long long>(count)));
}

// What arrived late for an earlier request is dropped; a connection found
// closed here is reported, and the next transfer fails.
void TcpLink::ClearDeviceBuffers() {
  if (!IsOpen() || IsLost()) return;
  char sink[256];
  for (;;) {
    const ssize_t n = ::recv(fd_, sink, sizeof sink, MSG_DONTWAIT);
    if (n > 0) continue;
    if (n == 0) Lose(ECONNABORTED);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN) Lose(errno);
    return;
  }
}

// Between transactions: bytes nobody asked for are taken out (as the serial
// build's receive processing does), a closed or broken connection is lost.
void TcpLink::TakeInBetweenReads() {
  if (!IsOpen() || IsLost()) return;
  char sink[256];
  std::size_t taken = 0;
  for (;;) {
    const ssize_t n = ::recv(fd_, sink, sizeof sink, MSG_DONTWAIT);
    if (n > 0) {
      taken += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n == 0) Lose(ECONNABORTED);
    if (n < 0 && errno != EAGAIN) Lose(errno);
    break;
  }
  droppedBetweenReads_ += taken;
  if (taken > 0 && onRxBuf_) onRxBuf_(taken);
}

std::optional<std::size_t> TcpLink::QueuedInput() const {
  if (!IsOpen() || IsLost()) return std::nullopt;
  int pending = 0;
  if (::ioctl(fd_, FIONREAD, &pending) != 0 || pending < 0) return std::nullopt;
  return static_cast<std::size_t>(pending);
}

std::optional<std::string> TcpLink::PeerAddress() const {
  return peer_.empty() ? address_.HostPort() : peer_;
}

std::optional<std::string> TcpLink::LinkError() const {
  return lastError_;
}

// ---- loss ----

void TcpLink::Lose(int code) {
  if (IsLost()) return;
  lostCode_ = code;
  lastError_ = "与 " + address_.Text() + " 的连接已断开：" + ReasonOf(code);
  // A broken socket stays readable for ever: stop watching it.
  if (notifier_) notifier_->setEnabled(false);
  // Reported from the event loop, never from inside the logic's transfer.
  QMetaObject::invokeMethod(this, &TcpLink::ReportLoss, Qt::QueuedConnection);
}

void TcpLink::RaiseLost() const {
  throw PortError(lastError_);
}

// The report comes first, while the link still reads as open, so the logic
// takes the path of a lost device; then the dead connection goes, and the
// operator's next connect makes a new one.
void TcpLink::ReportLoss() {
  if (!IsOpen() || !IsLost()) return;
  if (onLost_) onLost_();
  CloseSocket();
}
