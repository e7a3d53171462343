// The real program on the bench simulator publishing to a real mosquitto
// broker on 127.0.0.1, read back by an independent subscriber.
#include <gtest/gtest.h>
#include <signal.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <iostream>
#include <map>
#include <ostream>
#include <set>

#include "BenchRun.h"
#include "BrokerProcess.h"
#include "display/Readings.h"
#include "tests/support/ProgramProcess.h"
#include "tests/tools/SimHarness.h"

namespace {

using namespace std::chrono_literals;
using Messages = std::vector<Subscriber::Message>;

// The live reading messages of one instrument, in sequence order.
std::vector<QJsonObject> LiveReadings(const Messages& messages, const QString& topic) {
  // The ordered map sorts by number whatever the order of arrival, and a repeated number
  // overwrites its earlier copy: 5, 9, 5 gives two objects, 5 and then 9.
  std::map<qint64, QJsonObject> bySeq;  // duplicates collapse
  for (const auto& m : messages) {
    if (m.topic != topic) continue;
    const QJsonObject json = m.Json();
    // A message without a true "live" is left out, so the result can be shorter than what arrived
    // on the topic.
    if (json["live"].toBool()) bySeq[json["seq"].toInteger()] = json;
  }
  std::vector<QJsonObject> out;
  for (auto& [seq, json] : bySeq) out.push_back(json);
  return out;
}

// Gathers numbers across all topics, because the instruments draw on one common sequence; looking
// at a single topic would show gaps. Messages without a "seq", such as the plain-text status, are
// passed over.
std::set<qint64> Sequences(const Messages& messages) {
  std::set<qint64> seqs;
  for (const auto& m : messages)
    if (const QJsonObject json = m.Json(); json.contains("seq"))
      seqs.insert(json["seq"].toInteger());
  return seqs;
}

// Which sequence numbers between 1 and the highest received never arrived.
std::vector<qint64> Missing(const std::set<qint64>& seqs) {
  std::vector<qint64> missing;
  // Nothing received also means nothing missing, so a caller has to establish separately that
  // messages arrived.
  if (seqs.empty()) return missing;
  // For {1, 2, 5} this yields 3 and 4. Numbers lost after the highest one received cannot be
  // noticed here.
  for (qint64 s = 1; s <= *seqs.rbegin(); ++s)
    if (!seqs.contains(s)) missing.push_back(s);
  return missing;
}

// The last topic level of each instrument's readings. Each poll cycle sends one message per name,
// which is where the factor 4 in the outage test comes from.
const char* const kInstruments[] = {"u3ac", "i3ac", "1ac", "udc"};

// Gives each test its own temporary directory, shared by the broker and the program. As a fixture
// member it outlives the processes, which are locals of the test bodies.
class TelemetryBroker : public testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(dir.isValid()); }
  QTemporaryDir dir;
};

TEST_F(TelemetryBroker, EveryReadingOfARunArrivesWithItsCaptionsAndTheWillFollowsAKill) {
  BrokerProcess broker(dir.path());
  ASSERT_TRUE(broker.Start()) << broker.Output().toStdString();
  Subscriber sub;
  // The subscription must stand before the program starts, or the first "online" and the lowest
  // sequence numbers could be missed and be taken for losses.
  ASSERT_TRUE(sub.Start(broker.Port(), "plant/#", "reader-run"));
  BenchRun run(dir.path());
  ASSERT_TRUE(run.Start(
      {"--mqtt", QString("mqtt://127.0.0.1:%1/plant").arg(broker.Port()), "--bench-id", "bench-a"},
      {"--seed", "5", "--pt", "1:10", "--ct", "2:5"}));
  ASSERT_TRUE(run.WaitForRows(6, 60s)) << run.Stderr().toStdString();
  // This copy fixes which cycles are compared. The program keeps recording, so later messages may
  // exceed these rows but must not fall short of them.
  const auto rows = run.Rows();
  // Every recorded cycle's four messages arrive (the program keeps polling meanwhile).
  const bool arrived = sub.WaitUntil(
      [&](const Messages& m) {
        // With 6 rows, each of the four topics needs at least 6 distinct live messages before the
        // wait ends.
        for (const char* name : kInstruments)
          if (LiveReadings(m, QString("plant/bench-a/readings/") + name).size() < rows.size())
            return false;
        return true;
      },
      15s);
  // The program must go without an MQTT disconnect: a broker publishes the last will only when a
  // connection ends that way, and discards it after a clean one.
  run.Kill();
  ASSERT_TRUE(arrived) << run.Stderr().toStdString();
  EXPECT_TRUE(sub.WaitUntil(
      [](const Messages& m) {
        // Once the program is dead nothing more can follow the will, so it has to be the very last
        // message, not just one among them.
        return !m.empty() && m.back().topic == "plant/bench-a/status" &&
               m.back().payload == "offline";
      },
      10s))
      << "no last will after the kill";

  const Messages& messages = sub.Messages();
  ASSERT_FALSE(messages.empty());
  EXPECT_EQ(messages.front().topic, "plant/bench-a/status");
  EXPECT_EQ(messages.front().payload, "online");
  std::map<QString, QJsonObject> ratios;
  for (const auto& m : messages)
    if (m.topic.startsWith("plant/bench-a/ratios/")) ratios[m.topic.section('/', -1)] = m.Json();
  // The run was given "--pt 1:10" and "--ct 2:5": the 10 is expected as u3ac's pt and the 5 as
  // i3ac's ct, while the other ratio of each stays 1.
  EXPECT_EQ(ratios["u3ac"]["pt"].toInt(), 10);
  EXPECT_EQ(ratios["u3ac"]["ct"].toInt(), 1);
  EXPECT_EQ(ratios["i3ac"]["pt"].toInt(), 1);
  EXPECT_EQ(ratios["i3ac"]["ct"].toInt(), 5);

  // The k-th message of each instrument shows exactly the k-th recorded row.
  for (const char* name : kInstruments) {
    // Indexing up to rows.size() stays in range because the earlier wait already required that
    // many live readings per instrument, and the list of messages only grows.
    const auto readings = LiveReadings(messages, QString("plant/bench-a/readings/") + name);
    for (std::size_t k = 0; k < rows.size(); ++k) {
      const QJsonObject values = readings[k]["values"].toObject();
      // Without this an empty "values" would skip the inner loop and pass unchecked.
      ASSERT_FALSE(values.isEmpty()) << name;
      for (const QJsonValue& v : values) {
        const QJsonObject q = v.toObject();
        const QString label = q["label"].toString();
        ASSERT_TRUE(rows[k].contains(label)) << label.toStdString();
        // Compares the displayed text, not a number, so a difference in rounding or formatting
        // between the message and the recorded row fails too.
        EXPECT_EQ(q["caption"].toString(), rows[k].at(label))
            << name << " row " << k << " " << label.toStdString();
        // An empty unit is accepted; only a missing key is undefined.
        EXPECT_FALSE(q["unit"].isUndefined());
      }
    }
  }
  EXPECT_EQ(Missing(Sequences(messages)), std::vector<qint64>{});
}

// The longest a request waits for the one before it while polling goes on:
// the refresh period (900 ms) between one cycle's start and the next, which
// a loaded machine stretches a little, never by a whole period.
constexpr auto kLongestStepBetweenRequests = 2 * 900ms;

// Stops the broker while the program polls, restarts it on the same port, and checks two things:
// the request times show no pause during the outage, and the sequence received afterwards has no
// gap.
TEST_F(TelemetryBroker, ABrokerOutageOfTwentyPollCyclesLosesNoSequenceNumber) {
  BrokerProcess broker(dir.path());
  ASSERT_TRUE(broker.Start()) << broker.Output().toStdString();
  Subscriber sub;
  ASSERT_TRUE(sub.Start(broker.Port(), "plant/#", "reader-outage"));
  BenchRun run(dir.path());
  ASSERT_TRUE(run.Start({"--mqtt", QString("mqtt://127.0.0.1:%1/plant").arg(broker.Port()),
                         "--bench-id", "bench-b"}));
  // Eight numbers are two full cycles of four, so publishing is known to work before the broker
  // goes away.
  ASSERT_TRUE(sub.WaitUntil([](const Messages& m) { return Sequences(m).size() >= 8; }, 30s))
      << run.Stderr().toStdString();

  broker.Stop();
  const QDateTime stopped = QDateTime::currentDateTime();
  const std::size_t rowsAtStop = run.Rows().size();
  ASSERT_TRUE(run.WaitForRows(rowsAtStop + 20, 120s)) << "polling stalled during the outage\n"
                                                      << run.Stderr().toStdString();
  const QDateTime restarted = QDateTime::currentDateTime();
  const std::size_t rowsAtRestart = run.Rows().size();
  // The port has to be the old one, since the program was given it in its URL and retries there.
  ASSERT_TRUE(broker.Start(broker.Port())) << broker.Output().toStdString();

  // Polling kept its pace while the broker was away, by the line's own times.
  std::vector<QDateTime> requests;
  for (const QDateTime& t : run.RequestTimes())
    if (t >= stopped && t <= restarted) requests.push_back(t);
  // 4 requests for each of 19 cycles make at least 76. This also keeps the loop below from passing
  // on an empty list with a longest step of 0.
  ASSERT_GE(requests.size(), 4 * 19U);  // the first new row's cycle may have begun before
  qint64 longestStep = 0;
  for (std::size_t i = 1; i < requests.size(); ++i)
    longestStep = std::max(longestStep, requests[i - 1].msecsTo(requests[i]));
  std::cout << "outage: " << rowsAtRestart - rowsAtStop << " cycles in "
            << stopped.msecsTo(restarted) << " ms, longest step between requests " << longestStep
            << " ms\n";
  // The limit is 1800 ms, two refresh periods.
  EXPECT_LE(longestStep, kLongestStepBetweenRequests.count()) << "polling paused";

  // Everything queued during the outage, then readings taken after it.
  const qint64 target = static_cast<qint64>(4 * rowsAtRestart + 8);
  // The target counts four numbers per recorded row plus two more cycles: with 30 rows at the
  // restart it is 4 * 30 + 8 = 128, so numbers above 120 belong to readings taken after the
  // outage.
  const bool caughtUp = sub.WaitUntil(
      [&](const Messages& m) {
        const auto seqs = Sequences(m);
        // Looks only at the highest number, which can arrive while lower ones are absent; the gaps
        // are checked separately below. The emptiness test must come first, as rbegin() of an
        // empty set cannot be dereferenced.
        return !seqs.empty() && *seqs.rbegin() >= target;
      },
      90s);
  run.Kill();
  const auto seqs = Sequences(sub.Messages());
  ASSERT_TRUE(caughtUp) << "up to " << (seqs.empty() ? 0 : *seqs.rbegin()) << " of " << target
                        << "\n"
                        << run.Stderr().toStdString() << broker.Output().toStdString();
  // Killing the program may cut off the newest messages, but those lie above the highest number
  // received and do not count as missing.
  EXPECT_EQ(Missing(seqs), std::vector<qint64>{});
  const QString err = run.Stderr();
  EXPECT_TRUE(err.contains("的连接已断开")) << err.toStdString();
  // One connection line from the start and at least one more from after the restart.
  EXPECT_GE(err.count("rm4620.telemetry: 已连接 mqtt://"), 2) << err.toStdString();
}

struct ProblemCase {
  const char* name;
  bool broker;           // a broker listens on the port
  const char* password;  // written to the password file, null: anonymous
  const char* expected;  // on standard error
};

// Test names and failures show the case, not its bytes.
void PrintTo(const ProblemCase& c, std::ostream* os) {
  *os << c.name;
}

// Takes the temporary directory from TelemetryBroker. WithParamInterface adds just the parameter;
// TestWithParam would bring in a second testing::Test base.
class ConnectionProblem : public TelemetryBroker,
                          public testing::WithParamInterface<ProblemCase> {};

TEST_P(ConnectionProblem, SaysSoOnStandardErrorAndPollingGoesOn) {
  const ProblemCase& c = GetParam();
  BrokerProcess broker(dir.path());
  // Without a broker this port stays unoccupied, so connecting to it is refused. With one it is
  // replaced by the broker's own port.
  uint16_t port = FreePort();
  const QString users = dir.path() + "/users";
  if (c.broker) {
    ASSERT_TRUE(BrokerProcess::MakePasswordFile(users, "bench", "right-secret"));
    ASSERT_TRUE(broker.Start(0, users)) << broker.Output().toStdString();
    port = broker.Port();
  }
  QStringList args{"--mqtt", QString("mqtt://127.0.0.1:%1/plant").arg(port)};
  if (c.password != nullptr) {
    QFile file(dir.path() + "/password");
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The newline is part of the file but not of the password: the RightPassword case can log in
    // only if the program drops it.
    file.write(QByteArray(c.password) + "\n");
    // Closing writes the buffered text out, so the program finds the complete file when it starts.
    file.close();
    args += {"--mqtt-user", "bench", "--mqtt-password-file", file.fileName()};
  }
  BenchRun run(dir.path());
  ASSERT_TRUE(run.Start(args));
  // Five recorded rows show that a failing connection does not hold up polling.
  EXPECT_TRUE(run.WaitForRows(5, 60s)) << "polling stopped\n" << run.Stderr().toStdString();
  EXPECT_TRUE(run.WaitForStderr(c.expected, 30s)) << run.Stderr().toStdString();
  EXPECT_TRUE(run.Running());
  const QString err = run.Stderr();
  EXPECT_TRUE(err.contains(c.expected)) << err.toStdString();
  // Both test passwords contain "secret", so one search covers the right and the wrong one. The
  // file is named "password" and cannot trigger it.
  EXPECT_FALSE(err.contains("secret")) << "a password reached the log";
  // Said once, not once per attempt.
  if (std::string(c.name) != "RightPassword") {
    // The wait for five rows leaves time for retries, whose repeated messages would raise this
    // count. RightPassword is exempt because its expected text reports a success.
    EXPECT_EQ(err.count(c.expected), 1);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ConnectionProblem,
    testing::Values(ProblemCase{"Refused", false, nullptr, "Connection refused"},
                    ProblemCase{"WrongPassword", true, "wrong-secret",
                                "拒绝了连接：Connection Refused: not authorised"},
                    ProblemCase{"RightPassword", true, "right-secret", "已连接 mqtt://"}),
    [](const auto& info) { return std::string(info.param.name); });

struct StartCase {
  const char* name;
  QStringList args;
  const char* expected;
};

// Test names and failures show the case, not its bytes.
void PrintTo(const StartCase& c, std::ostream* os) {
  *os << c.name;
}

// Needs no broker or directory, as the program is expected to reject its arguments and exit.
class BadStart : public testing::TestWithParam<StartCase> {};

TEST_P(BadStart, EndsWithTwoAndAClearMessage) {
  QProcess program;
  ASSERT_TRUE(StartProgram(program, RM4620_PATH, GetParam().args));
  // A program that accepts the arguments and keeps running fails here after 60 s. The exit code
  // below means something only once the process has finished.
  ASSERT_TRUE(program.waitForFinished(60000));
  EXPECT_EQ(program.exitCode(), 2);
  // The expected messages are partly Chinese, so the bytes must be decoded as UTF-8 before
  // comparing.
  const QString err = QString::fromUtf8(program.readAllStandardError());
  EXPECT_TRUE(err.contains(GetParam().expected)) << err.toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BadStart,
    testing::Values(
        StartCase{"NotMqtt", {"--mqtt", "http://127.0.0.1/plant"}, "mqtt:// 或 mqtts://"},
        StartCase{"BadPort", {"--mqtt", "mqtt://127.0.0.1:99999/plant"}, "端口 '99999' 无效"},
        StartCase{"CredentialsInUrl", {"--mqtt", "mqtt://u:p@127.0.0.1/plant"}, "--mqtt-user"},
        StartCase{"BenchIdWithSlash",
                  {"--mqtt", "mqtt://127.0.0.1/plant", "--bench-id", "a/b"},
                  "bench-id"},
        StartCase{"UserWithoutBroker", {"--mqtt-user", "u"}, "需要同时给出 --mqtt"},
        StartCase{"UnreadablePasswordFile",
                  {"--mqtt", "mqtt://127.0.0.1/plant", "--mqtt-user", "u", "--mqtt-password-file",
                   "/nonexistent/password"},
                  "无法读取 MQTT 密码文件 '/nonexistent/password'"},
        StartCase{"UnreadableCaFile",
                  {"--mqtt", "mqtts://127.0.0.1/plant", "--mqtt-cafile", "/nonexistent/ca.pem"},
                  "无法读取 MQTT CA 文件"},
        StartCase{"CaFileWithoutTls",
                  {"--mqtt", "mqtt://127.0.0.1/plant", "--mqtt-cafile", "/etc/hostname"},
                  "只用于 mqtts://"},
        StartCase{"ClientIdWithoutBroker", {"--mqtt-client-id", "x"}, "需要同时给出 --mqtt"},
        StartCase{"EmptyClientId",
                  {"--mqtt", "mqtt://127.0.0.1/plant", "--mqtt-client-id", ""},
                  "选项 'mqtt-client-id' 需要 1 到 65535 字节的标识"},
        StartCase{"KeepAliveBelowTheLibrarysLeast",
                  {"--mqtt", "mqtt://127.0.0.1/plant", "--mqtt-keepalive", "4"},
                  "选项 'mqtt-keepalive' 需要 5 到 3600 之间的秒数"},
        StartCase{"KeepAliveNotANumber",
                  {"--mqtt", "mqtt://127.0.0.1/plant", "--mqtt-keepalive", "30s"},
                  "选项 'mqtt-keepalive' 需要 5 到 3600 之间的秒数"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
