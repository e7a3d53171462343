// The few control kinds the main window is made of, with the look of the
// bench's Windows desktop: bevelled panels, labels that draw from their top
// edge and never wrap, and the named system colours.
#pragma once

#include <QColor>
#include <QFrame>
#include <QLabel>
#include <QRect>
#include <QString>

class QPaintEvent;

// Named colours of the window; the system ones come from the palette.
enum class NamedColour { Yellow, Green, Red, Blue, White, Highlight, BtnFace, WindowText };
QColor ColourOf(NamedColour colour);

enum class Bevel {
  None,
  Raised,         // 1-pixel raised bevel
  Lowered,        // 1-pixel lowered bevel
  RaisedLowered,  // raised outer and lowered inner bevel: a 2-pixel border
};

// A panel: fixed geometry, optional bevel, optionally painted in a colour.
class BenchPanel : public QFrame {
 public:
  BenchPanel(QWidget* parent, const QString& name, QRect geometry, Bevel bevel);
  void FillWith(const QColor& colour);
  int BorderWidth() const { return frameWidth(); }
};

// A label of fixed size. Its text starts at the top edge as the bench's
// Windows desktop places it (the face's Windows ascent above the baseline),
// is never wrapped and is clipped to the label: a right-aligned text too
// wide for its label loses its leading characters, so the digits that
// matter stay in view.
//
// The figures change at every poll: the size is fixed, so a new text asks
// no layout of its parent, and the size hints are the size.
class BenchLabel : public QLabel {
 public:
  BenchLabel(QWidget* parent, const QString& name, QRect geometry, const QString& text,
             Qt::Alignment horizontal);
  void SetTextColour(const QColor& colour);
  // The label paints its whole rectangle, filled with the colour of what lies
  // beneath it, so that a new caption repaints the label alone and not the
  // panels, bevels and group box under it.
  void MakeOpaque();
  QSize sizeHint() const override { return size(); }
  QSize minimumSizeHint() const override { return size(); }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QBrush Beneath() const;

  bool opaque_ = false;
};
