#include "BrokerProcess.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QFile>
#include <QJsonDocument>
#include <QThread>

namespace {

constexpr char kMosquitto[] = "/usr/sbin/mosquitto";

sockaddr_in Loopback(uint16_t port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return a;
}

}  // namespace

uint16_t FreePort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a = Loopback(0);
  socklen_t length = sizeof a;
  uint16_t port = 0;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &length) == 0)
    port = ntohs(a.sin_port);
  ::close(fd);
  return port;
}

bool WaitForListener(uint16_t port, std::chrono::milliseconds within) {
  const auto end = std::chrono::steady_clock::now() + within;
  while (std::chrono::steady_clock::now() < end) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    const sockaddr_in a = Loopback(port);
    const bool ok = ::connect(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0;
    ::close(fd);
    if (ok) return true;
    QThread::msleep(50);
  }
  return false;
}

BrokerProcess::BrokerProcess(QString dir) : dir_(std::move(dir)) {
  process_.setProcessChannelMode(QProcess::MergedChannels);
}

BrokerProcess::~BrokerProcess() {
  Stop();
}

bool BrokerProcess::Start(uint16_t port, const QString& passwordFile) {
  if (port_ == 0) port_ = port != 0 ? port : FreePort();
  QFile config(dir_ + "/mosquitto.conf");
  if (!config.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
  QString text = QString("listener %1 127.0.0.1\n").arg(port_);
  // Started as root, the broker would drop to the user "mosquitto", which
  // cannot reach a private temporary directory.
  if (const passwd* me = ::getpwuid(::getuid()); me != nullptr)
    text += QString("user %1\n").arg(QString::fromLocal8Bit(me->pw_name));
  text += "persistence true\npersistence_location " + dir_ + "/\n";
  text += passwordFile.isEmpty() ? "allow_anonymous true\n"
                                 : "allow_anonymous false\npassword_file " + passwordFile + "\n";
  config.write(text.toUtf8());
  config.close();
  process_.start(kMosquitto, {"-c", config.fileName()});
  if (!process_.waitForStarted(5000)) return false;
  return WaitForListener(port_, std::chrono::seconds(10));
}

void BrokerProcess::Stop() {
  if (process_.state() == QProcess::NotRunning) return;
  process_.terminate();
  if (!process_.waitForFinished(5000)) {
    process_.kill();
    process_.waitForFinished(2000);
  }
}

QString BrokerProcess::Output() {
  return QString::fromUtf8(process_.readAll());
}

bool BrokerProcess::MakePasswordFile(const QString& path, const QString& user,
                                     const QString& password) {
  QFile::remove(path);
  return QProcess::execute("/usr/bin/mosquitto_passwd", {"-b", "-c", path, user, password}) == 0;
}

QJsonObject Subscriber::Message::Json() const {
  return QJsonDocument::fromJson(payload.toUtf8()).object();
}

Subscriber::~Subscriber() {
  if (process_.state() != QProcess::NotRunning) {
    process_.kill();
    process_.waitForFinished(2000);
  }
}

bool Subscriber::Start(uint16_t port, const QString& topic, const QString& clientId) {
  process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  process_.start("/usr/bin/python3", {QString(RM4620_TELEMETRY_TEST_DIR) + "/subscribe.py",
                                      QString::number(port), topic, clientId});
  if (!process_.waitForStarted(5000)) return false;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (connects_ == 0 && std::chrono::steady_clock::now() < end) {
    process_.waitForReadyRead(100);
    Read();
  }
  // The subscription request follows the connection at once; give it a moment.
  QThread::msleep(300);
  Read();
  return connects_ > 0;
}

void Subscriber::Read() {
  pending_ += process_.readAllStandardOutput();
  qsizetype newline = 0;
  while ((newline = pending_.indexOf('\n')) >= 0) {
    const QJsonObject line = QJsonDocument::fromJson(pending_.left(newline)).object();
    pending_.remove(0, newline + 1);
    if (line.contains("connected")) {
      ++connects_;
      continue;
    }
    messages_.push_back(
        {line["topic"].toString(), line["payload"].toString(), line["retain"].toBool()});
  }
}

const std::vector<Subscriber::Message>& Subscriber::Messages() {
  process_.waitForReadyRead(10);
  Read();
  return messages_;
}

bool Subscriber::WaitUntil(const std::function<bool(const std::vector<Message>&)>& done,
                           std::chrono::milliseconds within) {
  const auto end = std::chrono::steady_clock::now() + within;
  while (true) {
    process_.waitForReadyRead(50);
    Read();
    if (done(messages_)) return true;
    if (std::chrono::steady_clock::now() >= end) return false;
  }
}
