// Where the window's own dialogs run. A poll cycle hands the window its
// events in short message passes; a modal dialog opened inside one would hold
// the cycle, and with it the refresh timer that started it, until the dialog
// closed: refreshing would stop while a file dialog is open. Dialogs, message
// boxes and menus of our own features therefore run from the event loop
// itself, once no message pass of a poll cycle is on the stack.
#pragma once

#include <QObject>
#include <functional>

namespace TopLevel {

// Marks a poll cycle's message pass for as long as it lives.
class MessagePass {
 public:
  MessagePass();
  ~MessagePass();
  MessagePass(const MessagePass&) = delete;
  MessagePass& operator=(const MessagePass&) = delete;
};

bool InMessagePass();

// Runs `action` from the event loop (the top-level one, or a dialog's that
// itself runs from there), never inside a poll cycle's message pass; nothing
// runs when `context` is gone by then.
void Run(QObject* context, std::function<void()> action);

}  // namespace TopLevel
