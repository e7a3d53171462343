// The broker connection: libmosquitto driven by a network thread of its own,
// which connects (name lookup included), reconnects with a back-off, hands the
// queued messages over in order and settles them as the broker acknowledges
// them. Nothing here runs on the caller's thread after Start, so a slow or
// absent broker never holds up the window.
//
// Delivery is at least once with one resend mechanism, the queue's: each
// connection gets a client library instance of its own, and when the
// connection ends that instance goes with everything it held, and the queue
// rewinds. A message the broker never received is sent once more; only one
// whose acknowledgement was lost on the way back reaches the broker twice.
//
// The session: a fixed client id per bench, and the broker keeps the session
// between connections (no clean session). A reconnect therefore takes the old
// connection over, and the broker drops the old connection's last will
// instead of publishing "offline" over the new connection's "online".
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>

#include "telemetry/BrokerUrl.h"
#include "telemetry/OutboundQueue.h"
#include "telemetry/TelemetryLog.h"

struct MqttSettings {
  BrokerUrl url;
  std::string clientId;  // the same on every connection of this bench
  std::string user;      // empty: anonymous
  std::string password;  // only with a user; never logged
  std::string caFile;    // mqtts: the CA certificates; empty: the system's
  std::string statusTopic;
  int keepAliveSeconds = 30;  // the library's least is 5
  int firstRetrySeconds = 1;
  int maxRetrySeconds = 30;
  std::size_t window = 20;  // messages handed over and not yet acknowledged
  // The longest Stop takes while the broker is reachable: sending what is
  // queued, then "offline".
  int flushMillisOnStop = 2000;
};

class MqttClient {
 public:
  MqttClient(MqttSettings settings, std::shared_ptr<OutboundQueue> queue, TelemetryLog log);
  ~MqttClient();  // Stop()
  MqttClient(const MqttClient&) = delete;
  MqttClient& operator=(const MqttClient&) = delete;

  // Sets a client up (credentials, TLS, last will) and starts the network
  // thread. False with `error` when the settings cannot work (a CA file the
  // library refuses, no memory).
  bool Start(std::string& error);

  // Sends what is queued while connected and publishes "offline", within
  // flushMillisOnStop, then disconnects. A network thread caught in a name
  // lookup is not waited for: it is left to end by itself and says nothing
  // more.
  void Stop();

  bool Connected() const;
  uint64_t Connects() const;

 private:
  class Network;  // the network thread's side, shared with it
  std::shared_ptr<Network> network_;
  std::thread thread_;
};
