// The broker connection: libmosquitto driven by a network thread of its own,
// which connects (name lookup included), reconnects with a back-off, hands the
// queued messages over in order and settles them as the broker acknowledges
// them. Nothing here runs on the caller's thread after Start, so a slow or
// absent broker never holds up the window.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

#include "telemetry/BrokerUrl.h"
#include "telemetry/OutboundQueue.h"
#include "telemetry/TelemetryLog.h"

struct mosquitto;

struct MqttSettings {
  BrokerUrl url;
  std::string user;      // empty: anonymous
  std::string password;  // only with a user; never logged
  std::string caFile;    // mqtts: the CA certificates; empty: the system's
  std::string statusTopic;
  int keepAliveSeconds = 30;
  int firstRetrySeconds = 1;
  int maxRetrySeconds = 30;
  std::size_t window = 20;  // messages handed over and not yet acknowledged
  int flushMillisOnStop = 2000;
};

class MqttClient {
 public:
  MqttClient(MqttSettings settings, OutboundQueue& queue, TelemetryLog log);
  ~MqttClient();  // Stop()
  MqttClient(const MqttClient&) = delete;
  MqttClient& operator=(const MqttClient&) = delete;

  // Sets the client up (credentials, TLS, last will) and starts the network
  // thread. False with `error` when the settings cannot work (a CA file the
  // library refuses, no memory).
  bool Start(std::string& error);

  // Sends what is queued for up to flushMillisOnStop while connected,
  // publishes "offline", disconnects and ends the thread.
  void Stop();

  bool Connected() const { return connected_; }
  uint64_t Connects() const { return connects_; }

 private:
  static void OnConnect(mosquitto* mosq, void* self, int rc);
  static void OnPublish(mosquitto* mosq, void* self, int mid);

  void Run();
  bool Session();  // one connection, until it ends or Stop; true when it was established
  void HandOver();
  void Flush();
  void Report(TelemetryLevel level, const std::string& problem);
  bool WaitBeforeRetry(int seconds);  // false when stopping

  MqttSettings settings_;
  OutboundQueue& queue_;
  TelemetryLog log_;
  mosquitto* mosq_ = nullptr;
  std::thread thread_;
  std::mutex waitMutex_;
  std::condition_variable wake_;
  std::atomic<bool> stopping_{false};
  std::atomic<bool> connected_{false};
  std::atomic<uint64_t> connects_{0};
  // Network thread only.
  std::string lastProblem_;
  std::string refusal_;
  int statusMid_ = -1;
  bool statusAcknowledged_ = false;
};
