#include "tools/sim/Line.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace sim {
namespace {

std::string Failure(const std::string& what) {
  return what + ": " + std::strerror(errno);
}

speed_t SpeedOf(int baud) {
  switch (baud) {
    case 1200:
      return B1200;
    case 2400:
      return B2400;
    case 4800:
      return B4800;
    case 9600:
      return B9600;
    case 19200:
      return B19200;
    case 38400:
      return B38400;
    case 57600:
      return B57600;
    case 115200:
      return B115200;
    case 230400:
      return B230400;
    default:
      return B0;
  }
}

bool MakeRaw(int fd, speed_t speed, cc_t vmin) {
  termios tio{};
  if (tcgetattr(fd, &tio) != 0) return false;
  cfmakeraw(&tio);
  tio.c_cflag |= CLOCAL | CREAD;
  tio.c_cflag &= ~static_cast<tcflag_t>(CSTOPB | PARENB | CRTSCTS);
  tio.c_cc[VMIN] = vmin;
  tio.c_cc[VTIME] = 0;
  if (speed != B0 && (cfsetispeed(&tio, speed) != 0 || cfsetospeed(&tio, speed) != 0)) return false;
  return tcsetattr(fd, TCSANOW, &tio) == 0;
}

}  // namespace

Line::Line(int fd, int keepOpenFd, std::string path, bool socket)
    : fd_(fd), keepOpenFd_(keepOpenFd), path_(std::move(path)), socket_(socket) {}

Line::~Line() {
  Close();
}

std::unique_ptr<Line> Line::OpenPseudoTerminal(std::string& error) {
  const int master = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (master < 0) {
    error = Failure("posix_openpt");
    return nullptr;
  }
  if (grantpt(master) != 0 || unlockpt(master) != 0) {
    error = Failure("grantpt/unlockpt");
    ::close(master);
    return nullptr;
  }
  const char* name = ptsname(master);
  const std::string path = name != nullptr ? name : "";
  const int slave = path.empty() ? -1 : ::open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (slave < 0 || !MakeRaw(slave, B0, 0)) {
    error = Failure("opening " + path);
    if (slave >= 0) ::close(slave);
    ::close(master);
    return nullptr;
  }
  return std::unique_ptr<Line>(new Line(master, slave, path));
}

std::unique_ptr<Line> Line::OpenDevice(const std::string& path, int baud, std::string& error) {
  const speed_t speed = SpeedOf(baud);
  if (speed == B0) {
    error = "unsupported baud rate " + std::to_string(baud) + " for a serial device";
    return nullptr;
  }
  const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  // VMIN 1: a non-blocking read of the device with nothing to read fails
  // with EAGAIN. With VMIN 0 it returns 0, which looks like end of file.
  if (fd < 0 || !MakeRaw(fd, speed, 1)) {
    error = Failure("opening " + path);
    if (fd >= 0) ::close(fd);
    return nullptr;
  }
  tcflush(fd, TCIOFLUSH);
  return std::unique_ptr<Line>(new Line(fd, -1, path));
}

std::unique_ptr<Line> Line::FromSocket(int fd, std::string path) {
  return std::unique_ptr<Line>(new Line(fd, -1, std::move(path), true));
}

bool Line::ReadAvailable(std::vector<uint8_t>& into, short events) {
  // A device that hung up (an unplugged adapter, the far end of a
  // pseudo-terminal closed) stays readable without data: that is the end.
  if (!IsPseudoTerminal() && (events & (POLLHUP | POLLERR | POLLNVAL)) != 0) return false;
  uint8_t chunk[256];
  for (;;) {
    const ssize_t n = ::read(fd_, chunk, sizeof chunk);
    if (n > 0) {
      into.insert(into.end(), chunk, chunk + n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
    // A pseudo-terminal reports EIO while no program holds its slave side;
    // ours always does, so EIO here, like end of file, means the line is gone.
    return false;
  }
}

bool Line::Write(const uint8_t* data, std::size_t count) {
  while (count > 0) {
    const ssize_t n = socket_ ? ::send(fd_, data, count, MSG_NOSIGNAL) : ::write(fd_, data, count);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) {
      usleep(1000);
      continue;
    }
    if (n <= 0) return false;
    data += n;
    count -= static_cast<std::size_t>(n);
  }
  return true;
}

void Line::Close() {
  if (keepOpenFd_ >= 0) ::close(keepOpenFd_);
  if (fd_ >= 0) ::close(fd_);
  keepOpenFd_ = fd_ = -1;
}

}  // namespace sim
