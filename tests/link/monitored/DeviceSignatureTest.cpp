// The device monitor's quick check: a device node coming or going in a
// watched directory must always be seen; quiet directories must not be.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "link/monitored/DeviceSignature.h"

namespace fs = std::filesystem;

namespace {

// A private device and class directory pair, removed with the object. The process id keeps test
// processes running at once apart, but two objects alive in one process would share and delete the
// same tree.
class WatchedDirs {
 public:
  WatchedDirs() : root_(fs::temp_directory_path() / ("rm4620-sig-" + std::to_string(getpid()))) {
    // A run that ended before its destructor can leave a tree under a process id that is later
    // reused.
    fs::remove_all(root_);
    fs::create_directories(Dev());
    fs::create_directories(Class());
    // Present from the start, so the remove, replace and write cases act on a node the signature
    // has already seen.
    std::ofstream(Dev() / "ttyUSB0") << "";
  }
  ~WatchedDirs() { fs::remove_all(root_); }
  fs::path Dev() const { return root_ / "dev"; }
  fs::path Class() const { return root_ / "class"; }

 private:
  fs::path root_;
};

struct Case {
  const char* name;
  std::function<void(const WatchedDirs&)> act;
  // What the first Changed() after `act` must return.
  bool changed;
};

class DeviceSignatureTest : public testing::TestWithParam<Case> {};

TEST_P(DeviceSignatureTest, SeesNodesComeAndGoOnly) {
  WatchedDirs dirs;
  DeviceSignature signature({dirs.Dev().string(), dirs.Class().string()});
  EXPECT_TRUE(signature.Changed());  // the first look always reads the list
  // Shows the baseline has settled, so a change seen after `act` comes from `act` alone.
  EXPECT_FALSE(signature.Changed());
  GetParam().act(dirs);
  EXPECT_EQ(signature.Changed(), GetParam().changed);
  EXPECT_FALSE(signature.Changed());  // reported once, then quiet again
}

// Case names become test name suffixes, so they must be unique and alphanumeric.
INSTANTIATE_TEST_SUITE_P(
    Cases, DeviceSignatureTest,
    testing::Values(
        Case{"Nothing", [](const WatchedDirs&) {}, false},
        Case{"NodeAdded", [](const WatchedDirs& d) { std::ofstream(d.Dev() / "ttyUSB1") << ""; },
             true},
        Case{"NodeRemoved", [](const WatchedDirs& d) { fs::remove(d.Dev() / "ttyUSB0"); }, true},
        Case{"NodeReplaced",
             [](const WatchedDirs& d) {
               // The directory ends up with the same names as before, so comparing names alone
               // would miss this.
               fs::remove(d.Dev() / "ttyUSB0");
               std::ofstream(d.Dev() / "ttyUSB0") << "";
             },
             true},
        Case{"ClassEntryAdded",
             [](const WatchedDirs& d) { fs::create_directory(d.Class() / "ttyUSB1"); }, true},
        Case{"NodeWrittenTo",
             [](const WatchedDirs& d) { std::ofstream(d.Dev() / "ttyUSB0") << "data"; }, false},
        Case{"DirectoryGone", [](const WatchedDirs& d) { fs::remove_all(d.Class()); }, true}),
    [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace
