#include "window/CommandLine.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <cstdio>

namespace {

constexpr int kBadUsage = 2;

struct Parser {
  QCommandLineParser parser;
  QCommandLineOption help = parser.addHelpOption();
  QCommandLineOption version = parser.addVersionOption();
  QCommandLineOption port{"port", "Open NAME (a port name or device path) on connecting.", "NAME"};
  QCommandLineOption connect{"connect", "Connect once the window is shown."};
  QCommandLineOption autoRefresh{"auto-refresh",
                                 "Switch automatic refreshing on once the window is shown."};
  QCommandLineOption record{
      "record", "Append one CSV row of all readings per completed poll cycle to FILE.", "FILE"};

  Parser() {
    parser.setApplicationDescription("RM4620LB bench console: the Modbus RTU master of the bench.");
    parser.addOptions({port, connect, autoRefresh, record});
  }
};

CommandLine Exit(int code, QString output, QString errorText) {
  CommandLine result;
  result.action = CommandLine::Action::Exit;
  result.exitCode = code;
  result.output = std::move(output);
  result.errorText = std::move(errorText);
  return result;
}

QString VersionText() {
  return QCoreApplication::applicationName() + " " + QCoreApplication::applicationVersion() + "\n";
}

}  // namespace

CommandLine ParseCommandLine(const QStringList& arguments) {
  Parser p;
  const QString usageHint = QString("Try '%1 --help'.\n").arg(QCoreApplication::applicationName());
  if (!p.parser.parse(arguments))
    return Exit(kBadUsage, {}, p.parser.errorText() + "\n" + usageHint);
  if (p.parser.isSet(p.help) || p.parser.isSet("help-all")) return Exit(0, p.parser.helpText(), {});
  if (p.parser.isSet(p.version)) return Exit(0, VersionText(), {});
  if (!p.parser.positionalArguments().isEmpty())
    return Exit(
        kBadUsage, {},
        "Unexpected argument '" + p.parser.positionalArguments().first() + "'.\n" + usageHint);
  CommandLine result;
  result.options.port = p.parser.value(p.port);
  result.options.connect = p.parser.isSet(p.connect);
  result.options.autoRefresh = p.parser.isSet(p.autoRefresh);
  result.options.recordFile = p.parser.value(p.record);
  if (p.parser.isSet(p.port) && result.options.port.isEmpty())
    return Exit(kBadUsage, {}, "Option 'port' needs a port name.\n" + usageHint);
  if (p.parser.isSet(p.record) && result.options.recordFile.isEmpty())
    return Exit(kBadUsage, {}, "Option 'record' needs a file name.\n" + usageHint);
  return result;
}

int FinishCommandLine(const CommandLine& commandLine) {
  std::fputs(commandLine.output.toLocal8Bit().constData(), stdout);
  std::fputs(commandLine.errorText.toLocal8Bit().constData(), stderr);
  std::fflush(stdout);
  return commandLine.exitCode;
}
