// A build binding without a serial line: the window runs, every port command
// reports that this build has no link. Used until a build's own link exists.
#pragma once

#include <memory>

#include "app/ProgramStart.h"

class DetachedLink : public PortLink {
 public:
  bool IsOpen() const override { return false; }
  void Open() override;
  void Close() override {}
  void Write(const uint8_t* data, std::size_t count) override;
  std::size_t Read(void* dest, std::size_t count, Clock::TimePoint deadline) override;
  std::chrono::milliseconds ReadBound(std::size_t /*count*/) const override { return {}; }
  std::string PortName() const override { return "COM1"; }
  void ClearDeviceBuffers() override {}
};

class DetachedBinding : public BuildBinding, public SettingsDialog {
 public:
  PortLink& Link() override { return link_; }
  SettingsDialog* Settings() override { return this; }
  void Show() override;
  void Bind(TFormMain& form, BindingCommands& logic) override;

 private:
  DetachedLink link_;
};

std::unique_ptr<BuildBinding> MakeDetachedBinding(TFormMain& form, Clock& clock);
