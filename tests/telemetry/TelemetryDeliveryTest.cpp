// What the plant can rely on, shown with the real program (RM4620U, which
// keeps refreshing through a late reply on a loaded machine), a real mosquitto
// broker on 127.0.0.1 and an independent subscriber: each reading arrives
// once through a broker that freezes and dies, the retained status is never
// falsely "offline", the retained state survives a broker restart, and TLS
// failures say what failed.
#include <gtest/gtest.h>

#include <QJsonObject>
#include <QTemporaryDir>
#include <algorithm>
#include <map>
#include <ostream>
#include <set>

#include "BenchRun.h"
#include "BrokerProcess.h"

namespace {

using namespace std::chrono_literals;
using Messages = std::vector<Subscriber::Message>;

QString BrokerUrl(uint16_t port, const char* scheme = "mqtt") {
  return QString("%1://127.0.0.1:%2/plant").arg(scheme).arg(port);
}

// How often each sequence number of the bench's reading messages was
// delivered. The broker's own retries to the subscriber (marked dup) are
// the broker's affair and not counted; a resend by the bench arrives as a
// message of its own.
std::map<qint64, int> ReadingDeliveries(const Messages& messages) {
  std::map<qint64, int> counts;
  for (const auto& m : messages)
    if (m.topic.contains("/readings/") && !m.dup) ++counts[m.Json()["seq"].toInteger()];
  return counts;
}

// Every sequence number from 1 to the highest, over all topics.
std::vector<qint64> MissingSequences(const Messages& messages) {
  std::set<qint64> seqs;
  for (const auto& m : messages)
    if (const QJsonObject json = m.Json(); json.contains("seq"))
      seqs.insert(json["seq"].toInteger());
  std::vector<qint64> missing;
  if (seqs.empty()) return missing;
  for (qint64 s = 1; s <= *seqs.rbegin(); ++s)
    if (!seqs.contains(s)) missing.push_back(s);
  return missing;
}

qint64 HighestSequence(const Messages& messages) {
  qint64 highest = 0;
  for (const auto& m : messages) highest = std::max(highest, m.Json()["seq"].toInteger());
  return highest;
}

class TelemetryDelivery : public testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(dir.isValid()); }
  QTemporaryDir dir;
};

// Messages in flight to a broker that stops answering, which then dies and
// comes back on the same port: the bench sends what was not acknowledged
// again, once.
TEST_F(TelemetryDelivery, ABrokerFrozenKilledAndRestartedGetsEverySequenceNumberOnce) {
  BrokerProcess broker(dir.path());
  // Saved every second, the subscriber's session outlives the kill, so what
  // the bench sends right after the restart waits for it.
  const BrokerOptions options{.autosaveSeconds = 1};
  ASSERT_TRUE(broker.Start(0, options)) << broker.Output().toStdString();
  Subscriber sub;
  ASSERT_TRUE(sub.Start(broker.Port(), "plant/#", "reader-freeze"));
  BenchRun run(dir.path(), RM4620U_PATH);
  ASSERT_TRUE(run.Start({"--mqtt", BrokerUrl(broker.Port()), "--bench-id", "bench-f"}));
  ASSERT_TRUE(sub.WaitUntil([](const Messages& m) { return HighestSequence(m) >= 8; }, 30s))
      << run.Stderr().toStdString();
  // The subscriber's session is on disk before the broker freezes.
  const int saves = static_cast<int>(broker.Output().count("Saving in-memory database"));
  for (int wait = 0; wait < 100 && broker.Output().count("Saving in-memory database") <= saves;
       ++wait)
    QThread::msleep(50);

  broker.Freeze();
  // Three more poll cycles: a dozen messages handed over and never acknowledged.
  ASSERT_TRUE(run.WaitForRows(run.Rows().size() + 3, 30s)) << run.Stderr().toStdString();
  broker.Kill();
  ASSERT_TRUE(broker.Start(broker.Port(), options)) << broker.Output().toStdString();
  const qint64 target = static_cast<qint64>(4 * run.Rows().size() + 8);
  const bool caughtUp =
      sub.WaitUntil([&](const Messages& m) { return HighestSequence(m) >= target; }, 60s);
  run.Kill();
  const Messages& messages = sub.Messages();
  ASSERT_TRUE(caughtUp) << "up to " << HighestSequence(messages) << " of " << target << ", "
                        << messages.size() << " messages\n"
                        << run.Stderr().toStdString() << broker.Output().toStdString();

  EXPECT_EQ(MissingSequences(messages), std::vector<qint64>{});
  std::vector<qint64> twice;
  for (const auto& [seq, count] : ReadingDeliveries(messages))
    if (count > 1) twice.push_back(seq);
  EXPECT_EQ(twice, std::vector<qint64>{}) << "delivered more than once";
  // One outage, one line as it starts and one as it ends.
  const QString err = run.Stderr();
  EXPECT_EQ(err.count("的连接已断开"), 1) << err.toStdString();
  EXPECT_EQ(err.count("（重新连接，中断"), 1) << err.toStdString();
}

// The broker has the messages but its acknowledgements never reach the bench
// before the connection breaks: the bench cannot tell them from messages lost
// on the way, and sends them again. Those, and only those, arrive twice, each
// copy as it was the first time, so the plant drops the copy by its "seq".
TEST_F(TelemetryDelivery, AMessageWhoseAcknowledgementWasLostArrivesTwiceAndIdentical) {
  BrokerProcess broker(dir.path());
  ASSERT_TRUE(broker.Start(0)) << broker.Output().toStdString();
  CuttingProxy proxy(broker.Port());
  ASSERT_NE(proxy.Port(), 0);
  Subscriber sub;
  ASSERT_TRUE(sub.Start(broker.Port(), "plant/#", "reader-lost-ack"));
  BenchRun run(dir.path(), RM4620U_PATH);
  ASSERT_TRUE(run.Start({"--mqtt", BrokerUrl(proxy.Port()), "--bench-id", "bench-a"}));
  ASSERT_TRUE(sub.WaitUntil([](const Messages& m) { return HighestSequence(m) >= 8; }, 30s))
      << run.Stderr().toStdString();

  proxy.LoseAcknowledgements(4);
  ASSERT_TRUE(
      sub.WaitUntil([&](const Messages&) { return proxy.LostAcknowledged().size() == 4; }, 30s))
      << run.Stderr().toStdString();
  const std::vector<int64_t> lost = proxy.LostAcknowledged();
  const qint64 target = *std::max_element(lost.begin(), lost.end()) + 12;
  const bool caughtUp =
      sub.WaitUntil([&](const Messages& m) { return HighestSequence(m) >= target; }, 60s);
  run.Kill();
  const Messages& messages = sub.Messages();
  ASSERT_TRUE(caughtUp) << "up to " << HighestSequence(messages) << " of " << target << "\n"
                        << run.Stderr().toStdString();

  EXPECT_EQ(MissingSequences(messages), std::vector<qint64>{});
  std::set<qint64> twice;
  for (const auto& [seq, count] : ReadingDeliveries(messages)) {
    EXPECT_LE(count, 2) << "seq " << seq;
    if (count > 1) twice.insert(seq);
  }
  std::set<qint64> lostReadings;
  for (const auto& m : messages)
    if (m.topic.contains("/readings/") &&
        std::find(lost.begin(), lost.end(), m.Json()["seq"].toInteger()) != lost.end())
      lostReadings.insert(m.Json()["seq"].toInteger());
  EXPECT_FALSE(lostReadings.empty()) << "no reading's acknowledgement was lost";
  EXPECT_EQ(twice, lostReadings);
  std::map<qint64, QString> firstCopy;
  for (const auto& m : messages) {
    if (!m.topic.contains("/readings/") || m.dup) continue;
    const auto [first, isFirst] = firstCopy.emplace(m.Json()["seq"].toInteger(), m.payload);
    if (!isFirst) {
      EXPECT_EQ(first->second.toStdString(), m.payload.toStdString());
    }
  }
  EXPECT_EQ(run.Stderr().count("的连接已断开"), 1) << run.Stderr().toStdString();
}

// Only the bench's end of the connection dies (a NAT or firewall reset): the
// broker still holds the old connection, with the bench's last will, until
// its keep-alive runs out. The reconnect takes that session over, and the
// will never overwrites the new "online".
TEST_F(TelemetryDelivery, AfterTheBenchsEndOfTheConnectionIsCutTheStatusStaysOnline) {
  BrokerProcess broker(dir.path());
  ASSERT_TRUE(broker.Start(0, BrokerOptions{.persistence = false}))
      << broker.Output().toStdString();
  CuttingProxy proxy(broker.Port());
  ASSERT_NE(proxy.Port(), 0);
  Subscriber watcher;
  ASSERT_TRUE(watcher.Start(broker.Port(), "plant/bench-c/status", "status-watcher"));
  BenchRun run(dir.path(), RM4620U_PATH);
  constexpr auto kKeepAlive = 5s;
  ASSERT_TRUE(run.Start({"--mqtt", BrokerUrl(proxy.Port()), "--bench-id", "bench-c",
                         "--mqtt-keepalive", QString::number(kKeepAlive.count())}));
  ASSERT_TRUE(watcher.WaitUntil(
      [](const Messages& m) { return !m.empty() && m.back().payload == "online"; }, 30s))
      << run.Stderr().toStdString();

  proxy.CutClientSide();
  const auto cut = std::chrono::steady_clock::now();
  ASSERT_TRUE(run.WaitForStderr(QStringLiteral("（重新连接，中断"), 30s))
      << run.Stderr().toStdString();
  // Past two keep-alives after the cut the broker has long dropped the old
  // connection; its will must not have been published.
  const auto pastTwoKeepAlives = cut + 2 * kKeepAlive + 2s - std::chrono::steady_clock::now();
  EXPECT_FALSE(watcher.WaitUntil(
      [](const Messages& m) {
        return std::any_of(m.begin(), m.end(),
                           [](const auto& message) { return message.payload == "offline"; });
      },
      std::chrono::duration_cast<std::chrono::milliseconds>(pastTwoKeepAlives)))
      << "the old connection's will overwrote the status";

  Subscriber fresh;
  ASSERT_TRUE(fresh.Start(broker.Port(), "plant/bench-c/status", "status-fresh"));
  ASSERT_TRUE(fresh.WaitUntil([](const Messages& m) { return !m.empty(); }, 10s));
  EXPECT_EQ(fresh.Messages().back().payload.toStdString(), "online");
  EXPECT_TRUE(fresh.Messages().back().retain);
  EXPECT_TRUE(run.Running());
  // The takeover was by the bench's own, fixed client id.
  EXPECT_TRUE(broker.Output().contains("rm4620u-bench-c")) << broker.Output().toStdString();
}

// A broker that loses its retained messages (restarted without persistence):
// the bench publishes its state again on connecting, so a dashboard started
// afterwards finds the ratios and the status at once.
TEST_F(TelemetryDelivery, AfterABrokerRestartALateSubscriberFindsTheRatiosAndTheStatus) {
  BrokerProcess broker(dir.path());
  const BrokerOptions options{.persistence = false};
  ASSERT_TRUE(broker.Start(0, options)) << broker.Output().toStdString();
  Subscriber early;
  ASSERT_TRUE(early.Start(broker.Port(), "plant/bench-r/ratios/#", "reader-early"));
  BenchRun run(dir.path(), RM4620U_PATH);
  ASSERT_TRUE(run.Start({"--mqtt", BrokerUrl(broker.Port()), "--bench-id", "bench-r",
                         "--mqtt-client-id", "hall-2/bench-r"},
                        {"--seed", "7", "--pt", "1:10", "--ct", "2:5"}));
  ASSERT_TRUE(early.WaitUntil([](const Messages& m) { return m.size() >= 2; }, 30s))
      << run.Stderr().toStdString();

  broker.Stop();
  ASSERT_TRUE(broker.Start(broker.Port(), options)) << broker.Output().toStdString();
  ASSERT_TRUE(run.WaitForStderr(QStringLiteral("（重新连接，中断"), 30s))
      << run.Stderr().toStdString();

  Subscriber late;
  ASSERT_TRUE(late.Start(broker.Port(), "plant/bench-r/#", "reader-late"));
  std::map<QString, Subscriber::Message> retained;
  const bool found = late.WaitUntil(
      [&](const Messages& m) {
        for (const auto& message : m)
          if (message.retain) retained[message.topic.section('/', 2, -1)] = message;
        return retained.size() >= 3;
      },
      10s);
  ASSERT_TRUE(found) << retained.size() << " retained messages\n" << run.Stderr().toStdString();
  EXPECT_EQ(retained["status"].payload.toStdString(), "online");
  EXPECT_EQ(retained["ratios/u3ac"].Json()["pt"].toInt(), 10);
  EXPECT_EQ(retained["ratios/i3ac"].Json()["ct"].toInt(), 5);
  // Both connections under the id the plant gave.
  EXPECT_EQ(broker.Output().count(" as hall-2/bench-r "), 2) << broker.Output().toStdString();
}

// ---- TLS

// A CA of the test's own making, a broker certificate it signed, and the
// files a plant might get wrong.
class TestCa {
 public:
  explicit TestCa(const QString& dir) : dir_(dir) {}
  bool Make() {
    return MakeCa("ca") && MakeCa("other-ca") &&
           MakeServer("server", "subjectAltName=IP:127.0.0.1") &&
           MakeServer("misnamed", "subjectAltName=DNS:broker.elsewhere.example") &&
           WriteFile("not-pem.pem", "this is not a certificate\n");
  }
  QString Path(const QString& name) const { return dir_ + "/" + name; }

 private:
  bool Openssl(const QStringList& args) {
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start("/usr/bin/openssl", args);
    return p.waitForFinished(30000) && p.exitCode() == 0;
  }
  bool MakeCa(const QString& name) {
    return Openssl({"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                    "-nodes", "-keyout", Path(name + ".key"), "-out", Path(name + ".pem"), "-days",
                    "2", "-subj", "/CN=" + name});
  }
  bool MakeServer(const QString& name, const QString& altNames) {
    return WriteFile(name + ".ext", (altNames + "\n").toUtf8()) &&
           Openssl({"req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
                    "-keyout", Path(name + ".key"), "-out", Path(name + ".csr"), "-subj",
                    "/CN=" + name}) &&
           Openssl({"x509", "-req", "-in", Path(name + ".csr"), "-CA", Path("ca.pem"), "-CAkey",
                    Path("ca.key"), "-CAcreateserial", "-out", Path(name + ".pem"), "-days", "2",
                    "-extfile", Path(name + ".ext")});
  }
  bool WriteFile(const QString& name, const QByteArray& text) {
    QFile file(Path(name));
    return file.open(QIODevice::WriteOnly) && file.write(text) == text.size();
  }
  QString dir_;
};

struct TlsCase {
  const char* name;
  const char* caFile;
  const char* serverCert;
  const char* expected;  // on standard error, once
};

void PrintTo(const TlsCase& c, std::ostream* os) {
  *os << c.name;
}

class TlsTrouble : public TelemetryDelivery, public testing::WithParamInterface<TlsCase> {};

TEST_P(TlsTrouble, SaysWhatFailedOnceAndPollingGoesOn) {
  const TlsCase& c = GetParam();
  TestCa ca(dir.path());
  ASSERT_TRUE(ca.Make());
  BrokerProcess broker(dir.path());
  ASSERT_TRUE(broker.Start(0, BrokerOptions{.persistence = false,
                                            .certFile = ca.Path(c.serverCert) + ".pem",
                                            .keyFile = ca.Path(c.serverCert) + ".key"}))
      << broker.Output().toStdString();
  BenchRun run(dir.path(), RM4620U_PATH);
  const QString caFile = ca.Path(c.caFile);
  ASSERT_TRUE(run.Start({"--mqtt", BrokerUrl(broker.Port(), "mqtts"), "--bench-id", "bench-t",
                         "--mqtt-cafile", caFile}));
  ASSERT_TRUE(run.WaitForStderr(c.expected, 30s)) << run.Stderr().toStdString();
  // Five poll cycles: the connection has been tried three times or more.
  EXPECT_TRUE(run.WaitForRows(5, 60s)) << "polling stopped\n" << run.Stderr().toStdString();
  const QString err = run.Stderr();
  EXPECT_EQ(err.count(c.expected), 1) << err.toStdString();
  EXPECT_FALSE(err.contains("A TLS error occurred")) << err.toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TlsTrouble,
    testing::Values(TlsCase{"RightCa", "ca.pem", "server", "已连接 mqtts://127.0.0.1"},
                    TlsCase{"WrongCa", "other-ca.pem", "server", "的证书不受信任：无法用 CA 文件"},
                    TlsCase{"NotPem", "not-pem.pem", "server", "没能载入任何 PEM 格式的证书"},
                    TlsCase{"HostMismatch", "ca.pem", "misnamed",
                            "的证书不是颁发给主机 '127.0.0.1' 的"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
