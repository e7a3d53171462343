// The telemetry of one bench: its queue, the observer that fills it and the
// broker connection that empties it.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "telemetry/MqttClient.h"
#include "telemetry/OutboundQueue.h"
#include "telemetry/TelemetryPublisher.h"

struct TelemetrySettings {
  MqttSettings mqtt;  // its statusTopic is filled in from the bench id
  std::string benchId;
  std::size_t queueCapacity = OutboundQueue::kDefaultCapacity;
};

// The client id a bench connects with unless the plant names one: the
// program's name in lower case and the bench id, "rm4620-bench-07". The same
// on every connection, so that a reconnect takes the bench's session over;
// the two programs on one bench id do not take each other's over.
std::string DefaultClientId(std::string_view programName, std::string_view benchId);

class Telemetry {
 public:
  Telemetry(TelemetrySettings settings, TelemetryLog log);
  // Starts the network thread; false with `error` when the client cannot be set up.
  bool Start(std::string& error);

  ReadingObserver& Observer() { return publisher_; }
  TelemetryPublisher& Publisher() { return publisher_; }
  const OutboundQueue& Queue() const { return *queue_; }
  const MqttClient& Client() const { return client_; }

 private:
  // Shared with the network thread, which may outlive this object when it
  // is left behind in a name lookup.
  std::shared_ptr<OutboundQueue> queue_;
  TelemetryPublisher publisher_;
  MqttClient client_;  // last: stops (and flushes) before the rest goes
};
