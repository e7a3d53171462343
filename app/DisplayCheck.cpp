/*
 * Lists the candidate platform names in order and reports success at the first that passes its
 * test. For xcb the test is a real connection, made from DISPLAY over a local socket or TCP and
 * closed at once; for wayland a set WAYLAND_DISPLAY is enough, and other names pass untested.
 * Nothing is kept between calls.
 */
#include "app/DisplayCheck.h"

#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <cerrno>
#include <cstring>
#include <string>

namespace {

constexpr int kConnectTimeoutMs = 2000;

// The argument wins over the environment, and an option in last place, without a value, is
// ignored. QT_QPA_PLATFORM may hold several names: "wayland;xcb" gives two candidates.
QStringList Platforms(int argc, char** argv) {
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::strcmp(argv[i], "-platform") == 0 || std::strcmp(argv[i], "--platform") == 0)
      return {QString::fromLocal8Bit(argv[i + 1])};
  }
  const QString chosen = qEnvironmentVariable("QT_QPA_PLATFORM");
  if (!chosen.isEmpty()) return chosen.split(';', Qt::SkipEmptyParts);
  if (!qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")) return {"wayland", "xcb"};
  return {"xcb"};
}

// Connects within the timeout; false when nothing answers.
bool Answers(int fd, const sockaddr* address, socklen_t length) {
  if (::connect(fd, address, length) == 0) return true;
  if (errno != EINPROGRESS) return false;
  pollfd wait{fd, POLLOUT, 0};
  // The socket turns writable when the connection fails as well as when it succeeds, so SO_ERROR
  // must be read afterwards to tell the two apart.
  if (::poll(&wait, 1, kConnectTimeoutMs) != 1) return false;
  int error = 0;
  socklen_t size = sizeof error;
  return ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error == 0;
}

bool LocalServerAnswers(int number) {
  const std::string path = "/tmp/.X11-unix/X" + std::to_string(number);
  // The abstract name first (as libxcb tries it), then the file.
  for (const bool abstract : {true, false}) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::size_t offset = abstract ? 1 : 0;
    if (path.size() + offset >= sizeof address.sun_path) return false;
    std::memcpy(address.sun_path + offset, path.data(), path.size());
    // An abstract name starts with a zero byte and ends where the length says; a file path counts
    // its closing zero instead. For display 0 the path has 17 characters, so both forms count 18
    // bytes after the family field.
    const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + offset +
                                               path.size() + (abstract ? 0 : 1));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    const bool answered = Answers(fd, reinterpret_cast<const sockaddr*>(&address), length);
    ::close(fd);
    if (answered) return true;
  }
  return false;
}

bool TcpServerAnswers(const QByteArray& host, int number) {
  addrinfo hints{};
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  // Display 10 is served on TCP port 6010.
  const std::string port = std::to_string(6000 + number);
  if (::getaddrinfo(host.constData(), port.c_str(), &hints, &found) != 0) return false;
  bool answered = false;
  // A host may resolve to several addresses; the first that answers ends the loop, and each may
  // use the full timeout.
  for (const addrinfo* a = found; a != nullptr && !answered; a = a->ai_next) {
    const int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) continue;
    answered = Answers(fd, a->ai_addr, a->ai_addrlen);
    ::close(fd);
  }
  ::freeaddrinfo(found);
  return answered;
}

// DISPLAY is [host]:number[.screen]; no host (or "unix") is this machine's socket.
bool XServerAnswers() {
  const QByteArray display = qgetenv("DISPLAY");
  // The last colon separates the number, so a host may contain colons itself. "localhost:10.0"
  // gives host "localhost" and number 10.
  const qsizetype colon = display.lastIndexOf(':');
  if (colon < 0) return false;
  const QByteArray host = display.left(colon);
  bool ok = false;
  const int number = display.mid(colon + 1).split('.').front().toInt(&ok);
  if (!ok || number < 0) return false;
  if (host.isEmpty() || host == "unix") return LocalServerAnswers(number);
  return TcpServerAnswers(host, number);
}

}  // namespace

bool WindowSystemReachable(int argc, char** argv) {
  for (const QString& platform : Platforms(argc, argv)) {
    // Drops platform parameters after a colon: "offscreen:a=b" is judged as "offscreen".
    const QString name = platform.section(':', 0, 0);
    if (name == "xcb") {
      if (XServerAnswers()) return true;
    } else if (name.startsWith("wayland")) {
      if (!qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")) return true;
    } else {
      return true;
    }
  }
  return false;
}
