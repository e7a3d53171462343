// A copy of the kernel's tty class directory, as small as a test needs, in a
// directory of its own that goes with the object.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

class FakeTtyClass {
 public:
  FakeTtyClass()
      : root_(std::filesystem::temp_directory_path() / ("rm4620-tty-" + std::to_string(getpid()))) {
    std::filesystem::remove_all(root_);
    std::filesystem::create_directories(root_ / "devices");
  }
  ~FakeTtyClass() { std::filesystem::remove_all(root_); }
  FakeTtyClass(const FakeTtyClass&) = delete;
  FakeTtyClass& operator=(const FakeTtyClass&) = delete;

  // A tty, with a device behind it or not, and a serial-core UART type.
  void Add(const std::string& name, bool withDevice, const std::string& uartType = {}) {
    const std::filesystem::path dir = root_ / "class" / name;
    std::filesystem::create_directories(dir);
    if (withDevice) std::filesystem::create_directory_symlink(root_ / "devices", dir / "device");
    if (!uartType.empty()) std::ofstream(dir / "type") << uartType << "\n";
  }
  std::string ClassDir() const { return (root_ / "class").string(); }

 private:
  std::filesystem::path root_;
};
