/*
 * Keeps outgoing messages in one deque split by handed_: entries before the split are with the
 * client library, the rest still wait. Taking a message moves the split forward, an
 * acknowledgement erases an entry before it, and a rewind sets it back to zero so the same entries
 * go out again. Keys grow with each push, so the deque stays sorted by key throughout.
 */
#include "telemetry/OutboundQueue.h"

#include <algorithm>

OutboundQueue::OutboundQueue(std::size_t capacity)
    : capacity_(std::max<std::size_t>(capacity, 1)) {}

uint64_t OutboundQueue::Push(OutgoingMessage message) {
  const std::lock_guard lock(mutex_);
  uint64_t droppedNow = 0;
  if (entries_.size() >= capacity_) {
    // A message already handed over stays: the client library holds it and
    // its acknowledgement may still come. Only when everything is handed over
    // (a bound below the window) does the oldest go regardless.
    if (handed_ < entries_.size()) {
      // With capacity 5, five entries and handed_ at 2, index 2 goes: the oldest one still
      // waiting.
      entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(handed_));
    } else {
      entries_.pop_front();
      // Keeps handed_ within entries_; a late acknowledgement for the popped message matches no
      // entry and is ignored.
      --handed_;
    }
    droppedNow = ++dropped_;
  }
  const uint64_t key = nextKey_++;
  // Must copy before the next line moves the message away.
  if (message.retain) retained_[message.topic] = {key, message};
  entries_.push_back({key, std::move(message)});
  return droppedNow;
}

std::optional<OutboundQueue::Next> OutboundQueue::NextToHand() {
  const std::lock_guard lock(mutex_);
  if (handed_ >= entries_.size()) return std::nullopt;
  Entry& entry = entries_[handed_++];
  entry.mid = -1;
  return Next{entry.key, entry.message};
}

void OutboundQueue::Handed(uint64_t key, int mid) {
  const std::lock_guard lock(mutex_);
  for (std::size_t i = 0; i < handed_; ++i) {
    if (entries_[i].key == key) {
      entries_[i].mid = mid;
      return;
    }
  }
}

void OutboundQueue::NotHanded(uint64_t key) {
  const std::lock_guard lock(mutex_);
  // Only the message taken last can be given back; after a rewind handed_ is 0 and the call
  // changes nothing.
  if (handed_ > 0 && entries_[handed_ - 1].key == key) --handed_;
}

void OutboundQueue::Acknowledged(int mid) {
  const std::lock_guard lock(mutex_);
  // Acknowledgements come in order, so the match is at or near the front.
  for (std::size_t i = 0; i < handed_; ++i) {
    if (entries_[i].mid == mid) {
      entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(i));
      --handed_;
      return;
    }
  }
}

void OutboundQueue::Rewind() {
  const std::lock_guard lock(mutex_);
  for (std::size_t i = 0; i < handed_; ++i) entries_[i].mid = -1;
  handed_ = 0;
}

bool OutboundQueue::Holds(uint64_t key) const {
  // Takes no lock, since the caller holds the non-recursive mutex_; the binary search relies on
  // ascending keys.
  const auto at = std::lower_bound(entries_.begin(), entries_.end(), key,
                                   [](const Entry& e, uint64_t k) { return e.key < k; });
  return at != entries_.end() && at->key == key;
}

std::vector<OutgoingMessage> OutboundQueue::RetainedToRepublish() const {
  const std::lock_guard lock(mutex_);
  std::vector<OutgoingMessage> out;
  for (const auto& [topic, latest] : retained_)
    if (!Holds(latest.key)) out.push_back(latest.message);
  return out;
}

std::size_t OutboundQueue::Size() const {
  const std::lock_guard lock(mutex_);
  return entries_.size();
}

std::size_t OutboundQueue::Unacknowledged() const {
  const std::lock_guard lock(mutex_);
  return handed_;
}

uint64_t OutboundQueue::Dropped() const {
  const std::lock_guard lock(mutex_);
  return dropped_;
}
