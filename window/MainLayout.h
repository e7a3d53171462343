// Builds the controls of the main window: the command bar across the top and
// the three fixed columns of readings below it, all at 96-dpi design pixels.
#pragma once

#include <map>
#include <string>
#include <string_view>

#include "acquisition/BuildKind.h"

class BenchLabel;
class BenchPanel;
class MemoBox;
class QComboBox;
class QPushButton;
class QWidget;

namespace MainLayout {

inline constexpr int kClientWidth = 1018;
inline constexpr int kClientHeight = 689;

struct Controls {
  BenchPanel* commandBar = nullptr;  // Panel43
  QPushButton* btnOpenComPort = nullptr;
  QPushButton* btnCloseComPort = nullptr;
  QPushButton* btnRefresh = nullptr;
  QPushButton* btnAuotRefresh = nullptr;
  QPushButton* btnComPortOption = nullptr;
  QComboBox* ComBox_Port = nullptr;      // RM4620
  QComboBox* ComBox_BaudRate = nullptr;  // RM4620
  QComboBox* nrDeviceBox = nullptr;      // RM4620U
  MemoBox* memo = nullptr;
  std::map<std::string, BenchLabel*, std::less<>> valueLabels;  // the 52 changing captions
};

// Creates every control as a child of `form`, sets the keyboard focus order
// and returns the controls the program addresses.
Controls Build(QWidget& form, BuildKind kind);

// The command bar spans the window's width and its right-docked button keeps
// its margin; nothing else moves when the window is resized.
void DockCommandBar(const Controls& controls, int clientWidth);

}  // namespace MainLayout
