#include "window/TopLevel.h"

#include <QPointer>
#include <QTimer>
#include <utility>

namespace TopLevel {
namespace {

int passDepth = 0;

}  // namespace

MessagePass::MessagePass() {
  ++passDepth;
}

MessagePass::~MessagePass() {
  --passDepth;
}

bool InMessagePass() {
  return passDepth > 0;
}

// Always posted: even outside a message pass the caller may be inside a poll
// cycle (between two passes, or at its end), which the event loop only
// reaches again once the cycle has returned. A post that comes up inside a
// later message pass is posted again.
void Run(QObject* context, std::function<void()> action) {
  QTimer::singleShot(0, context, [context, action = std::move(action)]() mutable {
    if (InMessagePass()) {
      Run(context, std::move(action));
      return;
    }
    action();
  });
}

}  // namespace TopLevel
