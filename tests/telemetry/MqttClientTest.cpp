// The broker connection on its own against a real mosquitto: each outage is
// reported once as it starts and once as it ends, with what was late and
// what was dropped, and Stop keeps to its budget when the broker freezes.
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <QThread>
#include <chrono>
#include <mutex>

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

  // A long outage: retries at 1 and 3 s fail silently; the queue overflows.
  broker.Stop();
  ASSERT_TRUE(log.WaitFor("的连接已断开", 1, 10s)) << log.All();
  Push(15);
  QThread::msleep(3500);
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
  std::cout << "Stop with a frozen broker took "
            << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms\n";
  EXPECT_LE(took, std::chrono::milliseconds(settings.flushMillisOnStop) + 200ms);
  EXPECT_GE(took, std::chrono::milliseconds(settings.flushMillisOnStop) - 100ms)
      << "gave up before its budget";
  EXPECT_EQ(log.Count("停止时还有 8 条消息未得到代理确认"), 1) << log.All();
  broker.Kill();
}

}  // namespace
