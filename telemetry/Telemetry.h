// The telemetry of one bench: its queue, the observer that fills it and the
// broker connection that empties it.
#pragma once

#include <memory>
#include <string>

#include "telemetry/MqttClient.h"
#include "telemetry/OutboundQueue.h"
#include "telemetry/TelemetryPublisher.h"

struct TelemetrySettings {
  MqttSettings mqtt;  // its statusTopic is filled in from the bench id
  std::string benchId;
  std::size_t queueCapacity = OutboundQueue::kDefaultCapacity;
};

class Telemetry {
 public:
  Telemetry(TelemetrySettings settings, TelemetryLog log);
  // Starts the network thread; false with `error` when the client cannot be set up.
  bool Start(std::string& error);

  ReadingObserver& Observer() { return publisher_; }
  const OutboundQueue& Queue() const { return queue_; }
  const MqttClient& Client() const { return client_; }

 private:
  OutboundQueue queue_;
  TelemetryPublisher publisher_;
  MqttClient client_;  // last: stops (and flushes) before the queue goes
};
