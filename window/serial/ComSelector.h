// A drop-down bound to one setting of the serial port (its name or its baud
// rate). Picking an entry only records it; ApplySettings writes it into the
// port, UpdateSettings shows the port's current value.
#pragma once

#include <QString>
#include <QStringList>

class QComboBox;
class SerialComPort;

class ComSelector {
 public:
  enum class Property { Port, BaudRate };

  ComSelector(QComboBox& box, Property property) : box_(box), property_(property) {}

  // Fills the list and shows the port's current value.
  void Bind(SerialComPort& port, const QStringList& choices);
  // Selects the entry equal, ignoring case, to the port's value; none when absent.
  void UpdateSettings();
  // Adds the port's value to the list when the list lacks it (a port named on
  // the command line: any device path, a name the system does not list), so
  // that the selector shows the port the next connect opens.
  void IncludePortValue();
  void ApplySettings();
  void Record(int index);
  // Records a name typed by the operator.
  void RecordText(const QString& text) { recorded_ = text; }

 private:
  QString PortValue() const;

  QComboBox& box_;
  Property property_;
  SerialComPort* port_ = nullptr;
  QString recorded_;
};
