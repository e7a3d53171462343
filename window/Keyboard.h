// The main window by keyboard: a shortcut for each command of the command
// bar (shown in its tooltip), a focus ring seen at a glance, and the context
// menu on Shift+F10 and the Menu key.
#pragma once

#include <QKeySequence>
#include <vector>

#include "window/MainLayout.h"

class QPushButton;
class QWidget;

namespace Keyboard {

struct CommandKey {
  QPushButton* button;
  QKeySequence keys;
};

// The commands' keys, as desktop programs give them: F5 refreshes, Ctrl+F5
// switches automatic refreshing, Ctrl+O opens (connects) and Ctrl+W closes
// (disconnects) the port, Ctrl+, opens its settings. F9 and F11 stay free
// for other uses of the window.
std::vector<CommandKey> CommandKeys(const MainLayout::Controls& controls);

// Gives the buttons their keys and tooltips, follows the focus with a ring
// and opens the context menu from the keyboard.
void SetUp(QWidget& form, const MainLayout::Controls& controls);

// Opens the context menu of the focused control (the log's own), else the
// window's, at the focused control.
void OpenContextMenu(QWidget& form);

}  // namespace Keyboard
