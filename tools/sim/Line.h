// The simulator's end of the serial line: the master side of a new
// pseudo-terminal, a real serial device set to raw 8N1, or a master's TCP
// connection carrying the line's bytes.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace sim {

class Line {
 public:
  ~Line();
  Line(const Line&) = delete;
  Line& operator=(const Line&) = delete;

  // Creates a pseudo-terminal; the master program opens `Path()`.
  static std::unique_ptr<Line> OpenPseudoTerminal(std::string& error);
  static std::unique_ptr<Line> OpenDevice(const std::string& path, int baud, std::string& error);
  // Takes a connected, non-blocking socket; `path` names its address.
  static std::unique_ptr<Line> FromSocket(int fd, std::string path);

  int Fd() const { return fd_; }
  const std::string& Path() const { return path_; }
  bool IsPseudoTerminal() const { return keepOpenFd_ >= 0; }
  bool IsSocket() const { return socket_; }

  // Reads what has arrived, once poll() reported `events` for Fd(); returns
  // false when the line has gone.
  bool ReadAvailable(std::vector<uint8_t>& into, short events);
  // Writes all bytes; returns false when the line has gone.
  bool Write(const uint8_t* data, std::size_t count);
  void Close();

 private:
  Line(int fd, int keepOpenFd, std::string path, bool socket = false);

  int fd_;
  // The simulator's own hold on the pseudo-terminal's slave side: keeps its
  // raw settings and keeps the master readable while no program has it open.
  int keepOpenFd_;
  std::string path_;
  bool socket_;
};

}  // namespace sim
