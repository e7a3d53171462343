// The real window and its logic on a scripted line, with the diagnostics
// started as the program starts them.
#pragma once

#include <QLabel>
#include <array>
#include <map>
#include <memory>
#include <string>

#include "app/DiagnosticsStart.h"
#include "app/ProgramStart.h"
#include "diagnostics/ui/LineDiagnosticsUi.h"
#include "tests/acquisition/BenchFakes.h"
#include "tests/acquisition/Replies.h"
#include "window/Controls.h"
#include "window/TFormMain.h"

namespace bench_fakes {

// One label of each instrument with its design colour.
struct Probe {
  Instrument instrument;
  const char* label;
  NamedColour design;
};
// The order here is the order of the characters in Rig::Marks().
constexpr std::array<Probe, 4> kProbes{{{Instrument::U3AC, "lbl_U_UAB", NamedColour::Yellow},
                                        {Instrument::I3AC, "lbl_I_Ib", NamedColour::Green},
                                        {Instrument::OneAC, "lbl_P", NamedColour::Highlight},
                                        {Instrument::UDC, "lbl_UDC", NamedColour::Highlight}}};

class PortBinding final : public BuildBinding {
 public:
  explicit PortBinding(PortLink& link) : link_(link) {}
  PortLink& Link() override { return link_; }
  // Connects nothing to the form, so tests drive the program by calling program.acq themselves.
  void Bind(TFormMain&, BindingCommands&) override {}

 private:
  // Not owned: the link must outlive the program that holds this binding.
  PortLink& link_;
};

class Rig {
 public:
  explicit Rig(BuildKind kind) : form(kind), link(clock) {
    form.SetErrorSink([](const QString&) {});
    program = AssembleProgram(form, clock, std::make_unique<PortBinding>(link));
    QString error;
    ui = StartLineDiagnostics(form, *program.acq, {}, &error);
    for (const Probe& p : kProbes) design[p.label] = ColourOf(p.design);
    // The line counts as open from the start, so a test can refresh without opening the port
    // first.
    link.open = true;
    // Only the four measuring requests get a reply here; a test that needs the ratio reads
    // answered scripts them itself.
    for (Transaction t :
         {Transaction::U3AC, Transaction::I3AC, Transaction::OneAC, Transaction::UDC})
      Answer(t, true);
  }
  // Can be called again at any time to change how an instrument behaves from the next request on;
  // an empty reply plays the silent instrument.
  void Answer(Transaction t, bool good) {
    link.AnswerAlways(replies::RequestOf(t), good ? ScriptedLink::Whole(replies::GoodReply(t, 100))
                                                  : ScriptedLink::Reply{});
  }
  QColor Colour(const char* label) const {
    return form.findChild<QLabel*>(label)->palette().color(QPalette::WindowText);
  }
  // "L" live (design colours), "S" stale or "-" never read (grey) for each
  // instrument, by colour and the window's state.
  std::string Marks() const {
    // Colour and state must agree: grey with Live, or the design colour with Stale, gives "?", and
    // any other colour gives "!". Placeholder gives "-" under either colour. With only OneAC
    // silent after a first reading, the result is "LLSL".
    std::string marks;
    for (const Probe& p : kProbes) {
      const QColor c = Colour(p.label);
      const Freshness state = ui->Marker().State(p.instrument);
      if (c == StaleMarking::kStaleGrey) {
        marks += state == Freshness::Stale ? "S" : state == Freshness::Placeholder ? "-" : "?";
      } else if (c == design.at(p.label)) {
        marks += state == Freshness::Live ? "L" : state == Freshness::Placeholder ? "-" : "?";
      } else {
        marks += "!";
      }
    }
    return marks;
  }

  // Declaration order matters: link is built on clock, and program, which refers to form, clock
  // and link, is destroyed before them.
  TFormMain form;
  FakeClock clock;
  ScriptedLink link;
  AssembledProgram<PortBinding> program;
  LineDiagnosticsUi* ui = nullptr;
  std::map<std::string, QColor> design;
};

}  // namespace bench_fakes
