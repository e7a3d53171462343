/*
 * Stats the directories in their fixed order and compares the stamps with those kept from the
 * previous call.
 */
#include "link/monitored/DeviceSignature.h"

#include <sys/stat.h>

DeviceSignature::DeviceSignature(std::vector<std::string> dirs) : dirs_(std::move(dirs)) {}

DeviceSignature::Stamp DeviceSignature::Take(const std::string& dir) {
  struct stat st {};
  // Any stat failure gives the default stamp, so a directory that stays missing compares equal and
  // reports no change.
  if (::stat(dir.c_str(), &st) != 0) return {};
  return Stamp{
      .exists = true,
      .device = static_cast<unsigned long long>(st.st_dev),
      .inode = static_cast<unsigned long long>(st.st_ino),
      .links = static_cast<unsigned long long>(st.st_nlink),
      .mtimeSec = static_cast<long long>(st.st_mtim.tv_sec),
      .mtimeNsec = static_cast<long long>(st.st_mtim.tv_nsec),
      .ctimeSec = static_cast<long long>(st.st_ctim.tv_sec),
      .ctimeNsec = static_cast<long long>(st.st_ctim.tv_nsec),
  };
}

bool DeviceSignature::Changed() {
  std::vector<Stamp> now;
  now.reserve(dirs_.size());
  for (const std::string& dir : dirs_) now.push_back(Take(dir));
  // Without taken_, an empty directory list would compare equal on the first call.
  const bool changed = !taken_ || now != last_;
  last_ = std::move(now);
  taken_ = true;
  return changed;
}
