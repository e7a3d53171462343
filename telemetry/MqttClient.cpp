#include "telemetry/MqttClient.h"

#include <mosquitto.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <optional>
#include <set>
#include <vector>

namespace {

using SteadyClock = std::chrono::steady_clock;

// Each mosquitto_loop waits at most this long, so the thread notices new
// messages and Stop without the window's thread ever touching the library.
constexpr int kLoopMillis = 20;
// The part of the stop budget kept for "offline" after flushing the queue.
constexpr auto kOfflineReserve = std::chrono::milliseconds(500);
// How much longer than its budget Stop waits for a flushing thread.
constexpr auto kStopMargin = std::chrono::milliseconds(500);

constexpr char kOnline[] = "online";
constexpr char kOffline[] = "offline";

std::string ErrorText(int rc) {
  if (rc == MOSQ_ERR_ERRNO) return std::strerror(errno);
  return mosquitto_strerror(rc);
}

void InitLibraryOnce() {
  static const int init = mosquitto_lib_init();
  static_cast<void>(init);
}

bool AnyContains(const std::vector<std::string>& lines, std::string_view part) {
  return std::any_of(lines.begin(), lines.end(),
                     [part](const std::string& line) { return line.find(part) != line.npos; });
}

// What a failed TLS connection comes down to, from the library's own error
// lines (its return code only says "A TLS error occurred."); empty when no
// TLS line was logged.
std::string TlsTrouble(const std::vector<std::string>& lines, const MqttSettings& settings) {
  const std::string where = ToString(settings.url);
  // Spaced apart from the Chinese text where it starts or ends in Latin letters.
  const bool system = settings.caFile.empty();
  const std::string cas = system ? "系统的 CA 证书" : " CA 文件 '" + settings.caFile + "'";
  if (AnyContains(lines, "Unable to load CA certificates"))
    return "无法对 " + where + " 使用" + cas + "：没能载入任何 PEM 格式的证书";
  if (AnyContains(lines, "host name verification failed"))
    return "代理 " + where + " 的证书不是颁发给主机 '" + settings.url.host + "' 的";
  if (AnyContains(lines, "certificate verify failed"))
    return "代理 " + where + " 的证书不受信任：无法用" + cas + (system ? "" : " ") + "验证";
  if (AnyContains(lines, "OpenSSL Error") || AnyContains(lines, "TLS"))
    return "与代理 " + where + " 的 TLS 连接失败：" + lines.back();
  return {};
}

}  // namespace

class MqttClient::Network {
 public:
  Network(MqttSettings settings, std::shared_ptr<OutboundQueue> queue, TelemetryLog log)
      : settings_(std::move(settings)), queue_(std::move(queue)), log_(std::move(log)) {}

  ~Network() {
    std::fill(settings_.password.begin(), settings_.password.end(), '\0');
    // A thread left behind in a name lookup may return while the process
    // ends; it then leaves the library alone.
    if (!abandoned_) DestroyClient();
  }

  bool SetUp(std::string& error) {
    mosq_ = NewClient(error);
    return mosq_ != nullptr;
  }

  void Run();

  // On the caller's thread. True once the thread has ended; false when it
  // is left behind (in a name lookup, or past its budget).
  bool Stop();

  std::atomic<bool> connected{false};
  std::atomic<uint64_t> connects{0};

 private:
  enum class Ending { Stopped, Failed, Lost, LeftBehind };
  enum class Phase { Other, Lookup };

  struct Outage {
    SteadyClock::time_point since;
    uint64_t droppedBefore = 0;
    std::set<std::string> reported;
  };

  static void OnConnect(mosquitto* mosq, void* self, int rc);
  static void OnPublish(mosquitto* mosq, void* self, int mid);
  static void OnLibraryLog(mosquitto* mosq, void* self, int level, const char* text);

  mosquitto* NewClient(std::string& error);
  void DestroyClient();
  Ending Connection();
  int Loop();
  void EndConnection(int rc, bool established);
  bool EnterLookup();
  std::optional<Ending> LeaveLookup();
  bool Stopping();
  bool WaitBeforeRetry(int seconds);  // false when stopping
  void Finish();

  void Connected();
  void HandOver();
  // Outside the queue: the status and republished state. The packet id, or nothing.
  std::optional<int> Publish(const OutgoingMessage& message);
  void Flush();
  void Log(TelemetryLevel level, const std::string& text);
  void Trouble(const std::string& text, bool actionable);
  void ReportBack();
  void ReportLeftOver();

  MqttSettings settings_;
  std::shared_ptr<OutboundQueue> queue_;
  TelemetryLog log_;

  // Shared with Stop.
  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable finishedCv_;
  bool stopping_ = false;
  bool abandoned_ = false;
  bool finished_ = false;
  Phase phase_ = Phase::Other;
  SteadyClock::time_point stopRequested_;

  // Network thread only.
  mosquitto* mosq_ = nullptr;
  std::string where_ = ToString(settings_.url);
  std::string refusal_;
  std::vector<std::string> libraryErrors_;  // of the current connection attempt
  std::set<int> extras_;                    // status and republished state not yet acknowledged
  int offlineMid_ = -1;
  bool offlineAcknowledged_ = false;
  bool everConnected_ = false;
  std::optional<Outage> outage_;
};

// ---- the client library

mosquitto* MqttClient::Network::NewClient(std::string& error) {
  mosquitto* mosq = mosquitto_new(settings_.clientId.c_str(), false, this);
  if (mosq == nullptr) {
    error = errno == EINVAL ? "客户端标识 '" + settings_.clientId + "' 无效"
                            : std::string(std::strerror(errno));
    return nullptr;
  }
  mosquitto_connect_callback_set(mosq, &Network::OnConnect);
  mosquitto_publish_callback_set(mosq, &Network::OnPublish);
  mosquitto_log_callback_set(mosq, &Network::OnLibraryLog);
  // With the window below this, the library never queues a message of its own.
  mosquitto_max_inflight_messages_set(mosq, static_cast<unsigned>(settings_.window));
  int rc = mosquitto_will_set(mosq, settings_.statusTopic.c_str(), sizeof kOffline - 1, kOffline, 1,
                              true);
  if (rc == MOSQ_ERR_SUCCESS && !settings_.user.empty())
    rc = mosquitto_username_pw_set(
        mosq, settings_.user.c_str(),
        settings_.password.empty() ? nullptr : settings_.password.c_str());
  if (rc == MOSQ_ERR_SUCCESS && settings_.url.tls) {
    rc =
        settings_.caFile.empty()
            ? mosquitto_tls_set(mosq, nullptr, "/etc/ssl/certs", nullptr, nullptr, nullptr)
            : mosquitto_tls_set(mosq, settings_.caFile.c_str(), nullptr, nullptr, nullptr, nullptr);
  }
  if (rc != MOSQ_ERR_SUCCESS) {
    error = ErrorText(rc);
    mosquitto_destroy(mosq);
    return nullptr;
  }
  return mosq;
}

void MqttClient::Network::DestroyClient() {
  if (mosq_ != nullptr) mosquitto_destroy(mosq_);
  mosq_ = nullptr;
}

void MqttClient::Network::OnConnect(mosquitto*, void* self, int rc) {
  auto& network = *static_cast<Network*>(self);
  if (rc != 0) {
    network.refusal_ = mosquitto_connack_string(rc);
    return;
  }
  network.Connected();
}

void MqttClient::Network::OnPublish(mosquitto*, void* self, int mid) {
  auto& network = *static_cast<Network*>(self);
  if (network.extras_.erase(mid) > 0) {
    if (mid == network.offlineMid_) network.offlineAcknowledged_ = true;
    return;
  }
  network.queue_->Acknowledged(mid);
}

void MqttClient::Network::OnLibraryLog(mosquitto*, void* self, int level, const char* text) {
  if (level == MOSQ_LOG_ERR) static_cast<Network*>(self)->libraryErrors_.emplace_back(text);
}

// ---- connections

void MqttClient::Network::Run() {
  int retry = settings_.firstRetrySeconds;
  while (true) {
    const Ending ending = Connection();
    if (ending == Ending::LeftBehind) return;  // Stop has gone: nothing here is looked at any more
    if (ending == Ending::Stopped) break;
    if (ending == Ending::Lost) retry = settings_.firstRetrySeconds;
    if (!WaitBeforeRetry(retry)) break;
    retry = std::min(retry * 2, settings_.maxRetrySeconds);
  }
  if (connected) Flush();
  connected = false;
  DestroyClient();
  ReportLeftOver();
  Finish();
}

MqttClient::Network::Ending MqttClient::Network::Connection() {
  if (mosq_ == nullptr) {
    std::string error;
    mosq_ = NewClient(error);
    if (mosq_ == nullptr) {
      Trouble("无法建立 MQTT 客户端：" + error, false);
      return Ending::Failed;
    }
  }
  refusal_.clear();
  libraryErrors_.clear();
  if (!EnterLookup()) return Ending::Stopped;
  // Looks the name up again each time (the broker may have moved); this is
  // the one call that can block for long.
  int rc = mosquitto_connect_async(mosq_, settings_.url.host.c_str(), settings_.url.port,
                                   settings_.keepAliveSeconds);
  const int connectErrno = errno;
  if (const std::optional<Ending> ending = LeaveLookup()) return *ending;
  errno = connectErrno;
  if (rc == MOSQ_ERR_SUCCESS) {
    rc = Loop();
    if (rc == MOSQ_ERR_SUCCESS) return Ending::Stopped;  // Run flushes
  }
  const bool established = connected;
  EndConnection(rc, established);
  return established ? Ending::Lost : Ending::Failed;
}

int MqttClient::Network::Loop() {
  while (!Stopping()) {
    const int rc = mosquitto_loop(mosq_, kLoopMillis, 1);
    if (rc != MOSQ_ERR_SUCCESS) return rc;
    if (connected) HandOver();
  }
  return MOSQ_ERR_SUCCESS;
}

void MqttClient::Network::EndConnection(int rc, bool established) {
  // The library has no words of its own for a broker that went quiet.
  const std::string error =
      rc == MOSQ_ERR_KEEPALIVE
          ? "代理在 " + std::to_string(settings_.keepAliveSeconds) + " s 的保活时间内没有应答"
          : ErrorText(rc);  // before anything else touches errno
  connected = false;
  // The client goes with every copy it held; the queue sends them again.
  DestroyClient();
  extras_.clear();
  queue_->Rewind();
  const std::string retrying =
      "；重试间隔逐次加长，最长 " + std::to_string(settings_.maxRetrySeconds) + " s";
  if (!refusal_.empty()) {
    Trouble("代理 " + where_ + " 拒绝了连接：" + refusal_ +
                (settings_.user.empty() ? "" : "（请检查 --mqtt-user 和密码文件）") + retrying,
            true);
  } else if (const std::string tls = TlsTrouble(libraryErrors_, settings_); !tls.empty()) {
    Trouble(tls + retrying, true);
  } else {
    Trouble((established ? "与 " + where_ + " 的连接已断开：" : "无法连接 " + where_ + "：") +
                error + retrying,
            false);
  }
}

void MqttClient::Network::Connected() {
  connected = true;
  ++connects;
  ReportBack();
  // The retained state first, as a new subscriber would find it: "online",
  // then what a restarted broker may have lost; then the queue, oldest first.
  Publish({settings_.statusTopic, kOnline, true});
  for (const OutgoingMessage& message : queue_->RetainedToRepublish()) Publish(message);
}

std::optional<int> MqttClient::Network::Publish(const OutgoingMessage& message) {
  int mid = 0;
  if (mosquitto_publish(mosq_, &mid, message.topic.c_str(),
                        static_cast<int>(message.payload.size()), message.payload.data(), 1,
                        message.retain) != MOSQ_ERR_SUCCESS)
    return std::nullopt;
  extras_.insert(mid);
  return mid;
}

void MqttClient::Network::HandOver() {
  while (queue_->Unacknowledged() + extras_.size() < settings_.window) {
    std::optional<OutboundQueue::Next> next = queue_->NextToHand();
    if (!next) return;
    const OutgoingMessage& m = next->message;
    int mid = 0;
    const int rc =
        mosquitto_publish(mosq_, &mid, m.topic.c_str(), static_cast<int>(m.payload.size()),
                          m.payload.data(), 1, m.retain);
    if (rc != MOSQ_ERR_SUCCESS) {
      queue_->NotHanded(next->key);
      return;  // the loop sees the broken connection
    }
    queue_->Handed(next->key, mid);
  }
}

void MqttClient::Network::Flush() {
  SteadyClock::time_point deadline;
  {
    const std::lock_guard lock(mutex_);
    deadline = stopRequested_ + std::chrono::milliseconds(settings_.flushMillisOnStop);
  }
  const auto offlineAt = deadline - kOfflineReserve;
  while (queue_->Size() > 0 && SteadyClock::now() < offlineAt) {
    HandOver();
    if (mosquitto_loop(mosq_, kLoopMillis, 1) != MOSQ_ERR_SUCCESS) return;
  }
  // A clean end: "offline" now, since the broker sends the last will only
  // when the connection breaks.
  offlineAcknowledged_ = false;
  if (const std::optional<int> mid = Publish({settings_.statusTopic, kOffline, true})) {
    offlineMid_ = *mid;
    while (!offlineAcknowledged_ && SteadyClock::now() < deadline)
      if (mosquitto_loop(mosq_, kLoopMillis, 1) != MOSQ_ERR_SUCCESS) return;
  }
  mosquitto_disconnect(mosq_);
  mosquitto_loop(mosq_, kLoopMillis, 1);
}

// ---- stopping, shared with the caller's thread

bool MqttClient::Network::Stop() {
  std::unique_lock lock(mutex_);
  stopping_ = true;
  stopRequested_ = SteadyClock::now();
  wake_.notify_all();
  const auto budget = std::chrono::milliseconds(settings_.flushMillisOnStop) + kStopMargin;
  finishedCv_.wait_for(lock, budget, [this] { return finished_ || phase_ == Phase::Lookup; });
  if (!finished_) abandoned_ = true;
  return finished_;
}

bool MqttClient::Network::Stopping() {
  const std::lock_guard lock(mutex_);
  return stopping_;
}

bool MqttClient::Network::EnterLookup() {
  const std::lock_guard lock(mutex_);
  if (stopping_) return false;
  phase_ = Phase::Lookup;
  finishedCv_.notify_all();
  return true;
}

std::optional<MqttClient::Network::Ending> MqttClient::Network::LeaveLookup() {
  const std::lock_guard lock(mutex_);
  phase_ = Phase::Other;
  if (abandoned_) return Ending::LeftBehind;
  if (stopping_) return Ending::Stopped;
  return std::nullopt;
}

bool MqttClient::Network::WaitBeforeRetry(int seconds) {
  std::unique_lock lock(mutex_);
  return !wake_.wait_for(lock, std::chrono::seconds(seconds), [this] { return stopping_; });
}

void MqttClient::Network::Finish() {
  const std::lock_guard lock(mutex_);
  finished_ = true;
  finishedCv_.notify_all();
}

// ---- what the log says: each outage once, when it starts and when it ends

void MqttClient::Network::Log(TelemetryLevel level, const std::string& text) {
  const std::lock_guard lock(mutex_);
  if (!abandoned_) log_(level, text);
}

void MqttClient::Network::Trouble(const std::string& text, bool actionable) {
  if (!outage_) outage_ = Outage{SteadyClock::now(), queue_->Dropped(), {}};
  // The first cause of an outage, then only a cause the plant has to act on
  // (a refusal, TLS) that this outage has not named yet; retries that fail
  // the same way, or merely differently, say nothing.
  const bool first = outage_->reported.empty();
  if ((first || actionable) && outage_->reported.insert(text).second)
    Log(TelemetryLevel::Warning, text);
}

void MqttClient::Network::ReportBack() {
  const std::size_t queued = queue_->Size();
  if (!outage_) {
    Log(TelemetryLevel::Info, "已连接 " + where_ + "，客户端标识 '" + settings_.clientId +
                                  "'；队列中有 " + std::to_string(queued) + " 条消息");
  } else {
    using std::chrono::duration_cast;
    const auto seconds =
        duration_cast<std::chrono::seconds>(SteadyClock::now() - outage_->since).count();
    const uint64_t dropped = queue_->Dropped() - outage_->droppedBefore;
    Log(dropped > 0 ? TelemetryLevel::Warning : TelemetryLevel::Info,
        "已连接 " + where_ + "（" + (everConnected_ ? "重新连接，" : "") + "中断 " +
            std::to_string(seconds) + " s）：其间保留的 " + std::to_string(queued) +
            " 条消息随后补发" +
            (dropped > 0 ? "，其中最早的 " + std::to_string(dropped) + " 条已丢弃" : ""));
  }
  outage_.reset();
  everConnected_ = true;
}

void MqttClient::Network::ReportLeftOver() {
  const std::size_t left = queue_->Size();
  const uint64_t dropped = outage_ ? queue_->Dropped() - outage_->droppedBefore : 0;
  if (left == 0 && dropped == 0) return;
  Log(TelemetryLevel::Warning,
      "停止时还有 " + std::to_string(left) + " 条消息未得到代理确认" +
          (dropped > 0 ? "，断线期间丢弃了 " + std::to_string(dropped) + " 条" : ""));
}

// ---- the caller's side

MqttClient::MqttClient(MqttSettings settings, std::shared_ptr<OutboundQueue> queue,
                       TelemetryLog log)
    : network_(std::make_shared<Network>(std::move(settings), std::move(queue), std::move(log))) {}

MqttClient::~MqttClient() {
  Stop();
}

bool MqttClient::Start(std::string& error) {
  InitLibraryOnce();
  if (std::string why; !network_->SetUp(why)) {
    error = "无法建立 MQTT 客户端：" + why;
    return false;
  }
  thread_ = std::thread([network = network_] { network->Run(); });
  return true;
}

void MqttClient::Stop() {
  if (!thread_.joinable()) return;
  if (network_->Stop())
    thread_.join();
  else
    thread_.detach();  // it holds its own share of everything it may still touch
}

bool MqttClient::Connected() const {
  return network_->connected;
}

uint64_t MqttClient::Connects() const {
  return network_->connects;
}
