/*
 * Lets the main window be worked from the keyboard. SetUp gives the command buttons their keys and
 * tooltips, creates one focus ring and ties two keys to OpenContextMenu. The ring learns of focus
 * changes from the application, then filters the events of the marked control to follow it. The
 * controls must exist before SetUp, and each call adds another ring and another pair of shortcuts.
 */
#include "window/Keyboard.h"

#include <QApplication>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QEvent>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QShortcut>

#include "window/MemoBox.h"

namespace Keyboard {
namespace {

constexpr int kRingWidth = 3;

// A ring round the focused control, drawn by a sibling above it so that the
// control itself looks exactly as designed.
class FocusRing final : public QWidget {
 public:
  explicit FocusRing(QWidget& form) : QWidget(&form), form_(form) {
    setObjectName("FocusRing");
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    hide();
    connect(qApp, &QApplication::focusChanged, this,
            [this](QWidget*, QWidget* now) { Follow(now); });
  }

 protected:
  // Place reads the control's current geometry and visibility, so these three events share one
  // answer. Returning false lets the control handle the event itself.
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == target_ && (event->type() == QEvent::Move || event->type() == QEvent::Resize ||
                               event->type() == QEvent::Hide)) {
      Place();
    }
    return false;
  }

  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    const QColor colour = palette().color(QPalette::Active, QPalette::Highlight);
    const int w = kRingWidth;
    painter.fillRect(0, 0, width(), w, colour);
    painter.fillRect(0, height() - w, width(), w, colour);
    painter.fillRect(0, 0, w, height(), colour);
    painter.fillRect(width() - w, 0, w, height(), colour);
  }

 private:
  // The control that has the focus: an editable list's own line counts as
  // the list.
  static QWidget* ControlOf(QWidget* focus) {
    for (QWidget* w = focus; w != nullptr; w = w->parentWidget())
      if (qobject_cast<QComboBox*>(w) != nullptr) return w;
    return focus;
  }

  // The filter comes off the old control before target_ is overwritten. No focus, the form itself
  // or a control of another window leaves the target empty, and Place then hides the ring.
  void Follow(QWidget* now) {
    if (target_) target_->removeEventFilter(this);
    QWidget* control = now == nullptr ? nullptr : ControlOf(now);
    const bool ours = control != nullptr && control != &form_ && form_.isAncestorOf(control) &&
                      control->window() == form_.window();
    target_ = ours ? control : nullptr;
    if (target_) target_->installEventFilter(this);
    Place();
  }

  void Place() {
    if (!target_ || !target_->isVisible()) {
      hide();
      return;
    }
    QWidget* parent = target_->parentWidget();
    // The ring must share the control's parent for their coordinates to agree. Qt hides a widget
    // when its parent changes, hence the show at the end.
    if (parentWidget() != parent) setParent(parent);
    const int w = kRingWidth;
    // A button at (12, 5) sized 100 by 49 gets a ring at (9, 2) sized 106 by 55. Near the parent's
    // edge the ring is cut to fit and overlaps the control instead.
    setGeometry(target_->geometry().adjusted(-w, -w, w, w).intersected(parent->rect()));
    raise();
    show();
  }

  QWidget& form_;
  QPointer<QWidget> target_;
};

QString Tooltip(const QPushButton& button, const QKeySequence& keys) {
  return QStringLiteral("%1（%2）")
      .arg(button.text().simplified(), keys.toString(QKeySequence::NativeText));
}

}  // namespace

std::vector<CommandKey> CommandKeys(const MainLayout::Controls& c) {
  return {{c.btnOpenComPort, QKeySequence(Qt::CTRL | Qt::Key_O)},
          {c.btnCloseComPort, QKeySequence(Qt::CTRL | Qt::Key_W)},
          {c.btnRefresh, QKeySequence(Qt::Key_F5)},
          {c.btnAuotRefresh, QKeySequence(Qt::CTRL | Qt::Key_F5)},
          {c.btnComPortOption, QKeySequence(Qt::CTRL | Qt::Key_Comma)}};
}

void SetUp(QWidget& form, const MainLayout::Controls& controls) {
  for (const CommandKey& key : CommandKeys(controls)) {
    // A button's own shortcut acts as its click, and only while it is enabled.
    key.button->setShortcut(key.keys);
    // Qt's setText replaces a button's shortcut, so a caption changed after this needs its key set
    // again. The tooltip likewise keeps the present caption.
    key.button->setToolTip(Tooltip(*key.button, key.keys));
  }
  new FocusRing(form);
  for (const QKeySequence& keys :
       {QKeySequence(Qt::SHIFT | Qt::Key_F10), QKeySequence(Qt::Key_Menu)}) {
    auto* shortcut = new QShortcut(keys, &form);
    QObject::connect(shortcut, &QShortcut::activated, &form, [&form] { OpenContextMenu(form); });
  }
}

void OpenContextMenu(QWidget& form) {
  QWidget* focus = QApplication::focusWidget();
  if (focus == nullptr || !form.isAncestorOf(focus)) focus = &form;
  const QPoint centre = focus->rect().center();
  // The log gets a context menu event of its own, as if Qt had sent it; for other controls the
  // form's signal is emitted, with the point in form coordinates.
  if (auto* memo = dynamic_cast<MemoBox*>(focus)) {
    QContextMenuEvent event(QContextMenuEvent::Keyboard, centre, memo->mapToGlobal(centre));
    QApplication::sendEvent(memo, &event);
    return;
  }
  emit form.customContextMenuRequested(focus->mapTo(&form, centre));
}

}  // namespace Keyboard
