/*
 * Opens a listening socket on the loopback address and hands out each connecting client as a Line.
 * Open returns either a listener that is ready to accept or null with the reason in `error`;
 * Accept then blocks until a client arrives or a stop is requested.
 */
#include "tools/sim/TcpListener.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace sim {
namespace {

std::string Failure(const std::string& what) {
  return what + ": " + std::strerror(errno);
}

}  // namespace

TcpListener::~TcpListener() {
  if (fd_ >= 0) ::close(fd_);
}

std::unique_ptr<TcpListener> TcpListener::Open(int port, std::string& error) {
  // Non-blocking, so that a client that gives up between poll and accept4 makes accept4 fail
  // instead of hanging the loop.
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) {
    error = Failure("socket");
    return nullptr;
  }
  const int on = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // getsockname overwrites `address` with the bound one, so port 0 ends up as the port the system
  // picked.
  socklen_t length = sizeof address;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), length) != 0 || ::listen(fd, 1) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    // The text is built before close, which may change errno.
    error = Failure("listening on 127.0.0.1:" + std::to_string(port));
    ::close(fd);
    return nullptr;
  }
  return std::unique_ptr<TcpListener>(new TcpListener(fd, ntohs(address.sin_port)));
}

std::string TcpListener::Address() const {
  return "tcp://127.0.0.1:" + std::to_string(port_);
}

std::unique_ptr<Line> TcpListener::Accept(const volatile std::sig_atomic_t& stop, int wakeFd) {
  while (stop == 0) {
    pollfd fds[2] = {{fd_, POLLIN, 0}, {wakeFd, POLLIN, 0}};
    // A signal or a readable wakeFd also ends the wait; going round again checks `stop`.
    if (::poll(fds, 2, -1) < 0 || (fds[0].revents & POLLIN) == 0) continue;
    const int client = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (client < 0) continue;
    // A reply leaves as one segment, as a device server sends what it packed.
    const int on = 1;
    ::setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    return Line::FromSocket(client, Address());
  }
  return nullptr;
}

}  // namespace sim
