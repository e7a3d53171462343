// Cost of one capped append to the operator log when the box holds few lines
// and when it holds the cap: two windows side by side, sampled alternately so
// that both see the same machine load, each append followed by the repaint it
// causes.
#include <QApplication>
#include <QEvent>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/common/Figures.h"
#include "display/OperatorLog.h"
#include "window/TFormMain.h"

namespace {

constexpr int kFewLines = 10;
constexpr int kCapLines = kLogCap;  // a capped append here still does not clear
constexpr int kSamples = 400;

void Fill(TFormMain& form, int lines) {
  for (int i = 0; i < lines; ++i) form.AppendLog(LogText::kU3ACUpdated);
  QApplication::processEvents();
}

// Refills the box to `lines` lines, untimed, so that every sample starts
// from the same box.
void Refill(TFormMain& form, int lines) {
  form.Memo()->Clear();
  Fill(form, lines);
}

// Processor time of one capped append and the event processing after it.
double TimedCappedAppend(TFormMain& form) {
  const double start = figures::ThreadCpuMicros();
  form.AppendLogCapped(LogText::kI3ACUpdated);
  QApplication::processEvents();
  return figures::ThreadCpuMicros() - start;
}

// Counts the repaints of the log's text area, to show that the samples include them.
class PaintCounter : public QObject {
 public:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Paint) ++paints;
    return QObject::eventFilter(watched, event);
  }
  int paints = 0;
};

struct Window {
  explicit Window(int lines) : form(BuildKind::Serial), lines(lines) {
    form.show();
    Fill(form, lines);
    form.Memo()->viewport()->installEventFilter(&counter);
  }
  TFormMain form;
  int lines;
  PaintCounter counter;
  std::vector<double> samples;
};

double ClearingAppendMicros(TFormMain& form) {
  Fill(form, kCapLines + 1 - form.Memo()->LineCount());
  return TimedCappedAppend(form);
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  Window few(kFewLines);
  Window full(kCapLines);
  for (int i = 0; i < kSamples; ++i) {
    for (Window* w : {&few, &full}) {
      w->samples.push_back(TimedCappedAppend(w->form));
      Refill(w->form, w->lines);
    }
  }
  const double fewMicros = figures::Median(few.samples);
  const double fullMicros = figures::Median(full.samples);
  figures::Print("log capped append at 10 lines", fewMicros, "us cpu");
  figures::Print("log capped append at 1000 lines", fullMicros, "us cpu");
  figures::Print("log repaints per sampled append",
                 (few.counter.paints + full.counter.paints) / (4.0 * kSamples), "", "", 2);
  figures::Print("log capped append cost ratio 1000/10", fullMicros / fewMicros, "", "< 1.5");
  figures::Print("log capped append that clears 1001 lines", ClearingAppendMicros(full.form),
                 "us cpu");
  return EXIT_SUCCESS;
}
