/*
 * Gives the tests their simulator process, a socat bridge, a raw terminal master and readers of
 * the truth log. RoutedSim picks the route: for socat it brings the bridge up first and hands the
 * simulator the bridge's terminal, and Port() then names what a program connects to. Each
 * SimProcess leaves its log in a list shared by the whole test process when it is destroyed, and a
 * listener prints that list if the test failed. The listener clears the list at both ends of a
 * test, so one test's logs don't show up in another's report.
 */
#include "SimHarness.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>

#include "tests/support/ScratchDirectory.h"

namespace {

// What the simulators of the running test logged, shown once the test ends
// failed: most checks come after the simulator has gone.
QStringList& SimLogsOfThisTest() {
  static QStringList logs;
  return logs;
}

// GoogleTest destroys the fixture before it calls OnTestEnd, so simulators held by a fixture and
// those local to a test body have both handed in their logs by then.
class SimLogsOnFailure : public ::testing::EmptyTestEventListener {
  void OnTestStart(const ::testing::TestInfo&) override { SimLogsOfThisTest().clear(); }
  void OnTestEnd(const ::testing::TestInfo& info) override {
    constexpr qsizetype kLastLines = 40;
    if (info.result()->Failed()) {
      for (const QString& log : SimLogsOfThisTest()) {
        const QStringList lines = log.split('\n', Qt::SkipEmptyParts);
        std::printf("The simulator's last requests:\n%s\n",
                    lines.mid(std::max<qsizetype>(0, lines.size() - kLastLines))
                        .join('\n')
                        .toUtf8()
                        .constData());
      }
    }
    SimLogsOfThisTest().clear();
  }
};

// Initialising this constant registers the listener before main() runs the tests. Append passes
// ownership to GoogleTest, which deletes the listener.
[[maybe_unused]] const bool kSimLogsListed = [] {
  ::testing::UnitTest::GetInstance()->listeners().Append(new SimLogsOnFailure);
  return true;
}();

}  // namespace

// The log is read in the destructor's body, while launcher_ still exists.
SimProcess::~SimProcess() {
  SimLogsOfThisTest() << Stderr();
}

bool SimProcess::Start(const QStringList& args) {
  std::vector<std::string> arguments{"--verbose"};
  for (const QString& a : args) arguments.push_back(a.toStdString());
  return launcher_.Start(SimProgram(), arguments);
}

namespace {

// A port nobody listens on right now, for a server that takes it next.
int FreePort() {
  // The zeroed address leaves the port at 0, so bind lets the kernel choose a free one and
  // getsockname reads it back. The socket is closed before returning so that the server can bind
  // the same port.
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ::bind(fd, reinterpret_cast<sockaddr*>(&address), length);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  ::close(fd);
  return ntohs(address.sin_port);
}

// Whether the kernel lists a socket listening on 127.0.0.1:`port`.
bool Listens(int port) {
  QFile table("/proc/net/tcp");
  if (!table.open(QIODevice::ReadOnly)) return false;
  const QString local = QString("0100007F:%1").arg(port, 4, 16, QChar('0')).toUpper();
  for (const QByteArray& line : table.readAll().split('\n')) {
    const QList<QByteArray> fields = line.simplified().split(' ');
    // Field 1 is the local address and field 3 the socket state, where 0A means listening. A
    // connection already established on the port doesn't count.
    if (fields.size() > 3 && fields[1] == local.toLatin1() && fields[3] == "0A") return true;
  }
  return false;
}

}  // namespace

SocatBridge::~SocatBridge() {
  process_.terminate();
  process_.waitForFinished(5000);
}

bool SocatBridge::Start(const QString& ptyLink) {
  port_ = FreePort();
  process_.start("socat", {"PTY,link=" + ptyLink + ",raw,echo=0",
                           QString("TCP-LISTEN:%1,reuseaddr,bind=127.0.0.1").arg(port_)});
  if (!process_.waitForStarted(5000)) return false;
  QElapsedTimer timer;
  timer.start();
  // Until socat has made its terminal and listens; it ending first fails.
  while (timer.elapsed() < 5000 && !(QFile::exists(ptyLink) && Listens(port_))) {
    // This wait is also the 20 ms pause between two looks at the link and the port.
    if (process_.waitForFinished(20)) return false;
  }
  // Checked again because the loop also ends when its five seconds run out.
  return QFile::exists(ptyLink) && Listens(port_);
}

QString ProgramOf(const char* param) {
  return QString(param).section('@', 0, 0);
}

Route RouteOf(const char* param) {
  // Without an '@' the section is empty, which selects Pty, as does any name other than "tcp" and
  // "socat".
  const QString route = QString(param).section('@', 1);
  return route == "tcp" ? Route::Tcp : route == "socat" ? Route::Socat : Route::Pty;
}

bool RoutedSim::Start(Route route, QStringList args) {
  route_ = route;
  if (route == Route::Tcp)
    args << "--tcp"
         << "0";
  // The bridge has to be up before the simulator starts, since the simulator opens the bridge's
  // link as its device. The process id in the name keeps test processes running side by side
  // apart.
  if (route == Route::Socat) {
    const QString link = TempPath(QString("socat-%1.pty").arg(::getpid()));
    if (!bridge_.Start(link)) return false;
    args << "--device" << link;
  }
  return sim_.Start(args);
}

QString RoutedSim::Port() const {
  if (route_ == Route::Socat) return bridge_.Address();
  return QString::fromStdString(sim_.PtyPath());
}

PtyMaster::PtyMaster(const std::string& path) {
  fd_ = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd_ < 0) return;
  termios tio{};
  tcgetattr(fd_, &tio);
  // Raw mode stops the terminal from echoing, translating or interpreting bytes, which would
  // corrupt binary frames.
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
    // The quiet time starts afresh with each chunk, so it bounds the gap between bytes and not the
    // whole reply.
    if (::poll(&pfd, 1, static_cast<int>(quiet.count())) <= 0) break;
    uint8_t chunk[256];
    const ssize_t n = ::read(fd_, chunk, sizeof chunk);
    if (n <= 0) break;
    // A chunk is kept whole, so the result can be longer than `expected`.
    received.insert(received.end(), chunk, chunk + n);
  }
  return received;
}

bool PtyMaster::HungUp(std::chrono::milliseconds within) {
  pollfd pfd{fd_, POLLIN, 0};
  if (::poll(&pfd, 1, static_cast<int>(within.count())) <= 0) return false;
  if (pfd.revents & POLLHUP) return true;
  uint8_t byte = 0;
  // A read failing with EIO is how Linux reports that the other side has closed. If data is
  // waiting instead, this takes one byte of it and returns false.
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

QStringList WholeRepliesFor(const QString& program, QStringList args) {
  if (program == "RM4620") args << "--no-pace";
  return args;
}

QString SimulatorPath() {
  return QString::fromStdString(SimProgram());
}

QString TempPath(const QString& name) {
  return ScratchDirectory("rm4620-sim-tests-") + "/" + name;
}
