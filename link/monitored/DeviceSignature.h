// A cheap fingerprint of the directories where serial devices appear, so the
// device monitor's frequent tick can tell "nothing was added or removed"
// from a few stat calls instead of re-reading the whole device list.
#pragma once

#include <string>
#include <vector>

class DeviceSignature {
 public:
  // Usually the device directory (/dev: devtmpfs stamps it whenever the
  // kernel adds or removes a node) and /sys/class/tty.
  explicit DeviceSignature(std::vector<std::string> dirs);

  // True on the first call and whenever any directory's inode, link count,
  // modification or change time differs from the previous call (a directory
  // that appears or goes counts as a change).
  bool Changed();

 private:
  struct Stamp {
    bool exists = false;
    unsigned long long device = 0;
    unsigned long long inode = 0;
    unsigned long long links = 0;
    long long mtimeSec = 0;
    long long mtimeNsec = 0;
    long long ctimeSec = 0;
    long long ctimeNsec = 0;
    bool operator==(const Stamp&) const = default;
  };
  static Stamp Take(const std::string& dir);

  std::vector<std::string> dirs_;
  std::vector<Stamp> last_;
  bool taken_ = false;
};
