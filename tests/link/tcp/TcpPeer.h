// A device server played by the test: a TCP port on 127.0.0.1 whose first
// connection is handed to a script running on a thread of its own.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

class TcpPeer {
 public:
  // Returns whether the connection stays open (it is closed at the end).
  using Script = std::function<bool(int fd)>;

  // Listens with room for `backlog` connections not yet accepted (or, with
  // listen = false, only holds the port, which refuses).
  explicit TcpPeer(bool listen = true, int backlog = 4) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(fd_, reinterpret_cast<sockaddr*>(&address), length);
    if (listen) ::listen(fd_, backlog);
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
  }
  ~TcpPeer() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    ::close(fd_);
  }
  TcpPeer(const TcpPeer&) = delete;
  TcpPeer& operator=(const TcpPeer&) = delete;

  std::string Address() const { return "tcp://127.0.0.1:" + std::to_string(port_); }
  int Port() const { return port_; }
  int Accepted() const { return accepted_; }

  // Runs `script` on the first connection; later ones are only counted.
  void Serve(Script script) {
    thread_ = std::thread([this, script = std::move(script)] {
      bool served = false;
      while (!stop_) {
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, 20) <= 0) continue;
        const int client = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) continue;
        ++accepted_;
        const bool keep = served || script(client);
        served = true;
        if (keep) held_.push_back(client);
      }
      for (int fd : held_) ::close(fd);
    });
  }

  // Waits up to `ms` for `count` bytes; what came.
  static std::vector<uint8_t> Receive(int fd, std::size_t count, int ms = 2000) {
    std::vector<uint8_t> bytes;
    while (bytes.size() < count) {
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, ms) <= 0) break;
      uint8_t chunk[64];
      const ssize_t n = ::recv(fd, chunk, std::min(sizeof chunk, count - bytes.size()), 0);
      if (n <= 0) break;
      bytes.insert(bytes.end(), chunk, chunk + n);
    }
    return bytes;
  }
  static void Send(int fd, const std::vector<uint8_t>& bytes) {
    ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
  }
  // Ends the connection with a reset instead of an orderly close.
  static void Reset(int fd) {
    const linger abort{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
    ::close(fd);
  }
  // Waits until the master has closed its end (or `ms` passed).
  static bool SeesClose(int fd, int ms) {
    pollfd p{fd, POLLIN, 0};
    uint8_t byte = 0;
    return ::poll(&p, 1, ms) > 0 && ::recv(fd, &byte, 1, MSG_DONTWAIT) == 0;
  }

 private:
  int fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<int> accepted_{0};
  std::vector<int> held_;  // connections the scripts left open, closed at the end
  std::thread thread_;
};
