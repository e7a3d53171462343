#include "SimHarness.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <cerrno>
#include <csignal>

bool SimProcess::Start(const QStringList& args) {
  std::vector<std::string> arguments;
  for (const QString& a : args) arguments.push_back(a.toStdString());
  return launcher_.Start(SimProgram(), arguments);
}

PtyMaster::PtyMaster(const std::string& path) {
  fd_ = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd_ < 0) return;
  termios tio{};
  tcgetattr(fd_, &tio);
  cfmakeraw(&tio);
  tcsetattr(fd_, TCSANOW, &tio);
}

PtyMaster::~PtyMaster() {
  if (fd_ >= 0) ::close(fd_);
}

void PtyMaster::Send(const std::vector<uint8_t>& bytes) {
  [[maybe_unused]] const auto written = ::write(fd_, bytes.data(), bytes.size());
}

std::vector<uint8_t> PtyMaster::Receive(std::size_t expected, std::chrono::milliseconds quiet) {
  std::vector<uint8_t> received;
  while (received.size() < expected) {
    pollfd pfd{fd_, POLLIN, 0};
    if (::poll(&pfd, 1, static_cast<int>(quiet.count())) <= 0) break;
    uint8_t chunk[256];
    const ssize_t n = ::read(fd_, chunk, sizeof chunk);
    if (n <= 0) break;
    received.insert(received.end(), chunk, chunk + n);
  }
  return received;
}

bool PtyMaster::HungUp(std::chrono::milliseconds within) {
  pollfd pfd{fd_, POLLIN, 0};
  if (::poll(&pfd, 1, static_cast<int>(within.count())) <= 0) return false;
  if (pfd.revents & POLLHUP) return true;
  uint8_t byte = 0;
  return ::read(fd_, &byte, 1) < 0 && errno == EIO;
}

std::vector<QJsonObject> ReadTruth(const QString& path) {
  std::vector<QJsonObject> entries;
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return entries;
  while (!file.atEnd()) {
    const QByteArray line = file.readLine().trimmed();
    if (!line.isEmpty()) entries.push_back(QJsonDocument::fromJson(line).object());
  }
  return entries;
}

std::vector<uint16_t> TruthRegisters(const QJsonObject& entry) {
  std::vector<uint16_t> regs;
  for (const auto& value : entry["registers"].toArray())
    regs.push_back(static_cast<uint16_t>(value.toInt()));
  return regs;
}

QString SimulatorPath() {
  return QString::fromStdString(SimProgram());
}

QString TempPath(const QString& name) {
  const QString dir = QDir::tempPath() + "/rm4620-sim-tests-" + QString::number(::getpid());
  QDir().mkpath(dir);
  return dir + "/" + name;
}
