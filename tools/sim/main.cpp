// rm4620-sim: the bench's four instruments on a pseudo-terminal or a serial
// device, for running and testing the bench program without the bench.
#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "tools/sim/Banner.h"
#include "tools/sim/Line.h"
#include "tools/sim/Options.h"
#include "tools/sim/Server.h"
#include "tools/sim/TcpListener.h"
#include "tools/sim/TruthLog.h"

namespace {

volatile std::sig_atomic_t gStop = 0;
int gWakeWrite = -1;

void OnStopSignal(int) {
  gStop = 1;
  const char byte = 1;
  [[maybe_unused]] const auto ignored = ::write(gWakeWrite, &byte, 1);
}

bool InstallSignals(int& wakeRead) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return false;
  wakeRead = fds[0];
  gWakeWrite = fds[1];
  struct sigaction action {};
  action.sa_handler = OnStopSignal;
  sigemptyset(&action.sa_mask);
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaction(sig, &action, nullptr);
  std::signal(SIGPIPE, SIG_IGN);
  return true;
}

// A link left behind by an earlier run is replaced; anything else is not touched.
bool MakeLink(const std::string& target, const std::string& link) {
  struct stat st {};
  if (::lstat(link.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) ::unlink(link.c_str());
  if (::symlink(target.c_str(), link.c_str()) == 0) return true;
  std::fprintf(stderr, "rm4620-sim: cannot link %s: %s\n", link.c_str(), std::strerror(errno));
  return false;
}

uint64_t SeedOf(const sim::SimOptions& options) {
  if (options.seed) return *options.seed;
  return static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
}

std::unique_ptr<sim::Line> OpenLine(const sim::SimOptions& options) {
  std::string error;
  auto line = options.device.empty() ? sim::Line::OpenPseudoTerminal(error)
                                     : sim::Line::OpenDevice(options.device, options.baud, error);
  if (!line) std::fprintf(stderr, "rm4620-sim: %s\n", error.c_str());
  return line;
}

bool OpenTruth(const sim::SimOptions& options, sim::TruthLog& truth) {
  if (options.truthFile.empty() || truth.Open(options.truthFile)) return true;
  std::fprintf(stderr, "rm4620-sim: cannot write %s\n", options.truthFile.c_str());
  return false;
}

void PrintBanner(const std::string& where) {
  std::printf("%s%s\n", sim::kReadyBanner, where.c_str());
  std::fflush(stdout);
}

// One master at a time: a master that goes away frees the port for the
// next; the bench (its readings, its fault counts) carries on between them.
int ServeTcp(const sim::SimOptions& options, int wakeRead, sim::TruthLog& truth) {
  std::string error;
  const auto listener = sim::TcpListener::Open(*options.tcpPort, error);
  if (!listener) {
    std::fprintf(stderr, "rm4620-sim: %s\n", error.c_str());
    return 1;
  }
  PrintBanner(listener->Address());
  const uint64_t seed = SeedOf(options);
  std::unique_ptr<sim::Server> server;
  while (const auto line = listener->Accept(gStop, wakeRead)) {
    if (!server) server = std::make_unique<sim::Server>(options, seed, *line, truth);
    server->UseLine(*line);
    const sim::ServeEnd end = server->Run(gStop, wakeRead);
    line->Close();
    if (end == sim::ServeEnd::Dropped) {
      std::fprintf(stderr, "rm4620-sim: line dropped\n");
      return 0;
    }
    if (options.verbose && end == sim::ServeEnd::LineLost)
      std::fprintf(stderr, "rm4620-sim: master went away\n");
  }
  return 0;
}

int Serve(const sim::SimOptions& options) {
  int wakeRead = -1;
  if (!InstallSignals(wakeRead)) return 1;
  sim::TruthLog truth;
  if (!OpenTruth(options, truth)) return 1;
  if (options.tcpPort) return ServeTcp(options, wakeRead, truth);
  const auto line = OpenLine(options);
  if (!line) return 1;
  if (!options.link.empty() && !MakeLink(line->Path(), options.link)) return 1;
  PrintBanner(line->Path());

  sim::Server server(options, SeedOf(options), *line, truth);
  const sim::ServeEnd end = server.Run(gStop, wakeRead);
  line->Close();
  if (!options.link.empty()) ::unlink(options.link.c_str());
  if (end == sim::ServeEnd::Dropped) std::fprintf(stderr, "rm4620-sim: line dropped\n");
  if (end == sim::ServeEnd::LineLost) std::fprintf(stderr, "rm4620-sim: line lost\n");
  return end == sim::ServeEnd::LineLost ? 1 : 0;
}

// Whoever gave the simulator a real-time priority to answer in time, it ends
// at an ordinary one: its end (a sanitized build's leak check) answers no one
// and must not hold up others that do.
void EndAtOrdinaryPriority() {
  if (::sched_getscheduler(0) == SCHED_OTHER) return;
  const sched_param none{};
  ::sched_setscheduler(0, SCHED_OTHER, &none);
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  const sim::ParseResult parsed = sim::ParseOptions(args);
  if (const auto* help = std::get_if<sim::HelpRequested>(&parsed)) {
    std::fputs(help->text.c_str(), stdout);
    return 0;
  }
  if (const auto* error = std::get_if<sim::OptionError>(&parsed)) {
    std::fprintf(stderr, "rm4620-sim: %s\nTry 'rm4620-sim --help'.\n", error->message.c_str());
    return 2;
  }
  const int code = Serve(std::get<sim::SimOptions>(parsed));
  EndAtOrdinaryPriority();
  return code;
}
