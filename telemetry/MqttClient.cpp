#include "telemetry/MqttClient.h"

#include <mosquitto.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

namespace {

// Each mosquitto_loop waits at most this long, so the thread notices new
// messages and Stop without the window's thread ever touching the library.
constexpr int kLoopMillis = 20;

std::string ErrorText(int rc) {
  if (rc == MOSQ_ERR_ERRNO) return std::strerror(errno);
  return mosquitto_strerror(rc);
}

void InitLibraryOnce() {
  static const int init = mosquitto_lib_init();
  static_cast<void>(init);
}

}  // namespace

MqttClient::MqttClient(MqttSettings settings, OutboundQueue& queue, TelemetryLog log)
    : settings_(std::move(settings)), queue_(queue), log_(std::move(log)) {}

MqttClient::~MqttClient() {
  Stop();
  if (mosq_ != nullptr) mosquitto_destroy(mosq_);
}

bool MqttClient::Start(std::string& error) {
  InitLibraryOnce();
  // A clean session: what the broker kept of an earlier one is of no use,
  // the queue here holds everything not yet acknowledged.
  mosq_ = mosquitto_new(nullptr, true, this);
  if (mosq_ == nullptr) {
    error = "cannot create the MQTT client: " + std::string(std::strerror(errno));
    return false;
  }
  mosquitto_connect_callback_set(mosq_, &MqttClient::OnConnect);
  mosquitto_publish_callback_set(mosq_, &MqttClient::OnPublish);
  mosquitto_max_inflight_messages_set(mosq_, static_cast<unsigned>(settings_.window));
  // Retries are paced by this thread; the library's own delay is not used.
  constexpr char kOffline[] = "offline";
  int rc = mosquitto_will_set(mosq_, settings_.statusTopic.c_str(), sizeof kOffline - 1, kOffline,
                              1, true);
  if (rc == MOSQ_ERR_SUCCESS && !settings_.user.empty())
    rc = mosquitto_username_pw_set(
        mosq_, settings_.user.c_str(),
        settings_.password.empty() ? nullptr : settings_.password.c_str());
  // The library keeps its own copy; this one is not needed any more.
  std::fill(settings_.password.begin(), settings_.password.end(), '\0');
  settings_.password.clear();
  if (rc == MOSQ_ERR_SUCCESS && settings_.url.tls) {
    rc = settings_.caFile.empty()
             ? mosquitto_tls_set(mosq_, nullptr, "/etc/ssl/certs", nullptr, nullptr, nullptr)
             : mosquitto_tls_set(mosq_, settings_.caFile.c_str(), nullptr, nullptr, nullptr,
                                 nullptr);
  }
  if (rc != MOSQ_ERR_SUCCESS) {
    error = "cannot set up the MQTT client: " + ErrorText(rc);
    return false;
  }
  thread_ = std::thread([this] { Run(); });
  return true;
}

void MqttClient::Stop() {
  if (!thread_.joinable()) return;
  {
    const std::lock_guard lock(waitMutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  thread_.join();
}

void MqttClient::OnConnect(mosquitto* mosq, void* self, int rc) {
  auto& client = *static_cast<MqttClient*>(self);
  if (rc != 0) {
    client.refusal_ = mosquitto_connack_string(rc);
    return;
  }
  client.connected_ = true;
  ++client.connects_;
  client.lastProblem_.clear();
  client.log_(TelemetryLevel::Info, "connected to " + ToString(client.settings_.url) + "; " +
                                        std::to_string(client.queue_.Size()) + " messages queued");
  // "online" goes first, then the queue from its oldest message.
  constexpr char kOnline[] = "online";
  client.statusAcknowledged_ = false;
  mosquitto_publish(mosq, &client.statusMid_, client.settings_.statusTopic.c_str(),
                    sizeof kOnline - 1, kOnline, 1, true);
}

void MqttClient::OnPublish(mosquitto*, void* self, int mid) {
  auto& client = *static_cast<MqttClient*>(self);
  if (mid == client.statusMid_) client.statusAcknowledged_ = true;
  client.queue_.Acknowledged(mid);
}

void MqttClient::Report(TelemetryLevel level, const std::string& problem) {
  // Once per kind of trouble: a broker that stays away does not fill the log.
  if (problem == lastProblem_) return;
  lastProblem_ = problem;
  log_(level, problem);
}

bool MqttClient::WaitBeforeRetry(int seconds) {
  std::unique_lock lock(waitMutex_);
  return !wake_.wait_for(lock, std::chrono::seconds(seconds), [this] { return stopping_.load(); });
}

void MqttClient::Run() {
  const std::string where = ToString(settings_.url);
  int retry = settings_.firstRetrySeconds;
  while (!stopping_) {
    refusal_.clear();
    // Looks the name up again each time: the broker may have moved.
    const int rc = mosquitto_connect_async(mosq_, settings_.url.host.c_str(), settings_.url.port,
                                           settings_.keepAliveSeconds);
    bool established = false;
    if (rc == MOSQ_ERR_SUCCESS) {
      established = Session();
    } else {
      Report(TelemetryLevel::Warning, "cannot connect to " + where + ": " + ErrorText(rc) +
                                          "; retrying with back-off up to " +
                                          std::to_string(settings_.maxRetrySeconds) + " s");
    }
    if (stopping_) break;
    if (established) retry = settings_.firstRetrySeconds;
    if (!WaitBeforeRetry(retry)) break;
    retry = std::min(retry * 2, settings_.maxRetrySeconds);
  }
  if (connected_) Flush();
  connected_ = false;
  if (const std::size_t left = queue_.Size(); left > 0)
    log_(TelemetryLevel::Warning,
         "stopped with " + std::to_string(left) + " messages not acknowledged by the broker");
}

bool MqttClient::Session() {
  const std::string where = ToString(settings_.url);
  bool established = false;
  int rc = MOSQ_ERR_SUCCESS;
  while (!stopping_) {
    rc = mosquitto_loop(mosq_, kLoopMillis, 1);
    if (rc != MOSQ_ERR_SUCCESS) break;
    if (connected_) {
      established = true;
      HandOver();
    }
  }
  if (stopping_ && rc == MOSQ_ERR_SUCCESS) return established;  // Run flushes
  const int loopErrno = errno;
  connected_ = false;
  queue_.Rewind();
  if (!refusal_.empty()) {
    Report(TelemetryLevel::Warning,
           "the broker at " + where + " refused the connection: " + refusal_ +
               (settings_.user.empty() ? "" : " (check --mqtt-user and the password file)") +
               "; retrying with back-off up to " + std::to_string(settings_.maxRetrySeconds) +
               " s");
  } else {
    errno = loopErrno;
    Report(TelemetryLevel::Warning,
           std::string(established ? "lost the connection to " : "cannot connect to ") + where +
               ": " + ErrorText(rc) + "; " + std::to_string(queue_.Size()) +
               " messages queued; retrying with back-off up to " +
               std::to_string(settings_.maxRetrySeconds) + " s");
  }
  return established;
}

void MqttClient::HandOver() {
  while (queue_.Unacknowledged() < settings_.window) {
    std::optional<OutboundQueue::Next> next = queue_.NextToHand();
    if (!next) return;
    const OutgoingMessage& m = next->message;
    int mid = 0;
    const int rc =
        mosquitto_publish(mosq_, &mid, m.topic.c_str(), static_cast<int>(m.payload.size()),
                          m.payload.data(), 1, m.retain);
    if (rc != MOSQ_ERR_SUCCESS) {
      queue_.NotHanded(next->key);
      return;  // the loop sees the broken connection and rewinds
    }
    queue_.Handed(next->key, mid);
  }
}

void MqttClient::Flush() {
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::chrono::milliseconds(settings_.flushMillisOnStop);
  while (connected_ && queue_.Size() > 0 && Clock::now() < deadline) {
    HandOver();
    if (mosquitto_loop(mosq_, kLoopMillis, 1) != MOSQ_ERR_SUCCESS) return;
  }
  // A clean end: "offline" now, since the broker sends the last will only
  // when the connection breaks.
  constexpr char kOffline[] = "offline";
  statusAcknowledged_ = false;
  if (mosquitto_publish(mosq_, &statusMid_, settings_.statusTopic.c_str(), sizeof kOffline - 1,
                        kOffline, 1, true) == MOSQ_ERR_SUCCESS) {
    const auto statusDeadline = Clock::now() + std::chrono::milliseconds(500);
    while (!statusAcknowledged_ && Clock::now() < statusDeadline)
      if (mosquitto_loop(mosq_, kLoopMillis, 1) != MOSQ_ERR_SUCCESS) return;
  }
  mosquitto_disconnect(mosq_);
  mosquitto_loop(mosq_, kLoopMillis, 1);
}
