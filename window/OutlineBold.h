// Bold text at sizes Qt draws as outlines.
//
// Qt draws glyphs of 64 device pixels and more from their outlines rather
// than from its glyph cache, and the outline of a face without a bold style
// of its own loses the emboldening that the cached glyphs get: a big bold
// figure (the panel in full screen, or a scale factor of 1.5) would come out
// regular. Such text is drawn here from its outline, widened as FreeType
// emboldens a glyph (by a 24th of the em in all).
#pragma once

#include <QColor>
#include <QPointF>
#include <QString>

class QFont;
class QPainter;

namespace OutlineBold {

// Whether `painter` would draw `font` from outlines that lack its bold.
bool Needed(const QPainter& painter, const QFont& font);

// Draws `text` with its baseline starting at `origin`, bold.
void Draw(QPainter& painter, QPointF origin, const QString& text, const QFont& font,
          const QColor& colour);

}  // namespace OutlineBold
