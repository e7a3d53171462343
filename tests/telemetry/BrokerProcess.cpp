/*
 * Runs a mosquitto broker on the loopback address for tests, collects what a Python subscriber
 * receives from it, and puts a proxy between a client and the broker that can break their
 * connection in chosen ways. Broker and subscriber are child processes without an event loop, so
 * their output arrives only while a method waits on them. The proxy works on a thread of its own:
 * the test's calls leave flags under a mutex and write a byte to a pipe where the thread must wake
 * at once. It splits both streams into MQTT packets to match acknowledgements with the publishes
 * they answer.
 */
#include "BrokerProcess.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QFile>
#include <QJsonDocument>
#include <QThread>
#include <optional>

namespace {

constexpr char kMosquitto[] = "/usr/sbin/mosquitto";

sockaddr_in Loopback(uint16_t port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return a;
}

// One whole MQTT control packet off the front of `stream` and the offset of
// its variable header, or nothing while the packet is incomplete.
struct Packet {
  std::string bytes;
  std::size_t body = 0;
  int Type() const { return static_cast<unsigned char>(bytes[0]) >> 4; }
  // For a first byte of 0x32 the type is 3, a publish, and the QoS is 1.
  int Qos() const { return (static_cast<unsigned char>(bytes[0]) >> 1) & 3; }
  // Big-endian, as MQTT sends its 16-bit numbers: 0x01 0x2C gives 300. The casts keep bytes from
  // 0x80 up from turning negative.
  int Word(std::size_t at) const {
    return (static_cast<unsigned char>(bytes[at]) << 8) | static_cast<unsigned char>(bytes[at + 1]);
  }
};

std::optional<Packet> TakePacket(std::string& stream) {
  std::size_t length = 0;
  std::size_t at = 1;
  // The remaining length has seven bits per byte, lowest first, and the top bit says that another
  // byte follows: 0xC1 0x02 gives 65 + (2 << 7) = 321. It takes at most four bytes, at offsets 1
  // to 4.
  for (int shift = 0;; shift += 7, ++at) {
    if (at >= stream.size() || at > 4) return std::nullopt;
    const auto byte = static_cast<unsigned char>(stream[at]);
    length |= static_cast<std::size_t>(byte & 0x7F) << shift;
    if ((byte & 0x80) == 0) break;
  }
  // `at` stands on the last length byte, so with a length of 321 in two bytes the packet is 2 + 1
  // + 321 = 324 bytes long and its body starts at 3.
  const std::size_t total = at + 1 + length;
  // The stream stays untouched until the whole packet is there; the caller appends more and asks
  // again.
  if (stream.size() < total) return std::nullopt;
  Packet packet{stream.substr(0, total), at + 1};
  stream.erase(0, total);
  return packet;
}

constexpr int kPublish = 3;
constexpr int kPuback = 4;

// The "seq" of a QoS 1 publish, with its packet id; nothing for other packets.
std::optional<std::pair<int, int64_t>> SequenceOfPublish(const Packet& p) {
  if (p.Type() != kPublish || p.Qos() != 1) return std::nullopt;
  // The topic is preceded by its two-byte length and followed by the packet id, then the payload:
  // with the body at 2 and a topic of 5 bytes, the id is at 9 and the JSON starts at 11.
  const std::size_t topicEnd = p.body + 2 + static_cast<std::size_t>(p.Word(p.body));
  const int id = p.Word(topicEnd);
  const QJsonObject json =
      QJsonDocument::fromJson(QByteArray::fromStdString(p.bytes.substr(topicEnd + 2))).object();
  if (!json.contains("seq")) return std::nullopt;
  return std::pair{id, static_cast<int64_t>(json["seq"].toInteger())};
}

}  // namespace

// Binding to port 0 lets the kernel choose; getsockname tells which port it took. The socket is
// closed again so that the caller's program can listen there. Returns 0 on failure.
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
    // Each attempt takes a fresh socket and closes it again; the listener sees a successful one as
    // a connection that ends without a word.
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
  return Start(port, BrokerOptions{.passwordFile = passwordFile});
}

bool BrokerProcess::Start(uint16_t port, const BrokerOptions& options) {
  // The first start settles the port for the life of the object: a restart listens where clients
  // already look, whatever `port` it is given.
  if (port_ == 0) port_ = port != 0 ? port : FreePort();
  QFile config(dir_ + "/mosquitto.conf");
  if (!config.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
  QString text = QString("listener %1 127.0.0.1\n").arg(port_);
  // Started as root, the broker would drop to the user "mosquitto", which
  // cannot reach a private temporary directory.
  if (const passwd* me = ::getpwuid(::getuid()); me != nullptr)
    text += QString("user %1\n").arg(QString::fromLocal8Bit(me->pw_name));
  if (!options.certFile.isEmpty())
    text += "certfile " + options.certFile + "\nkeyfile " + options.keyFile + "\n";
  // The saved state lies in dir_, so a later start of the same object with persistence finds it
  // again.
  if (options.persistence) text += "persistence true\npersistence_location " + dir_ + "/\n";
  if (options.autosaveSeconds > 0)
    text += QString("autosave_interval %1\n").arg(options.autosaveSeconds);
  text += options.passwordFile.isEmpty()
              ? "allow_anonymous true\n"
              : "allow_anonymous false\npassword_file " + options.passwordFile + "\n";
  config.write(text.toUtf8());
  // Closed before the start, so that the whole text is on file when the broker reads it.
  config.close();
  process_.start(kMosquitto, {"-c", config.fileName()});
  if (!process_.waitForStarted(5000)) return false;
  // A started process need not be listening yet; only an accepted connection shows that clients
  // can come.
  return WaitForListener(port_, std::chrono::seconds(10));
}

void BrokerProcess::Stop() {
  if (process_.state() == QProcess::NotRunning) return;
  process_.terminate();
  // A frozen broker does not act on the request to terminate, so stopping one takes the full five
  // seconds and then the kill.
  if (!process_.waitForFinished(5000)) {
    process_.kill();
    process_.waitForFinished(2000);
  }
  output_ += QString::fromUtf8(process_.readAll());  // kept across a restart
}

// The broker stops running but its sockets stay open, so clients see silence rather than a closed
// connection.
void BrokerProcess::Freeze() {
  ::kill(static_cast<pid_t>(process_.processId()), SIGSTOP);
}

// Unlike Stop, gives the broker no chance to save: with persistence, a restart finds only what was
// written before.
void BrokerProcess::Kill() {
  if (process_.state() == QProcess::NotRunning) return;
  ::kill(static_cast<pid_t>(process_.processId()), SIGKILL);
  process_.waitForFinished(5000);
  output_ += QString::fromUtf8(process_.readAll());
}

// Returns everything since the first start, once a running broker has been quiet for 50 ms.
QString BrokerProcess::Output() {
  // Without an event loop QProcess collects output only inside its waits.
  while (process_.state() == QProcess::Running && process_.waitForReadyRead(50)) {
  }
  output_ += QString::fromUtf8(process_.readAll());
  return output_;
}

bool BrokerProcess::MakePasswordFile(const QString& path, const QString& user,
                                     const QString& password) {
  QFile::remove(path);
  // execute gives a negative number when the tool cannot start or crashes, so those count as
  // failure too.
  return QProcess::execute("/usr/bin/mosquitto_passwd", {"-b", "-c", path, user, password}) == 0;
}

// A payload that is no JSON object gives an empty object.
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
  // The script's errors go to the test's own standard error, which leaves standard output to the
  // JSON lines that Read takes apart.
  process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  process_.start("/usr/bin/python3", {QString(RM4620_TELEMETRY_TEST_DIR) + "/subscribe.py",
                                      QString::number(port), topic, clientId});
  if (!process_.waitForStarted(5000)) return false;
  // Messages published before the broker granted the subscription would
  // not reach it.
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (subscriptions_ == 0 && std::chrono::steady_clock::now() < end &&
         process_.state() == QProcess::Running) {
    process_.waitForReadyRead(100);
    Read();
  }
  return subscriptions_ > 0;
}

// Takes only what QProcess has already collected, so callers wait first. An unfinished last line
// stays in pending_ until its newline comes.
void Subscriber::Read() {
  pending_ += process_.readAllStandardOutput();
  qsizetype newline = 0;
  while ((newline = pending_.indexOf('\n')) >= 0) {
    const QJsonObject line = QJsonDocument::fromJson(pending_.left(newline)).object();
    pending_.remove(0, newline + 1);
    if (line.contains("connected")) continue;
    if (line.contains("subscribed")) {
      ++subscriptions_;
      continue;
    }
    messages_.push_back({line["topic"].toString(), line["payload"].toString(),
                         line["retain"].toBool(), line["dup"].toBool()});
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
    // The condition is tested before the time, so it is tried at least once even with no time
    // given. It sees all messages since the start, not only the new ones.
    process_.waitForReadyRead(50);
    Read();
    if (done(messages_)) return true;
    if (std::chrono::steady_clock::now() >= end) return false;
  }
}

CuttingProxy::CuttingProxy(uint16_t target) : target_(target) {
  // Close-on-exec here and on the relayed sockets: a copy inherited by a program started meanwhile
  // would keep a connection open after the proxy closed its own end.
  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const int on = 1;
  ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in a = Loopback(0);
  socklen_t length = sizeof a;
  if (::bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
      ::listen(listener_, 8) == 0 &&
      ::getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &length) == 0)
    port_ = ntohs(a.sin_port);
  if (::pipe2(wake_, O_CLOEXEC) != 0) return;
  // Started last, as Run uses the listener and the pipe from its first round.
  thread_ = std::thread([this] { Run(); });
}

CuttingProxy::~CuttingProxy() {
  {
    const std::lock_guard lock(mutex_);
    ending_ = true;
  }
  if (thread_.joinable()) {
    [[maybe_unused]] const ssize_t n = ::write(wake_[1], "x", 1);
    // Run uses pairs_ without the lock, so the descriptors may be closed only after the thread has
    // ended.
    thread_.join();
  }
  for (const Pair& p : pairs_) {
    ::close(p.client);
    ::close(p.broker);
  }
  for (int fd : heldBrokerEnds_) ::close(fd);
  for (int fd : {listener_, wake_[0], wake_[1]})
    if (fd >= 0) ::close(fd);
}

void CuttingProxy::CutClientSide() {
  {
    const std::lock_guard lock(mutex_);
    cut_ = true;
  }
  // The flag is set before the byte is written, so whenever poll returns for it, the next round
  // finds the flag.
  [[maybe_unused]] const ssize_t n = ::write(wake_[1], "x", 1);
}

// With a count of 3, the next three acknowledgements are withheld, and the third also closes both
// ends of its connection. 0 withholds nothing.
void CuttingProxy::LoseAcknowledgements(int count) {
  const std::lock_guard lock(mutex_);
  acknowledgementsToLose_ = count;
}

std::vector<int64_t> CuttingProxy::LostAcknowledged() {
  const std::lock_guard lock(mutex_);
  return lostAcknowledged_;
}

namespace {

void WriteAll(int fd, const std::string& bytes) {
  for (std::size_t done = 0; done < bytes.size();) {
    const ssize_t w = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (w <= 0) return;
    done += static_cast<std::size_t>(w);
  }
}

void ClosePair(int& client, int& broker) {
  ::close(client);
  ::close(broker);
  // The -1 ends the loop in PassBrokerPackets and marks the pair for Run to remove.
  client = broker = -1;
}

}  // namespace

// Both directions are relayed packet by packet, so a packet can be held back
// whole; the client's publishes are read for their "seq".
void CuttingProxy::Relay(Pair& pair, bool fromClient) {
  char buffer[4096];
  const ssize_t n = ::read(fromClient ? pair.client : pair.broker, buffer, sizeof buffer);
  // The end of either side, or an error on it, ends the other side too.
  if (n <= 0) return ClosePair(pair.client, pair.broker);
  std::string& stream = fromClient ? pair.fromClient : pair.fromBroker;
  stream.append(buffer, static_cast<std::size_t>(n));
  if (fromClient)
    NoteClientPackets(pair);
  else
    PassBrokerPackets(pair);
}

void CuttingProxy::NoteClientPackets(Pair& pair) {
  while (std::optional<Packet> packet = TakePacket(pair.fromClient)) {
    // Noted before the packet is passed on, so its acknowledgement cannot come first. A packet id
    // used again takes the newer "seq".
    if (const auto publish = SequenceOfPublish(*packet))
      pair.seqOfPacket[publish->first] = publish->second;
    WriteAll(pair.broker, packet->bytes);
  }
}

void CuttingProxy::PassBrokerPackets(Pair& pair) {
  while (pair.client >= 0) {
    std::optional<Packet> packet = TakePacket(pair.fromBroker);
    if (!packet) return;
    const std::lock_guard lock(mutex_);
    if (packet->Type() != kPuback || acknowledgementsToLose_ == 0) {
      WriteAll(pair.client, packet->bytes);
      continue;
    }
    const auto seq = pair.seqOfPacket.find(packet->Word(packet->body));
    // The broker has accepted these publishes but the client never learns it, so a test can expect
    // them to be sent again.
    if (seq != pair.seqOfPacket.end()) lostAcknowledged_.push_back(seq->second);
    if (--acknowledgementsToLose_ == 0) ClosePair(pair.client, pair.broker);
  }
}

void CuttingProxy::Run() {
  while (true) {
    {
      const std::lock_guard lock(mutex_);
      if (ending_) return;
      if (cut_) {
        for (Pair& p : pairs_) {
          ::close(p.client);
          // The broker's end stays open until the proxy is destroyed: the broker sees no
          // disconnect, while the client does.
          heldBrokerEnds_.push_back(p.broker);
        }
        pairs_.clear();
        // Only the connections of this moment are cut; a client that connects again is relayed as
        // usual.
        cut_ = false;
      }
    }
    // Slot 0 is the pipe, 1 the listener; pair i has its client at 2 + 2i and its broker at 3 +
    // 2i, so pair 1 has slots 4 and 5.
    std::vector<pollfd> fds{{wake_[0], POLLIN, 0}, {listener_, POLLIN, 0}};
    for (const Pair& p : pairs_) {
      fds.push_back({p.client, POLLIN, 0});
      fds.push_back({p.broker, POLLIN, 0});
    }
    if (::poll(fds.data(), fds.size(), -1) < 0) continue;
    if (fds[0].revents != 0) {
      char drain[16];
      [[maybe_unused]] const ssize_t n = ::read(wake_[0], drain, sizeof drain);
    }
    for (std::size_t i = 0; i < pairs_.size(); ++i) {
      if (fds[2 + 2 * i].revents != 0 && pairs_[i].client >= 0) Relay(pairs_[i], true);
      // Checked again because relaying the client's side may just have closed the pair.
      if (fds[3 + 2 * i].revents != 0 && pairs_[i].client >= 0) Relay(pairs_[i], false);
    }
    // Removed only after the loop, since an earlier removal would shift the pairs against their
    // slots in fds. New connections join below for the same reason.
    std::erase_if(pairs_, [](const Pair& p) { return p.client < 0; });
    if (fds[1].revents != 0) {
      const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      const int broker = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
      const sockaddr_in a = Loopback(target_);
      if (client >= 0 && ::connect(broker, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0) {
        pairs_.push_back({.client = client,
                          .broker = broker,
                          .fromClient = {},
                          .fromBroker = {},
                          .seqOfPacket = {}});
      } else {
        ::close(client);
        ::close(broker);
      }
    }
  }
}
