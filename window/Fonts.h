// The bench's typeface. Every text of the window is set in "Tahoma"; sizes
// are given the Windows way (see WindowsFont).
#pragma once

#include <QFont>
#include <QString>

namespace Fonts {

inline constexpr const char* kFace = "Tahoma";

// Makes "Tahoma" available and sets its fallbacks. Needs a QGuiApplication;
// safe to call more than once.
void SetUp();

// Which face "Tahoma" text is actually drawn with, for the record.
QString ResolvedFace();

// A font from a Windows height: a negative height is the character height in
// pixels (the em size); a positive one is the cell height, ascent plus
// descent, which the face's own metrics turn into a pixel size.
QFont WindowsFont(int height, bool bold = false);

// Where Windows puts the baseline of text drawn from a top edge: the face's
// Windows ascent, which can lie lower than the ascent Qt reports.
double WindowsAscent(const QFont& font);

}  // namespace Fonts
