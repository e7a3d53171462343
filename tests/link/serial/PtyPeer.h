// A scripted instrument peer on a pty's master side, for exercising the
// serial port over a real line discipline.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/link/Pty.h"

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
