// The broker connection on its own against a real mosquitto: each outage is
// reported once as it starts and once as it ends, with what was late and
// what was dropped, and Stop keeps to its budget when the broker freezes.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QTemporaryDir>
#include <QThread>
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include "BrokerProcess.h"
#include "telemetry/MqttClient.h"

namespace {

using namespace std::chrono_literals;
using SteadyClock = std::chrono::steady_clock;

// The client's log lines, collected from its network thread.
class LogLines {
 public:
  TelemetryLog Sink() {
    return [this](TelemetryLevel, const std::string& text) {
      const std::lock_guard lock(mutex_);
      lines_.push_back(text);
    };
  }
  int Count(const std::string& part) {
    const std::lock_guard lock(mutex_);
    return static_cast<int>(std::count_if(lines_.begin(), lines_.end(), [&](const auto& line) {
      return line.find(part) != std::string::npos;
    }));
  }
  std::string Last(const std::string& part) {
    const std::lock_guard lock(mutex_);
    for (auto it = lines_.rbegin(); it != lines_.rend(); ++it)
      if (it->find(part) != std::string::npos) return *it;
    return {};
  }
  std::string All() {
    const std::lock_guard lock(mutex_);
    std::string all;
    for (const auto& line : lines_) all += line + "\n";
    return all;
  }
  bool WaitFor(const std::string& part, int times, std::chrono::milliseconds within) {
    const auto end = SteadyClock::now() + within;
    while (Count(part) < times) {
      if (SteadyClock::now() >= end) return false;
      QThread::msleep(20);
    }
    return true;
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> lines_;
};

bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds within) {
  const auto end = SteadyClock::now() + within;
  while (!done()) {
    if (SteadyClock::now() >= end) return false;
    QThread::msleep(20);
  }
  return true;
}

// Holds a broker's port while the broker is away and closes every connection
// at once, as a host with nothing behind the port does, counting them: the
// client's retries become visible without a broker to answer them.
class CountingRefuser {
 public:
  explicit CountingRefuser(uint16_t port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int on = 1;
    ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd_, 4) != 0)
      return;
    listening_ = true;
    thread_ = std::thread([this] {
      pollfd p{fd_, POLLIN, 0};
      while (!ending_) {
        if (::poll(&p, 1, 20) <= 0) continue;
        if (const int client = ::accept(fd_, nullptr, nullptr); client >= 0) {
          ::close(client);
          ++attempts_;
        }
      }
    });
  }
  ~CountingRefuser() {
    ending_ = true;
    if (thread_.joinable()) thread_.join();
    ::close(fd_);  // the port is free for the broker again
  }
  CountingRefuser(const CountingRefuser&) = delete;
  CountingRefuser& operator=(const CountingRefuser&) = delete;
  bool Listening() const { return listening_; }
  int Attempts() const { return attempts_; }

 private:
  int fd_ = -1;
  bool listening_ = false;
  std::atomic<bool> ending_{false};
  std::atomic<int> attempts_{0};
  std::thread thread_;
};

class MqttClientRun : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    ASSERT_TRUE(broker.Start(0, BrokerOptions{.persistence = false}))
        << broker.Output().toStdString();
  }
  MqttSettings Settings() const {
    MqttSettings s;
    s.url = {.tls = false, .host = "127.0.0.1", .port = broker.Port(), .prefix = "plant"};
    s.clientId = "client-test";
    s.statusTopic = "plant/b/status";
    s.keepAliveSeconds = 5;
    return s;
  }
  void Push(int count) {
    for (int i = 0; i < count; ++i) queue->Push({"plant/b/readings/udc", "{}", false});
  }

  QTemporaryDir dir;
  BrokerProcess broker{dir.path()};
  std::shared_ptr<OutboundQueue> queue = std::make_shared<OutboundQueue>(10);
  LogLines log;
};

TEST_F(MqttClientRun, EachOutageIsReportedOnceAsItStartsAndOnceAsItEnds) {
  MqttClient client(Settings(), queue, log.Sink());
  std::string error;
  ASSERT_TRUE(client.Start(error)) << error;
  ASSERT_TRUE(log.WaitFor("客户端标识 'client-test'", 1, 10s)) << log.All();

  // A long outage: two retries fail silently; the queue overflows.
  broker.Stop();
  ASSERT_TRUE(log.WaitFor("的连接已断开", 1, 10s)) << log.All();
  Push(15);
  {
    CountingRefuser away(broker.Port());
    ASSERT_TRUE(away.Listening());
    ASSERT_TRUE(WaitUntil([&] { return away.Attempts() >= 2; }, 30s)) << log.All();
  }
  ASSERT_TRUE(broker.Start(broker.Port(), BrokerOptions{.persistence = false}));
  ASSERT_TRUE(log.WaitFor("（重新连接，中断", 1, 30s)) << log.All();
  EXPECT_NE(
      log.Last("（重新连接，中断").find("其间保留的 10 条消息随后补发，其中最早的 5 条已丢弃"),
      std::string::npos)
      << log.All();
  ASSERT_TRUE(WaitUntil([&] { return queue->Size() == 0; }, 10s));

  // A short one, nothing dropped: its own two lines, without drops.
  broker.Stop();
  ASSERT_TRUE(log.WaitFor("的连接已断开", 2, 10s)) << log.All();
  Push(3);
  ASSERT_TRUE(broker.Start(broker.Port(), BrokerOptions{.persistence = false}));
  ASSERT_TRUE(log.WaitFor("（重新连接，中断", 2, 30s)) << log.All();
  const std::string back = log.Last("（重新连接，中断");
  EXPECT_NE(back.find("其间保留的 3 条消息随后补发"), std::string::npos) << back;
  EXPECT_EQ(back.find("丢弃"), std::string::npos) << back;

  EXPECT_EQ(log.Count("的连接已断开"), 2) << log.All();
  EXPECT_EQ(log.Count("无法连接"), 0) << "a line per retry\n" << log.All();
}

// A broker that stops answering (frozen, a network that drops everything)
// ends the connection at the keep-alive; the line says so in words, as the
// other causes of an outage are said, never as the library's unknown code.
TEST_F(MqttClientRun, ABrokerSilentPastTheKeepAliveIsSaidInWords) {
  MqttClient client(Settings(), queue, log.Sink());
  std::string error;
  ASSERT_TRUE(client.Start(error)) << error;
  ASSERT_TRUE(WaitUntil([&] { return client.Connected(); }, 10s)) << log.All();
  broker.Freeze();
  ASSERT_TRUE(log.WaitFor("的连接已断开", 1, 30s)) << log.All();
  const std::string line = log.Last("的连接已断开");
  EXPECT_NE(line.find("的连接已断开：代理在 5 s 的保活时间内没有应答"), std::string::npos) << line;
  EXPECT_EQ(line.find("Unknown"), std::string::npos) << line;
  client.Stop();
  broker.Kill();
}

TEST_F(MqttClientRun, StopWithAFrozenBrokerKeepsToItsBudget) {
  MqttSettings settings = Settings();
  MqttClient client(settings, queue, log.Sink());
  std::string error;
  ASSERT_TRUE(client.Start(error)) << error;
  ASSERT_TRUE(WaitUntil([&] { return client.Connected(); }, 10s)) << log.All();
  broker.Freeze();
  Push(8);
  const auto start = SteadyClock::now();
  client.Stop();
  const auto took = SteadyClock::now() - start;
  const auto budget = std::chrono::milliseconds(settings.flushMillisOnStop);
  std::cout << "Stop with a frozen broker took "
            << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms\n";
  EXPECT_GE(took, budget - 100ms) << "gave up before its budget";
  // The network thread reports what it left only when Stop waited for it: it
  // kept to the budget by the client's own measure.
  EXPECT_EQ(log.Count("停止时还有 8 条消息未得到代理确认"), 1) << log.All();
  // Far short of what waiting for the frozen broker would take: the
  // library's keep-alive gives up only after one and a half times 5 s.
  EXPECT_LT(took, 2 * budget);
  broker.Kill();
}

}  // namespace
