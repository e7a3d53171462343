// Test bench of the monitored link: pseudo-terminal pairs that appear as
// named serial devices in a private directory, a device list the test edits,
// a driver whose RS-485 and line-error answers the test chooses, and an
// instrument peer that answers Modbus requests on the master side.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "link/monitored/DeviceList.h"
#include "link/monitored/LineControl.h"
#include "protocol/UnitTypesRM4620.h"
#include "protocol/UnitUtils.h"

namespace pty_bench {

using Bytes = std::vector<uint8_t>;

// One pseudo-terminal pair. The slave end stays open here too, so the
// master does not see a hang-up between two opens of the port.
class PtyPair {
 public:
  PtyPair() {
    char name[256] = {};
    if (::openpty(&master_, &slaveKeep_, name, nullptr, nullptr) != 0)
      throw std::runtime_error("openpty failed");
    slavePath_ = name;
    termios raw{};
    ::tcgetattr(master_, &raw);
    ::cfmakeraw(&raw);
    ::tcsetattr(master_, TCSANOW, &raw);
    ::tcsetattr(slaveKeep_, TCSANOW, &raw);
  }
  ~PtyPair() {
    Hangup();
    if (slaveKeep_ >= 0) ::close(slaveKeep_);
  }
  PtyPair(const PtyPair&) = delete;
  PtyPair& operator=(const PtyPair&) = delete;

  int Master() const { return master_; }
  // The line settings the port's driver holds right now.
  termios SlaveTermios() const {
    termios t{};
    ::tcgetattr(slaveKeep_, &t);
    return t;
  }
  const std::string& SlavePath() const { return slavePath_; }

  // The far end goes away: every open slave sees the line hang up.
  void Hangup() {
    if (slaveKeep_ >= 0) {
      ::close(slaveKeep_);
      slaveKeep_ = -1;
    }
    if (master_ >= 0) {
      ::close(master_);
      master_ = -1;
    }
  }

  void Send(const Bytes& bytes) const {
    if (::write(master_, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()))
      throw std::runtime_error("write to the master failed");
  }

  // Whatever the port sent, waiting up to `ms` for the first byte.
  Bytes Received(int ms = 1000) const {
    Bytes bytes;
    pollfd p{master_, POLLIN, 0};
    while (::poll(&p, 1, bytes.empty() ? ms : 20) > 0) {
      uint8_t chunk[256];
      const ssize_t n = ::read(master_, chunk, sizeof chunk);
      if (n <= 0) break;
      bytes.insert(bytes.end(), chunk, chunk + n);
    }
    return bytes;
  }

 private:
  int master_ = -1;
  int slaveKeep_ = -1;
  std::string slavePath_;
};

// Runs the event loop until `done` holds or a generous bound passes.
template <typename Predicate>
bool ProcessUntil(Predicate done, int boundMs = 5000) {
  QElapsedTimer clock;
  clock.start();
  while (!done() && clock.elapsed() < boundMs)
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  return done();
}

class FakeEnumerator : public SerialPortEnumerator {
 public:
  std::vector<std::string> names;
  int calls = 0;

  std::vector<std::string> ListPorts() override {
    ++calls;
    return names;
  }
  void Add(const std::string& name) { names.push_back(name); }
  void Remove(const std::string& name) { std::erase(names, name); }
};

class FakeLineControl : public LineControl {
 public:
  int rs485Refusal = ENOTTY;  // what pseudo-terminals and most USB adapters answer
  std::vector<bool> rs485Requests;
  // Nothing: the driver keeps no counters, like a pseudo-terminal.
  std::optional<LineErrorCounters> counters;

  int SetRs485(int /*fd*/, bool enabled) override {
    rs485Requests.push_back(enabled);
    return rs485Refusal;
  }
  std::optional<LineErrorCounters> ErrorCounters(int /*fd*/) override { return counters; }
};

// Answers each 8-byte request on the master with the reply registered for
// it, from its own thread, as the instruments on the bus do; unknown
// requests and silenced slaves get no answer.
class InstrumentPeer {
 public:
  explicit InstrumentPeer(const PtyPair& line) : fd_(line.Master()) {
    thread_ = std::thread([this] { Serve(); });
  }
  ~InstrumentPeer() { Stop(); }
  InstrumentPeer(const InstrumentPeer&) = delete;
  InstrumentPeer& operator=(const InstrumentPeer&) = delete;

  // Every transaction of the bench answered as replies::GoodReply would.
  template <typename ReplyOf>
  void AnswerAll(ReplyOf replyOf) {
    for (const TransactionDef& txn : AllTransactions())
      Answer(BuildRequest(txn.slave, txn.function, txn.start, txn.count), replyOf(txn.id));
  }
  void Answer(const RequestFrame& request, Bytes reply) {
    std::lock_guard lock(mutex_);
    replies_[request] = std::move(reply);
  }
  void Silence(uint8_t slave) {
    std::lock_guard lock(mutex_);
    silent_.insert(slave);
  }
  std::vector<RequestFrame> Requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
  }
  void Stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }

 private:
  void Serve() {
    Bytes pending;
    while (!stop_) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 20) <= 0 || (p.revents & POLLIN) == 0) continue;
      uint8_t chunk[64];
      const ssize_t n = ::read(fd_, chunk, sizeof chunk);
      if (n <= 0) continue;
      pending.insert(pending.end(), chunk, chunk + n);
      while (pending.size() >= 8) {
        RequestFrame request{};
        std::copy_n(pending.begin(), 8, request.begin());
        pending.erase(pending.begin(), pending.begin() + 8);
        Respond(request);
      }
    }
  }

  void Respond(const RequestFrame& request) {
    Bytes reply;
    {
      std::lock_guard lock(mutex_);
      requests_.push_back(request);
      const auto it = replies_.find(request);
      if (silent_.contains(request[0]) || it == replies_.end()) return;
      reply = it->second;
    }
    if (::write(fd_, reply.data(), reply.size()) < 0) return;
  }

  int fd_;
  std::atomic<bool> stop_{false};
  mutable std::mutex mutex_;
  std::map<RequestFrame, Bytes> replies_;
  std::set<uint8_t> silent_;
  std::vector<RequestFrame> requests_;
  std::thread thread_;
};

// A null-modem cable between two pty lines: what one side's port sends
// arrives at the other side's port, copied by its own thread.
class NullModem {
 public:
  NullModem(const PtyPair& a, const PtyPair& b) : a_(a.Master()), b_(b.Master()) {
    thread_ = std::thread([this] { Carry(); });
  }
  ~NullModem() {
    stop_ = true;
    thread_.join();
  }
  NullModem(const NullModem&) = delete;
  NullModem& operator=(const NullModem&) = delete;

 private:
  void Carry() {
    while (!stop_) {
      pollfd ends[2] = {{a_, POLLIN, 0}, {b_, POLLIN, 0}};
      if (::poll(ends, 2, 20) <= 0) continue;
      if ((ends[0].revents & POLLIN) != 0) Copy(a_, b_);
      if ((ends[1].revents & POLLIN) != 0) Copy(b_, a_);
      if (((ends[0].revents | ends[1].revents) & (POLLHUP | POLLERR)) != 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));  // a side not open yet
    }
  }
  static void Copy(int from, int to) {
    uint8_t chunk[256];
    const ssize_t n = ::read(from, chunk, sizeof chunk);
    if (n > 0 && ::write(to, chunk, static_cast<std::size_t>(n)) < 0) return;
  }

  int a_;
  int b_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// A private /dev: each plugged device is a symlink to a pty slave.
class DeviceDir {
 public:
  QString Path() const { return dir_.path(); }

  PtyPair& Plug(const std::string& name) {
    auto pair = std::make_unique<PtyPair>();
    const std::string link = dir_.path().toStdString() + "/" + name;
    ::unlink(link.c_str());
    if (::symlink(pair->SlavePath().c_str(), link.c_str()) != 0)
      throw std::runtime_error("symlink failed");
    PtyPair& plugged = *pair;
    pairs_[name] = std::move(pair);
    return plugged;
  }

  PtyPair& operator[](const std::string& name) { return *pairs_.at(name); }

  // An instrument peer on the device's line, made on first use.
  InstrumentPeer& Peer(const std::string& name) {
    auto& peer = peers_[name];
    if (!peer) peer = std::make_unique<InstrumentPeer>(*pairs_.at(name));
    return *peer;
  }

  // The far end closes the line; the device node stays.
  void Hangup(const std::string& name) {
    peers_.erase(name);
    pairs_.at(name)->Hangup();
  }

  // The device node goes and the line hangs up, as when an adapter is pulled.
  void Unplug(const std::string& name) {
    ::unlink((dir_.path().toStdString() + "/" + name).c_str());
    Hangup(name);
  }

 private:
  QTemporaryDir dir_;
  std::map<std::string, std::unique_ptr<PtyPair>> pairs_;
  std::map<std::string, std::unique_ptr<InstrumentPeer>> peers_;  // go before their lines
};

}  // namespace pty_bench
