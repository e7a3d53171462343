// The simulator's end of a serial device server: a TCP port on the loopback
// address that takes one master at a time and carries the RTU bytes as they
// are, without any Modbus TCP header.
#pragma once

#include <csignal>
#include <memory>
#include <string>

#include "tools/sim/Line.h"

namespace sim {

class TcpListener {
 public:
  ~TcpListener();
  TcpListener(const TcpListener&) = delete;
  TcpListener& operator=(const TcpListener&) = delete;

  // Listens on 127.0.0.1:`port`; port 0 takes a free one.
  static std::unique_ptr<TcpListener> Open(int port, std::string& error);

  int Port() const { return port_; }
  // "tcp://127.0.0.1:PORT", the address a master connects to.
  std::string Address() const;
  // Waits for the next master; nothing when `stop` was raised (wakeFd readable).
  std::unique_ptr<Line> Accept(const volatile std::sig_atomic_t& stop, int wakeFd);

 private:
  TcpListener(int fd, int port) : fd_(fd), port_(port) {}

  int fd_;
  int port_;
};

}  // namespace sim
