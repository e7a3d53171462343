// Test bench of the monitored link: pseudo-terminal pairs that appear as
// named serial devices in a private directory, a device list the test edits,
// a driver whose RS-485 and line-error answers the test chooses, and an
// instrument peer that answers Modbus requests on the master side.
#pragma once

#include <poll.h>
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
#include "tests/link/Pty.h"

namespace pty_bench {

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
  explicit InstrumentPeer(const Pty& line) : fd_(line.Master()) {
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

// A private /dev: each plugged device is a symlink to a pty slave.
class DeviceDir {
 public:
  QString Path() const { return dir_.path(); }

  Pty& Plug(const std::string& name) {
    auto pair = std::make_unique<Pty>();
    const std::string link = dir_.path().toStdString() + "/" + name;
    ::unlink(link.c_str());
    if (::symlink(pair->SlavePath().c_str(), link.c_str()) != 0)
      throw std::runtime_error("symlink failed");
    Pty& plugged = *pair;
    pairs_[name] = std::move(pair);
    return plugged;
  }

  Pty& operator[](const std::string& name) { return *pairs_.at(name); }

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
  std::map<std::string, std::unique_ptr<Pty>> pairs_;
  std::map<std::string, std::unique_ptr<InstrumentPeer>> peers_;  // go before their lines
};

}  // namespace pty_bench
