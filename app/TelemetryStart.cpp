#include "app/TelemetryStart.h"

#include <QCoreApplication>
#include <QFile>
#include <QLoggingCategory>
#include <QSysInfo>
#include <cstdio>

#include "app/CommandLine.h"
#include "telemetry/Telemetry.h"
#include "window/TFormMain.h"

// Connection state and dropped messages, filtered like any logging category
// (QT_LOGGING_RULES="rm4620.telemetry.info=false").
Q_LOGGING_CATEGORY(lcTelemetry, "rm4620.telemetry", QtInfoMsg)

namespace {

// Straight to standard error, in Qt's "category: text" form: Qt's own
// handler sends messages to the system journal instead when standard error
// is not a terminal, and a bench started from a desktop entry or a service
// keeps its standard error in a file. Called from the network thread too;
// one fprintf is one locked write.
void Log(TelemetryLevel level, const std::string& text) {
  const bool enabled = level == TelemetryLevel::Info ? lcTelemetry().isInfoEnabled()
                                                     : lcTelemetry().isWarningEnabled();
  if (enabled) std::fprintf(stderr, "%s: %s\n", lcTelemetry().categoryName(), text.c_str());
}

// The password is the file's first line, without its line end.
bool ReadPassword(const QString& path, std::string& password, QString& error) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    error = QStringLiteral("无法读取 MQTT 密码文件 '%1'：%2\n").arg(path, file.errorString());
    return false;
  }
  QByteArray line = file.readLine();
  while (line.endsWith('\n') || line.endsWith('\r')) line.chop(1);
  password.assign(line.constData(), static_cast<std::size_t>(line.size()));
  line.fill('\0');
  return true;
}

}  // namespace

TelemetryRun::TelemetryRun(TFormMain& form, std::unique_ptr<Telemetry> telemetry)
    : form_(form), telemetry_(std::move(telemetry)) {
  form_.AddReadingObserver(&telemetry_->Observer());
}

TelemetryRun::~TelemetryRun() {
  form_.RemoveReadingObserver(&telemetry_->Observer());
}

void TelemetryRun::PublishRecord(const records::Record& record) {
  telemetry_->Publisher().RecordIssued(record);
}

TelemetryStart StartTelemetry(const ProgramOptions& options, TFormMain& form) {
  TelemetryStart start;
  if (options.mqttUrl.isEmpty()) return start;
  TelemetrySettings settings;
  std::string error;
  // The command line has checked the URL already.
  settings.mqtt.url = ParseBrokerUrl(options.mqttUrl.toStdString(), error).value_or(BrokerUrl{});
  settings.benchId = options.benchId.isEmpty() ? QSysInfo::machineHostName().toStdString()
                                               : options.benchId.toStdString();
  if (!IsTopicLevel(settings.benchId)) {
    start.error =
        QStringLiteral("主机名不能在 MQTT 主题中用作试验台名称；请用 --bench-id NAME 指定。\n");
    return start;
  }
  // A fixed id: a reconnect takes the bench's session over (see MqttClient.h).
  settings.mqtt.clientId =
      options.mqttClientId.isEmpty()
          ? DefaultClientId(QCoreApplication::applicationName().toStdString(), settings.benchId)
          : options.mqttClientId.toStdString();
  settings.mqtt.keepAliveSeconds = options.mqttKeepAlive;
  settings.mqtt.user = options.mqttUser.toStdString();
  if (!options.mqttPasswordFile.isEmpty() &&
      !ReadPassword(options.mqttPasswordFile, settings.mqtt.password, start.error))
    return start;
  if (!options.mqttCaFile.isEmpty()) {
    if (QFile file(options.mqttCaFile); !file.open(QIODevice::ReadOnly)) {
      start.error = QStringLiteral("无法读取 MQTT CA 文件 '%1'：%2\n")
                        .arg(options.mqttCaFile, file.errorString());
      return start;
    }
    settings.mqtt.caFile = options.mqttCaFile.toStdString();
  }
  const std::string benchId = settings.benchId;
  auto telemetry = std::make_unique<Telemetry>(std::move(settings), &Log);
  if (!telemetry->Start(error)) {
    start.error = QString::fromStdString(error) + "\n";
    return start;
  }
  Log(TelemetryLevel::Info, "以试验台 '" + benchId + "' 发布到 " + options.mqttUrl.toStdString());
  start.run = std::make_unique<TelemetryRun>(form, std::move(telemetry));
  return start;
}
