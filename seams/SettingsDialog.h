// The build's port settings dialog, run for a click on 端口设置. It returns
// when the operator closes it and throws PortError when the line refuses the
// settings chosen.
#pragma once

class SettingsDialog {
 public:
  virtual ~SettingsDialog() = default;
  virtual void Show() = 0;
};
