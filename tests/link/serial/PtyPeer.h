// Pseudo-terminal pairs and a scripted instrument peer on their master side,
// for exercising the serial port over a real line discipline.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using Bytes = std::vector<uint8_t>;

// One pty pair. The slave stays open here too, so the master never sees a
// hang-up while the port under test is closed.
class Pty {
 public:
  Pty();
  ~Pty();
  Pty(const Pty&) = delete;
  Pty& operator=(const Pty&) = delete;

  int Master() const { return master_; }
  int Slave() const { return slave_; }
  const std::string& SlavePath() const { return slavePath_; }
  // The far end goes away: both of the test's ends close.
  void Hangup();
  // Writes to the line as the instrument would.
  void Send(const Bytes& bytes) const;
  // Waits until the slave's input queue holds `count` bytes (bounded).
  bool WaitInputQueued(int count) const;
  int InputQueued() const;
  Bytes ReadFromPort(std::size_t max) const;  // what the port under test sent

 private:
  int master_ = -1;
  int slave_ = -1;
  std::string slavePath_;
};

// Answers each 8-byte request read from the master with what the script
// returns (nothing when empty).
class ScriptedPeer {
 public:
  using Script = std::function<Bytes(const Bytes& request)>;
  ScriptedPeer(Pty& pty, Script script);
  ~ScriptedPeer();
  ScriptedPeer(const ScriptedPeer&) = delete;
  ScriptedPeer& operator=(const ScriptedPeer&) = delete;

  // Blocks until every request sent so far has been answered (bounded).
  void WaitIdle() const;
  std::vector<Bytes> Requests() const;
  void Stop();

 private:
  void Run();

  Pty& pty_;
  Script script_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> busy_{false};
  mutable std::mutex mutex_;
  std::vector<Bytes> requests_;
  Bytes pending_;
  std::thread thread_;
};

// Copies bytes both ways between two pty masters: a null-modem cable
// between two programs that each open a slave.
class NullModem {
 public:
  NullModem(Pty& a, Pty& b);
  ~NullModem();
  NullModem(const NullModem&) = delete;
  NullModem& operator=(const NullModem&) = delete;

 private:
  void Run();
  Pty& a_;
  Pty& b_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};
