#include "telemetry/Telemetry.h"

namespace {

MqttSettings ClientSettings(TelemetrySettings& settings) {
  settings.mqtt.statusTopic = Topics(settings.mqtt.url.prefix, settings.benchId).Status();
  return std::move(settings.mqtt);
}

}  // namespace

Telemetry::Telemetry(TelemetrySettings settings, TelemetryLog log)
    : queue_(settings.queueCapacity),
      publisher_(settings.benchId, Topics(settings.mqtt.url.prefix, settings.benchId), queue_, log),
      client_(ClientSettings(settings), queue_, log) {}

bool Telemetry::Start(std::string& error) {
  return client_.Start(error);
}
