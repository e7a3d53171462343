// Fit mode: the whole panel (frames, fonts, the log) scaled by one factor
// that keeps the design's proportions, centred in the window. Off, every
// control has its design geometry and font again, exactly.
//
// The controls are laid out again at the scaled geometry with scaled fonts,
// rather than painted scaled through a graphics view: text is drawn by the
// font engine at its real size (crisp, hinted), and focus, input, popups and
// tooltips stay those of ordinary widgets.
#pragma once

#include <QFont>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <vector>

class QWidget;

class FitMode {
 public:
  // Notes the design geometry and font of every control on `form`.
  explicit FitMode(QWidget& form);

  // The factor and offset that fit the design into a client area.
  static double FactorFor(QSize client);

  bool IsOn() const { return on_; }
  double Factor() const { return on_ ? factor_ : 1.0; }
  // Turns the mode on or off for the window's client area `client`.
  void Set(bool on, QSize client);
  // Lays the panel out again for a new client area while on.
  void Resize(QSize client);

 private:
  struct Design {
    QWidget* widget;
    QRect geometry;
    bool fixedSize;
    bool ownFont;
    QFont font;
    bool topLevel;  // a child of the form: placed with the centring offset
  };
  void Note(QWidget& parent, bool topLevel);
  void Apply(double factor, QPoint offset);

  QWidget& form_;
  QFont formFont_;
  std::vector<Design> designs_;
  bool on_ = false;
  double factor_ = 1.0;
};
