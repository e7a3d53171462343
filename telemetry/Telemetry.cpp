/*
 * Wires the queue, the publisher and the broker client of one bench together and passes the start
 * on to the client.
 */
#include "telemetry/Telemetry.h"

#include <cctype>

namespace {

// Moves the client settings out, so it must run last: members initialise in declaration order, and
// the publisher before it still reads the prefix.
MqttSettings ClientSettings(TelemetrySettings& settings) {
  settings.mqtt.statusTopic = Topics(settings.mqtt.url.prefix, settings.benchId).Status();
  return std::move(settings.mqtt);
}

}  // namespace

std::string DefaultClientId(std::string_view programName, std::string_view benchId) {
  std::string id;
  for (const char c : programName)
    id += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return id + "-" + std::string(benchId);
}

Telemetry::Telemetry(TelemetrySettings settings, TelemetryLog log)
    : queue_(std::make_shared<OutboundQueue>(settings.queueCapacity)),
      publisher_(settings.benchId, Topics(settings.mqtt.url.prefix, settings.benchId), *queue_),
      client_(ClientSettings(settings), queue_, std::move(log)) {}

bool Telemetry::Start(std::string& error) {
  return client_.Start(error);
}
