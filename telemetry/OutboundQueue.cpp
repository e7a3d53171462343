#include "telemetry/OutboundQueue.h"

#include <algorithm>

OutboundQueue::OutboundQueue(std::size_t capacity)
    : capacity_(std::max<std::size_t>(capacity, 1)) {}

uint64_t OutboundQueue::Push(OutgoingMessage message) {
  const std::lock_guard lock(mutex_);
  uint64_t droppedNow = 0;
  if (entries_.size() >= capacity_) {
    // The oldest goes even when it is on its way: its acknowledgement, if it
    // comes, finds nothing to settle.
    entries_.pop_front();
    if (handed_ > 0) --handed_;
    droppedNow = ++dropped_;
  }
  entries_.push_back({nextKey_++, std::move(message)});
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
