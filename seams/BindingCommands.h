// What a build's binding (its port, device watch and dialogs) may ask of the
// bench logic, and the one figure it may report back. The binding reaches the
// logic through this and nothing else.
#pragma once

class BindingCommands {
 public:
  virtual ~BindingCommands() = default;

  // RM4620U's monitor stop: ends automatic refreshing with its log line when
  // the refresh timer runs; nothing otherwise.
  virtual void MonitorStop() = 0;
  // RM4620's loss of the open device.
  virtual void SerialDeviceLost() = 0;
  // RM4620U's port closed without the operator (its device hung up or
  // vanished): the monitor stop, the monitor timer off, the buttons showing
  // the port closed. No line of its own.
  virtual void PortClosedByItself() = 0;
  // RM4620's receive processing took bytes from the line between transactions.
  virtual void NoteReceivedData() = 0;
  // The serial device count remembered at connect (RM4620U's FCOM_DeviceCount).
  virtual int RememberedDeviceCount() const = 0;
  virtual void RememberDeviceCount(int count) = 0;
};
