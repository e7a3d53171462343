/*
 * Turns argv into a CommandLine that carries either filled-in options or an exit code with the
 * text to print. ProgramArguments first drops the arguments Qt takes for itself; ParseCommandLine
 * then lets Qt's parser split the rest and runs the checks in a fixed order: parse errors, help
 * and version, the record commands, stray arguments, review, and last the port, file and telemetry
 * options. The first complaint ends the parse. The checking functions share one pattern: they copy
 * values into ProgramOptions and return an error text, empty when nothing is wrong.
 * FinishCommandLine prints what an ending result carries and hands back its exit code.
 */
#include "app/CommandLine.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QRegularExpression>
#include <cstdio>
#include <string_view>

#include "link/tcp/TcpAddress.h"
#include "telemetry/BrokerUrl.h"

namespace {

// The exit code of every refused command line; help and version end with 0.
constexpr int kBadUsage = 2;

// Keeps the Qt parser together with its option objects, so the checks ask for options by member
// instead of by repeated name strings. The parser member must stay first: members are initialized
// in declaration order, and help and version are made by calling into it.
struct Parser {
  QCommandLineParser parser;
  QCommandLineOption help = parser.addHelpOption();
  QCommandLineOption version = parser.addVersionOption();
  QCommandLineOption port{"port",
                          "Open NAME (a port name or device path, or tcp://HOST:PORT for a "
                          "serial device server) on connecting.",
                          "NAME"};
  QCommandLineOption connect{"connect", "Connect once the window is shown."};
  QCommandLineOption autoRefresh{"auto-refresh",
                                 "Switch automatic refreshing on once the window is shown."};
  QCommandLineOption record{
      "record", "Append one CSV row of all readings per completed poll cycle to FILE.", "FILE"};
  QCommandLineOption trace{"trace", "Append a line for every frame on the line to FILE.", "FILE"};

  QCommandLineOption mqtt{"mqtt",
                          "Publish every reading to the MQTT broker at URL "
                          "(mqtt://host[:port]/prefix or mqtts://host[:port]/prefix).",
                          "URL"};
  QCommandLineOption benchId{
      "bench-id", "Name of this bench in the topics and report numbers (default: host name).",
      "NAME"};
  QCommandLineOption mqttUser{"mqtt-user", "User name at the MQTT broker.", "NAME"};
  QCommandLineOption mqttPasswordFile{"mqtt-password-file",
                                      "Read the MQTT password from FILE (its first line).", "FILE"};
  QCommandLineOption mqttCaFile{"mqtt-cafile", "CA certificates for mqtts:// (PEM).", "FILE"};
  QCommandLineOption mqttClientId{
      "mqtt-client-id", "Client id at the MQTT broker (default: program-bench id).", "ID"};
  QCommandLineOption mqttKeepAlive{
      "mqtt-keepalive", "Seconds between signs of life to the MQTT broker (5-3600, default 30).",
      "SECONDS"};

  QCommandLineOption review{"review",
                            "Open the recording FILE (written by --record) in a trend window for "
                            "review, without the main window and without opening any port.",
                            "FILE"};

  QCommandLineOption recordsDb{"records-db",
                               "Keep the test records in the SQLite database FILE (default: "
                               "$XDG_DATA_HOME/rm4620/records.sqlite).",
                               "FILE"};
  QCommandLineOption records{"records",
                             "Print one tab-separated line per test record (report number, "
                             "model, serial number, start, issue, verdict) and exit; no port, "
                             "no display."};
  QCommandLineOption report{"report",
                            "Write the PDF report of the issued record NUMBER to the file "
                            "given after it (--report NUMBER FILE) and exit; no port, no display.",
                            "NUMBER"};

  // help and version registered themselves in their initializers. The other options become known
  // only through these lists; one declared above but left out here would be reported as unknown
  // when the user gives it.
  Parser() {
    parser.setApplicationDescription("RM4620LB bench console: the Modbus RTU master of the bench.");
    parser.addOptions({port, connect, autoRefresh, record, trace});
    parser.addOptions({mqtt, benchId, mqttUser, mqttPasswordFile, mqttCaFile});
    parser.addOptions({mqttClientId, mqttKeepAlive, review, recordsDb, records, report});
    parser.addPositionalArgument("FILE", "The report's file, after --report NUMBER.", "[FILE]");
  }
};

// Builds a fresh result, so options already copied before a check failed are dropped with the old
// one. That is why the checks may write into ProgramOptions before they judge a value.
CommandLine Exit(int code, QString output, QString errorText) {
  CommandLine result;
  result.action = CommandLine::Action::Exit;
  result.exitCode = code;
  result.output = std::move(output);
  result.errorText = std::move(errorText);
  return result;
}

// What is wrong with the client id or the keep-alive, or an empty text.
QString SessionOptionsError(const Parser& p, ProgramOptions& options) {
  // The length is counted in UTF-8 bytes, not characters: 21845 Chinese characters of three bytes
  // each make 65535 and pass, one more is refused. Without the option the id stays empty, which is
  // no error here.
  options.mqttClientId = p.parser.value(p.mqttClientId);
  // MQTT carries the id as a string of at most 65535 bytes.
  if (p.parser.isSet(p.mqttClientId) &&
      (options.mqttClientId.isEmpty() || options.mqttClientId.toUtf8().size() > 65535))
    return QStringLiteral("选项 'mqtt-client-id' 需要 1 到 65535 字节的标识。");
  // Without the option the keep-alive keeps the value ProgramOptions started with.
  if (!p.parser.isSet(p.mqttKeepAlive)) return {};
  bool ok = false;
  options.mqttKeepAlive = p.parser.value(p.mqttKeepAlive).toInt(&ok);
  // Text such as "30s", or a number too large for an int, clears ok. Both ends of the range are
  // allowed: 5 and 3600 pass, 4 and 3601 do not.
  if (!ok || options.mqttKeepAlive < 5 || options.mqttKeepAlive > 3600)
    return QStringLiteral("选项 'mqtt-keepalive' 需要 5 到 3600 之间的秒数。");
  return {};
}

// What is wrong with the telemetry options, or an empty text.
QString TelemetryOptionsError(const Parser& p, ProgramOptions& options) {
  options.mqttUrl = p.parser.value(p.mqtt);
  options.benchId = p.parser.value(p.benchId);
  options.mqttUser = p.parser.value(p.mqttUser);
  options.mqttPasswordFile = p.parser.value(p.mqttPasswordFile);
  options.mqttCaFile = p.parser.value(p.mqttCaFile);
  // The bench id also names the bench in the test records' report numbers.
  if (p.parser.isSet(p.benchId) && !IsTopicLevel(options.benchId.toStdString()))
    return QStringLiteral("选项 'bench-id' 需要不含 '/'、'+' 和 '#' 的名称。");
  // The remaining telemetry options mean nothing without a broker, so a set one is refused. The
  // bench id is not in the list because it is of use without --mqtt too. The message names the
  // first match in list order, not in the order typed.
  if (!p.parser.isSet(p.mqtt)) {
    for (const QCommandLineOption* o :
         {&p.mqttUser, &p.mqttPasswordFile, &p.mqttCaFile, &p.mqttClientId, &p.mqttKeepAlive})
      if (p.parser.isSet(*o))
        return QStringLiteral("选项 '%1' 需要同时给出 --mqtt。").arg(o->names().first());
    return {};
  }
  std::string error;
  const auto url = ParseBrokerUrl(options.mqttUrl.toStdString(), error);
  // The later test of url->tls relies on this return.
  if (!url) return QStringLiteral("选项 'mqtt'：%1。").arg(QString::fromStdString(error));
  // Tests the user name's text rather than whether the option was given, so an empty --mqtt-user=
  // beside a password file is refused here too, before the next check sees it.
  if (p.parser.isSet(p.mqttPasswordFile) && options.mqttUser.isEmpty())
    return QStringLiteral("选项 'mqtt-password-file' 需要同时给出 --mqtt-user。");
  if (p.parser.isSet(p.mqttUser) && options.mqttUser.isEmpty())
    return QStringLiteral("选项 'mqtt-user' 需要用户名。");
  if (p.parser.isSet(p.mqttCaFile) && !url->tls)
    return QStringLiteral("选项 'mqtt-cafile' 只用于 mqtts:// 的代理地址。");
  // Reached only with --mqtt given and its address parsed; without --mqtt both session options
  // have been refused above.
  return SessionOptionsError(p, options);
}

// A device server's address must be exact: a typo must not reach the name
// lookup or a connect.
QString PortError(const QString& port) {
  const std::string text = port.toStdString();
  // Anything that does not look like a network address is taken as a port name or device path and
  // passes unchecked; whether it exists shows only on opening.
  if (!IsTcpAddressText(text)) return {};
  std::string error;
  if (ParseTcpAddress(text, error)) return {};
  // Both texts go into a single arg() call. With chained calls, a "%2" inside the typed address
  // would itself be taken for a placeholder.
  return QStringLiteral("选项 'port'：网络地址 '%1' 无效：%2。")
      .arg(port, QString::fromStdString(error));
}

// The parser's own complaints come before the application and its
// translations exist: the two an operator meets are said here in Chinese,
// anything else in the parser's words.
QString ParseErrorText(const Parser& p) {
  // Asked first, so an unknown option is named even when the parser has another complaint as well.
  // Only the first unknown name is reported.
  if (const QStringList unknown = p.parser.unknownOptionNames(); !unknown.isEmpty())
    return QStringLiteral("未知选项 '%1'。").arg(unknown.first());
  // Matches the parser's untranslated English message and captures the option name without its
  // dashes: "Missing value after '--port'." yields "port". If the wording differs, nothing breaks;
  // the parser's own text is shown instead.
  static const QRegularExpression missingValue(
      QStringLiteral("^Missing value after '-*([^']+)'\\.$"));
  if (const auto match = missingValue.match(p.parser.errorText()); match.hasMatch())
    return QStringLiteral("选项 '%1' 缺少值。").arg(match.captured(1));
  static const QRegularExpression extraValue(
      QStringLiteral("^Unexpected value after '-*([^']+)'\\.$"));
  if (const auto match = extraValue.match(p.parser.errorText()); match.hasMatch())
    return QStringLiteral("选项 '%1' 不带值。").arg(match.captured(1));
  return p.parser.errorText();
}

// A review opens no port and runs no bench: an option for the bench given
// with it would silently do nothing.
QString ReviewOptionsError(const Parser& p, ProgramOptions& options) {
  if (!p.parser.isSet(p.review)) return {};
  options.reviewFile = p.parser.value(p.review);
  if (options.reviewFile.isEmpty()) return QStringLiteral("选项 --review 需要一个文件名。");
  // A new option for the bench has to be added to this list and to the one in RecordsCommandError,
  // or it would be accepted there without effect. --records-db is left out of both.
  for (const QCommandLineOption* o :
       {&p.port, &p.connect, &p.autoRefresh, &p.record, &p.trace, &p.mqtt, &p.benchId, &p.mqttUser,
        &p.mqttPasswordFile, &p.mqttCaFile, &p.mqttClientId, &p.mqttKeepAlive})
    if (p.parser.isSet(*o))
      return QStringLiteral("选项 --review 不能与 --%1 同用：查看记录文件时不连接试验台。")
          .arg(o->names().first());
  return {};
}

// --records and --report read the database and end: they run no bench, so
// an option for the bench given with them would silently do nothing.
QString RecordsCommandError(const Parser& p, ProgramOptions& options) {
  // Both fields are filled before any test because ParseCommandLine reads them afterwards to
  // decide whether a record command was given.
  options.listRecords = p.parser.isSet(p.records);
  options.reportNumber = p.parser.value(p.report);
  const QStringList positional = p.parser.positionalArguments();
  if (!options.listRecords && !p.parser.isSet(p.report)) return {};
  if (options.listRecords && p.parser.isSet(p.report))
    return QStringLiteral("选项 --records 与 --report 不能同用。");
  if (p.parser.isSet(p.report)) {
    if (options.reportNumber.isEmpty()) return QStringLiteral("选项 --report 需要报告编号。");
    // A Qt option takes one value only, so the file arrives as a positional argument: "--report 7
    // out.pdf" gives the value "7" and the single positional "out.pdf".
    if (positional.size() != 1 || positional.first().isEmpty())
      return QStringLiteral("选项 --report 需要报告编号和一个文件名：--report 编号 文件。");
    options.reportFile = positional.first();
  } else if (!positional.isEmpty()) {
    return QStringLiteral("多余的参数 '%1'。").arg(positional.first());
  }
  const QString command = options.listRecords ? "--records" : "--report";
  for (const QCommandLineOption* o :
       {&p.port, &p.connect, &p.autoRefresh, &p.record, &p.trace, &p.mqtt, &p.benchId, &p.mqttUser,
        &p.mqttPasswordFile, &p.mqttCaFile, &p.mqttClientId, &p.mqttKeepAlive, &p.review})
    if (p.parser.isSet(*o))
      return QStringLiteral("选项 %1 不能与 --%2 同用：它只读记录数据库，不连接试验台。")
          .arg(command, o->names().first());
  return {};
}

QString VersionText() {
  return QCoreApplication::applicationName() + " " + QCoreApplication::applicationVersion() + "\n";
}

// Options QApplication takes out of argv itself (its own, QGuiApplication's
// and the X11 platform's), with and without a value. They may also be given
// with two dashes.
constexpr std::string_view kQtOptionsWithValue[] = {"platform",
                                                    "platformpluginpath",
                                                    "platformtheme",
                                                    "plugin",
                                                    "qwindowgeometry",
                                                    "geometry",
                                                    "qwindowtitle",
                                                    "title",
                                                    "qwindowicon",
                                                    "icon",
                                                    "session",
                                                    "display",
                                                    "name",
                                                    "visual",
                                                    "style",
                                                    "stylesheet"};
constexpr std::string_view kQtFlags[] = {"reverse", "widgetcount", "testability",
                                         "sync",    "nograb",      "dograb"};
// Forms with the value attached by "=" take up one argument, whereas "-style fusion" takes two.
// The "=" belongs to the prefix, so "style=" does not match "stylesheet=x".
constexpr std::string_view kQtOptionsJoined[] = {"style=", "stylesheet=", "qmljsdebugger="};

// Returns the name without its dashes, or an empty view for an argument that is no option; an
// empty name matches none of the Qt lists. Two dashes are tested first, since "--platform" also
// starts with one and would otherwise become "-platform".
std::string_view OptionName(std::string_view arg) {
  if (arg.starts_with("--")) return arg.substr(2);
  if (arg.starts_with('-')) return arg.substr(1);
  return {};
}

// Compares whole names. An option of this program must not share a name with an entry in the Qt
// lists, because ProgramArguments would remove it before the parser saw it.
template <std::size_t N>
bool OneOf(std::string_view name, const std::string_view (&names)[N]) {
  for (std::string_view n : names)
    if (n == name) return true;
  return false;
}

QString QtOptionsHelp() {
  QString text = "\nQt options, passed on to Qt:\n";
  for (std::string_view name : kQtOptionsWithValue)
    text += QString("  -%1 <value>\n").arg(QLatin1String(name.data(), qsizetype(name.size())));
  for (std::string_view name : kQtFlags)
    text += QString("  -%1\n").arg(QLatin1String(name.data(), qsizetype(name.size())));
  return text;
}

}  // namespace

// Keeps argv[0], since QCommandLineParser expects the program name as the first element and skips
// it. For example, "prog --platform xcb --connect" becomes "prog --connect".
QStringList ProgramArguments(int argc, char** argv) {
  QStringList arguments;
  for (int i = 0; i < argc; ++i) {
    const std::string_view arg = argv[i];
    const std::string_view name = i == 0 ? std::string_view{} : OptionName(arg);
    if (arg == "--") {  // everything after it is the program's
      // The "--" itself is copied too, so that the parser treats what follows as positional
      // arguments.
      for (; i < argc; ++i) arguments << QString::fromLocal8Bit(argv[i]);
      break;
    }
    // Skips the option together with its value. As the last argument it has no value to skip, so
    // it falls through and is kept; a trailing "--platform" is then reported as an unknown option.
    if (OneOf(name, kQtOptionsWithValue) && i + 1 < argc) {
      ++i;
      continue;
    }
    bool joined = false;
    for (std::string_view prefix : kQtOptionsJoined) joined = joined || name.starts_with(prefix);
    if (joined || OneOf(name, kQtFlags)) continue;
    arguments << QString::fromLocal8Bit(argv[i]);
  }
  return arguments;
}

CommandLine ParseCommandLine(const QStringList& arguments) {
  Parser p;
  const QString usageHint =
      QStringLiteral("用 '%1 --help' 查看全部选项。\n").arg(QCoreApplication::applicationName());
  // parse() only reports failure, whereas process() would print and end the program itself. As a
  // failure is handled first, --help next to an unknown option gives the error, not the help.
  if (!p.parser.parse(arguments)) return Exit(kBadUsage, {}, ParseErrorText(p) + "\n" + usageHint);
  if (p.parser.isSet(p.help) || p.parser.isSet("help-all")) {
    // Read before the application exists, the parser does not know the
    // program's name.
    QString help = p.parser.helpText();
    help.replace("<executable_name>", QCoreApplication::applicationName());
    if (p.parser.isSet("help-all")) help += QtOptionsHelp();
    return Exit(0, help, {});
  }
  if (p.parser.isSet(p.version)) return Exit(0, VersionText(), {});
  CommandLine result;
  // Read before the record commands are examined, because they use the database path and return
  // early. An empty path after this check means the option was not given.
  result.options.recordsDb = p.parser.value(p.recordsDb);
  if (p.parser.isSet(p.recordsDb) && result.options.recordsDb.isEmpty())
    return Exit(kBadUsage, {}, QStringLiteral("选项 'records-db' 需要文件名。\n") + usageHint);
  if (const QString error = RecordsCommandError(p, result.options); !error.isEmpty())
    return Exit(kBadUsage, {}, error + "\n" + usageHint);
  // A non-empty number is enough to recognize --report, as an empty one has just been refused. The
  // return must come before the next check, which would reject the report's file as a stray
  // argument.
  if (result.options.listRecords || !result.options.reportNumber.isEmpty()) return result;
  if (!p.parser.positionalArguments().isEmpty())
    return Exit(kBadUsage, {},
                QStringLiteral("多余的参数 '%1'。\n").arg(p.parser.positionalArguments().first()) +
                    usageHint);
  // After a valid --review the code runs on through the checks below, but they find none of their
  // options set, since ReviewOptionsError refuses them.
  if (const QString error = ReviewOptionsError(p, result.options); !error.isEmpty())
    return Exit(kBadUsage, {}, error + "\n" + usageHint);
  result.options.port = p.parser.value(p.port);
  result.options.connect = p.parser.isSet(p.connect);
  result.options.autoRefresh = p.parser.isSet(p.autoRefresh);
  result.options.recordFile = p.parser.value(p.record);
  result.options.traceFile = p.parser.value(p.trace);
  // value() gives an empty text both for an absent option and for "--port=". Only the second is an
  // error, hence the isSet() test here and in the checks below.
  if (p.parser.isSet(p.port) && result.options.port.isEmpty())
    return Exit(kBadUsage, {}, QStringLiteral("选项 'port' 需要端口名。\n") + usageHint);
  if (const QString error = PortError(result.options.port); !error.isEmpty())
    return Exit(kBadUsage, {}, error + "\n" + usageHint);
  if (p.parser.isSet(p.record) && result.options.recordFile.isEmpty())
    return Exit(kBadUsage, {}, QStringLiteral("选项 'record' 需要文件名。\n") + usageHint);
  if (p.parser.isSet(p.trace) && result.options.traceFile.isEmpty())
    return Exit(kBadUsage, {}, QStringLiteral("选项 'trace' 需要文件名。\n") + usageHint);
  if (const QString error = TelemetryOptionsError(p, result.options); !error.isEmpty())
    return Exit(kBadUsage, {}, error + "\n" + usageHint);
  return result;
}

int FinishCommandLine(const CommandLine& commandLine) {
  // Each temporary byte array lives until its fputs call ends, so constData() stays valid for it.
  // The local 8-bit encoding matches the one ProgramArguments reads with.
  std::fputs(commandLine.output.toLocal8Bit().constData(), stdout);
  std::fputs(commandLine.errorText.toLocal8Bit().constData(), stderr);
  // stdout may be buffered; flushing puts the text out before the caller acts on the exit code.
  // stderr is not fully buffered and needs no flush.
  std::fflush(stdout);
  return commandLine.exitCode;
}
