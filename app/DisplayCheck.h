// Whether the window system the application would start can be reached,
// found out before QApplication exists: Qt ends the process (abort) when its
// platform cannot connect, so a program that must say why in its own words
// asks first.
#pragma once

// Looks at the platform Qt would load (-platform, QT_QPA_PLATFORM, else X11
// or Wayland as the session has it) and, for X11, whether the display's
// server accepts a connection. Platforms that need no server (offscreen,
// minimal, vnc, ...) are always reachable.
bool WindowSystemReachable(int argc, char** argv);
