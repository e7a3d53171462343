// Internal start-up hooks for the benchmark and the screenshot test; the
// operator never sets them. With RM4620_EXIT_AFTER_FIRST_PAINT=1 the program
// prints how long it took to paint its window and exits; with
// RM4620_SCREENSHOT=<file.png> it saves the painted window there and exits.
#pragma once

class QWidget;

namespace StartupProbe {

// Call first thing in the program: the start of the in-process clock.
void MarkStart();

// Watches the window's first paint if one of the hooks is set.
void Install(QWidget& window);

}  // namespace StartupProbe
