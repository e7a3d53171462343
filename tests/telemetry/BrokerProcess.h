// A private mosquitto broker on 127.0.0.1 at a free port, and an independent
// subscriber (paho-mqtt under Debian's Python) that records what arrives.
#pragma once

#include <QJsonObject>
#include <QProcess>
#include <QString>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

uint16_t FreePort();
// True once something accepts TCP connections on 127.0.0.1:port.
bool WaitForListener(uint16_t port, std::chrono::milliseconds within);

struct BrokerOptions {
  QString passwordFile = {};  // only its users get in
  bool persistence = true;
  int autosaveSeconds = 0;  // 0: the broker's default (saves on a clean end)
  // TLS on the listener: the server's certificate and key (PEM).
  QString certFile = {};
  QString keyFile = {};
};

class BrokerProcess {
 public:
  // `dir` holds its configuration and persistence (kept across Stop/Start).
  explicit BrokerProcess(QString dir);
  ~BrokerProcess();
  // Port 0: a free one; the same port again after a Stop. With a password
  // file only its users get in.
  bool Start(uint16_t port = 0, const QString& passwordFile = {});
  bool Start(uint16_t port, const BrokerOptions& options);
  void Stop();    // SIGTERM: the broker saves its sessions and ends
  void Freeze();  // SIGSTOP: connections stay open, nothing is answered
  void Kill();    // SIGKILL, frozen or not: nothing is saved
  uint16_t Port() const { return port_; }
  QString Output();  // everything it has logged so far, across restarts
  // Writes a mosquitto password file with one user.
  static bool MakePasswordFile(const QString& path, const QString& user, const QString& password);

 private:
  QString dir_;
  uint16_t port_ = 0;
  QProcess process_;
  QString output_;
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
    bool dup = false;  // the broker sent it again (its own retry to this subscriber)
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
  int subscriptions_ = 0;  // granted, one per connection
};

// A TCP relay on 127.0.0.1 in front of a broker. CutClientSide closes the
// client's end of every relayed connection and leaves the broker's end open
// and silent, as a NAT or firewall reset, or an address change, does: the
// broker learns of it only through the keep-alive.
//
// LoseAcknowledgements(n) withholds the broker's next n PUBACKs from the
// client and then breaks the connection: the broker has those messages, the
// client never learns it. LostAcknowledged() tells the "seq" of each message
// whose acknowledgement was lost.
class CuttingProxy {
 public:
  explicit CuttingProxy(uint16_t target);
  ~CuttingProxy();
  CuttingProxy(const CuttingProxy&) = delete;
  CuttingProxy& operator=(const CuttingProxy&) = delete;
  uint16_t Port() const { return port_; }
  void CutClientSide();
  void LoseAcknowledgements(int count);
  std::vector<int64_t> LostAcknowledged();

 private:
  struct Pair {
    int client = -1;
    int broker = -1;
    std::string fromClient;  // bytes of packets not yet whole, each way
    std::string fromBroker;
    std::map<int, int64_t> seqOfPacket;  // QoS 1 publishes by packet id
  };
  void Run();
  void Relay(Pair& pair, bool fromClient);
  void NoteClientPackets(Pair& pair);
  void PassBrokerPackets(Pair& pair);

  uint16_t target_;
  uint16_t port_ = 0;
  int listener_ = -1;
  int wake_[2] = {-1, -1};
  std::mutex mutex_;
  bool cut_ = false;
  bool ending_ = false;
  int acknowledgementsToLose_ = 0;
  std::vector<int64_t> lostAcknowledged_;
  std::vector<Pair> pairs_;
  std::vector<int> heldBrokerEnds_;
  std::thread thread_;
};
