// A build binding without a serial line: the window runs, every port command
// reports that this build has no link. Used until a build's own link exists.
#pragma once

#include <memory>

#include "window/ProgramStart.h"

class DetachedLink : public PortLink {
 public:
  bool IsOpen() const override { return false; }
  void Open() override;
  void Close() override {}
  void Write(const uint8_t* data, std::size_t count) override;
  std::size_t Read(void* dest, std::size_t count) override;
  std::string PortName() const override { return "COM1"; }
  void ShowSettingsDialog() override;
  void ClearDeviceBuffers() override {}
};

class DetachedBinding : public BuildBinding {
 public:
  PortLink& Link() override { return link_; }
  void Bind(TFormMain& form, Acquisition& acq) override;

 private:
  DetachedLink link_;
};

std::unique_ptr<BuildBinding> MakeDetachedBinding(TFormMain& form);
