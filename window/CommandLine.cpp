/*
 * Turns the program's arguments into a CommandLine: either options to run with, or a request to
 * exit with a code and the text to print. ParseCommandLine prints nothing and ends nothing itself;
 * FinishCommandLine writes the texts out and returns the code. Requests for help or version are
 * answered before the remaining checks, and the first problem found is the only one reported.
 */
#include "window/CommandLine.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <cstdio>

#include "telemetry/BrokerUrl.h"

namespace {

constexpr int kBadUsage = 2;

// Keeps the Qt parser together with the option objects that are used to query it. `parser` must
// stay the first member: members are initialised in order of declaration, and `help` and `version`
// are made by calls on it. An option added here must also be passed to addOptions in the
// constructor, or the parser rejects it as unknown.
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

  QCommandLineOption mqtt{"mqtt",
                          "Publish every reading to the MQTT broker at URL "
                          "(mqtt://host[:port]/prefix or mqtts://host[:port]/prefix).",
                          "URL"};
  QCommandLineOption benchId{"bench-id", "Name of this bench in the topics (default: host name).",
                             "NAME"};
  QCommandLineOption mqttUser{"mqtt-user", "User name at the MQTT broker.", "NAME"};
  QCommandLineOption mqttPasswordFile{"mqtt-password-file",
                                      "Read the MQTT password from FILE (its first line).", "FILE"};
  QCommandLineOption mqttCaFile{"mqtt-cafile", "CA certificates for mqtts:// (PEM).", "FILE"};

  Parser() {
    parser.setApplicationDescription("RM4620LB bench console: the Modbus RTU master of the bench.");
    parser.addOptions({port, connect, autoRefresh, record});
    parser.addOptions({mqtt, benchId, mqttUser, mqttPasswordFile, mqttCaFile});
  }
};

// Builds a result that ends the program; its options keep their defaults, even when some had
// already been read.
CommandLine Exit(int code, QString output, QString errorText) {
  CommandLine result;
  result.action = CommandLine::Action::Exit;
  result.exitCode = code;
  result.output = std::move(output);
  result.errorText = std::move(errorText);
  return result;
}

// What is wrong with the telemetry options, or an empty text.
QString TelemetryOptionsError(const Parser& p, ProgramOptions& options) {
  // The values are stored before any check, so they are filled in even when an error is returned.
  // An option that was not given yields an empty string, which is why the checks below ask isSet
  // to tell "not given" from "given as empty".
  options.mqttUrl = p.parser.value(p.mqtt);
  options.benchId = p.parser.value(p.benchId);
  options.mqttUser = p.parser.value(p.mqttUser);
  options.mqttPasswordFile = p.parser.value(p.mqttPasswordFile);
  options.mqttCaFile = p.parser.value(p.mqttCaFile);
  if (!p.parser.isSet(p.mqtt)) {
    // Without a broker the other telemetry options would have no effect, so giving one is an
    // error. The first one set in this list is named: --mqtt-user with --mqtt-cafile reports
    // 'mqtt-user'.
    for (const QCommandLineOption* o :
         {&p.benchId, &p.mqttUser, &p.mqttPasswordFile, &p.mqttCaFile})
      if (p.parser.isSet(*o)) return "Option '" + o->names().first() + "' needs --mqtt.";
    return {};
  }
  std::string error;
  const auto url = ParseBrokerUrl(options.mqttUrl.toStdString(), error);
  if (!url) return "Option 'mqtt': " + QString::fromStdString(error) + ".";
  // Only a name that was given is checked; without one, benchId stays empty here.
  if (p.parser.isSet(p.benchId) && !IsTopicLevel(options.benchId.toStdString()))
    return "Option 'bench-id' needs a name without '/', '+' or '#'.";
  // An empty user name counts as missing, so this message comes before the next one when both
  // options are given.
  if (p.parser.isSet(p.mqttPasswordFile) && options.mqttUser.isEmpty())
    return "Option 'mqtt-password-file' needs --mqtt-user.";
  if (p.parser.isSet(p.mqttUser) && options.mqttUser.isEmpty())
    return "Option 'mqtt-user' needs a user name.";
  if (p.parser.isSet(p.mqttCaFile) && !url->tls)
    return "Option 'mqtt-cafile' needs an mqtts:// broker URL.";
  return {};
}

QString VersionText() {
  return QCoreApplication::applicationName() + " " + QCoreApplication::applicationVersion() + "\n";
}

}  // namespace

CommandLine ParseCommandLine(const QStringList& arguments) {
  Parser p;
  const QString usageHint = QString("Try '%1 --help'.\n").arg(QCoreApplication::applicationName());
  // parse() only reports failure, where process() would print and end the program itself. It
  // expects the program name as the first argument and skips it.
  if (!p.parser.parse(arguments))
    return Exit(kBadUsage, {}, p.parser.errorText() + "\n" + usageHint);
  // addHelpOption also registers "help-all" but returns only the help option, so that one is asked
  // for by name.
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
  // TelemetryOptionsError both fills the telemetry fields of `result` and checks them; an empty
  // text means they can be used.
  if (const QString error = TelemetryOptionsError(p, result.options); !error.isEmpty())
    return Exit(kBadUsage, {}, error + "\n" + usageHint);
  return result;
}

int FinishCommandLine(const CommandLine& commandLine) {
  // Both texts are written whatever the code; an empty one prints nothing.
  std::fputs(commandLine.output.toLocal8Bit().constData(), stdout);
  std::fputs(commandLine.errorText.toLocal8Bit().constData(), stderr);
  std::fflush(stdout);
  return commandLine.exitCode;
}
