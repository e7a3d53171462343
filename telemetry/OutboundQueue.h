// The messages on their way to the broker, oldest first, bounded. A message
// leaves only when the broker has acknowledged it, so an outage loses nothing
// until the bound is reached; beyond it the oldest waiting messages are
// dropped and counted.
//
// This queue is the only place a message is resent from: the network side
// hands at most a window of messages to a client library instance and, when
// the connection ends, throws that instance away and rewinds. The bound
// therefore counts every copy there is: the messages handed over are still
// entries here.
//
// Thread-safe: the window's thread pushes, the network thread hands messages
// over and settles them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

struct OutgoingMessage {
  std::string topic;
  std::string payload;
  bool retain = false;
};

class OutboundQueue {
 public:
  // One hour of readings at four messages per 900 ms poll cycle is 16000;
  // the rest leaves room for the stale and ratio messages of that hour.
  static constexpr std::size_t kDefaultCapacity = 20000;

  explicit OutboundQueue(std::size_t capacity = kDefaultCapacity);

  // Appends; when full the oldest message not yet handed over is dropped
  // first (one handed over may reach the broker yet). Returns the number of
  // messages dropped so far when this push dropped one, else 0.
  uint64_t Push(OutgoingMessage message);

  // Network side. The oldest message not yet handed over, with its key.
  struct Next {
    uint64_t key;
    OutgoingMessage message;
  };
  std::optional<Next> NextToHand();
  // The message `key` went to the client library as packet `mid`.
  void Handed(uint64_t key, int mid);
  // The client library refused the message just taken: it is next again.
  void NotHanded(uint64_t key);
  // The broker acknowledged packet `mid`: the message is done.
  void Acknowledged(int mid);
  // The connection and its client are gone: everything handed over but not
  // acknowledged goes out again, in order, after the next connect.
  void Rewind();

  // The latest retained message of each topic, once it has left the queue
  // (acknowledged or dropped): the state a new connection publishes again,
  // since a restarted broker may have lost it. One still waiting here goes
  // out from the queue instead, so it is not sent twice.
  std::vector<OutgoingMessage> RetainedToRepublish() const;

  std::size_t Size() const;
  std::size_t Unacknowledged() const;  // handed over, waiting for the broker
  uint64_t Dropped() const;

 private:
  struct Entry {
    uint64_t key;
    OutgoingMessage message;
    int mid = -1;  // -1: handed over (key known) but no packet id yet, or not handed
  };
  struct Retained {
    uint64_t key;
    OutgoingMessage message;
  };

  bool Holds(uint64_t key) const;  // with the mutex held

  mutable std::mutex mutex_;
  const std::size_t capacity_;
  std::deque<Entry> entries_;  // ascending keys; [0, handed_) were handed over, in order
  std::size_t handed_ = 0;
  uint64_t nextKey_ = 1;
  uint64_t dropped_ = 0;
  std::map<std::string, Retained> retained_;  // by topic
};
