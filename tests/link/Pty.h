// Pseudo-terminal pairs standing in for serial lines in the link tests: the
// port under test opens the slave, the test plays the far end on the master.
#pragma once

#include <termios.h>

#include <atomic>
#include <cstdint>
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
  // The line settings the port's driver holds right now.
  termios SlaveTermios() const;
  // The far end goes away: the master closes and every open slave sees the
  // line hang up; the slave's path is gone.
  void Hangup();
  // Writes to the line as the instrument would; throws when the line refuses.
  void Send(const Bytes& bytes) const;
  // Waits until the slave's input queue holds `count` bytes (bounded).
  bool WaitInputQueued(int count) const;
  int InputQueued() const;
  // What the port under test sent that the far end has not read yet.
  int OutputUnread() const;
  // One read of what the port under test sent, waiting up to 2 s for it.
  Bytes ReadFromPort(std::size_t max) const;
  // Whatever the port sent, waiting up to `ms` for the first byte.
  Bytes Received(int ms = 1000) const;

 private:
  int master_ = -1;
  int slave_ = -1;
  std::string slavePath_;
};

// A null-modem cable between two pty lines: what one side's port sends
// arrives at the other side's port, copied by its own thread.
class NullModem {
 public:
  NullModem(const Pty& a, const Pty& b);
  ~NullModem();
  NullModem(const NullModem&) = delete;
  NullModem& operator=(const NullModem&) = delete;

 private:
  void Carry();

  int a_;
  int b_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};
