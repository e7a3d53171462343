// A private mosquitto broker on 127.0.0.1 at a free port, and an independent
// subscriber (paho-mqtt under Debian's Python) that records what arrives.
#pragma once

#include <QJsonObject>
#include <QProcess>
#include <QString>
#include <chrono>
#include <cstdint>
#include <functional>
#include <vector>

uint16_t FreePort();
// True once something accepts TCP connections on 127.0.0.1:port.
bool WaitForListener(uint16_t port, std::chrono::milliseconds within);

class BrokerProcess {
 public:
  // `dir` holds its configuration and persistence (kept across Stop/Start).
  explicit BrokerProcess(QString dir);
  ~BrokerProcess();
  // Port 0: a free one; the same port again after a Stop. With a password
  // file only its users get in.
  bool Start(uint16_t port = 0, const QString& passwordFile = {});
  void Stop();  // SIGTERM: the broker saves its sessions and ends
  uint16_t Port() const { return port_; }
  QString Output();
  // Writes a mosquitto password file with one user.
  static bool MakePasswordFile(const QString& path, const QString& user, const QString& password);

 private:
  QString dir_;
  uint16_t port_ = 0;
  QProcess process_;
};

class Subscriber {
 public:
  ~Subscriber();
  // Subscribes to `topic` (a filter) and waits until the subscription stands.
  bool Start(uint16_t port, const QString& topic, const QString& clientId);
  // Everything received so far, oldest first: topic, payload (text), retain.
  struct Message {
    QString topic;
    QString payload;
    bool retain = false;
    QJsonObject Json() const;
  };
  const std::vector<Message>& Messages();
  // Polls until `done` holds for what has arrived, or the time is up.
  bool WaitUntil(const std::function<bool(const std::vector<Message>&)>& done,
                 std::chrono::milliseconds within);

 private:
  void Read();
  QProcess process_;
  QByteArray pending_;
  std::vector<Message> messages_;
  int connects_ = 0;
};
