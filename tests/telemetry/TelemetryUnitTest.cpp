// The telemetry's plain parts: broker URLs, the JSON messages, the bounded
// queue and what the observer makes of the window's events.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <ostream>

#include "display/Readings.h"
#include "telemetry/BrokerUrl.h"
#include "telemetry/Messages.h"
#include "telemetry/OutboundQueue.h"
#include "telemetry/TelemetryPublisher.h"

namespace {

// ---- broker URLs

struct UrlCase {
  const char* text;
  bool ok;
  bool tls;
  const char* host;
  uint16_t port;
  const char* prefix;
};

// Test names and failures show the case, not its bytes.
void PrintTo(const UrlCase& c, std::ostream* os) {
  *os << c.text;
}

class BrokerUrlParsing : public testing::TestWithParam<UrlCase> {};

TEST_P(BrokerUrlParsing, AcceptsWellFormedAndNamesTheFault) {
  const UrlCase& c = GetParam();
  std::string error;
  const auto url = ParseBrokerUrl(c.text, error);
  ASSERT_EQ(url.has_value(), c.ok) << c.text << ": " << error;
  if (!c.ok) {
    EXPECT_FALSE(error.empty());
    return;
  }
  EXPECT_EQ(url->tls, c.tls);
  EXPECT_EQ(url->host, c.host);
  EXPECT_EQ(url->port, c.port);
  EXPECT_EQ(url->prefix, c.prefix);
}

INSTANTIATE_TEST_SUITE_P(
    Table, BrokerUrlParsing,
    testing::Values(UrlCase{"mqtt://broker/plant", true, false, "broker", 1883, "plant"},
                    UrlCase{"mqtt://broker:1884/plant/hall-2/", true, false, "broker", 1884,
                            "plant/hall-2"},
                    UrlCase{"mqtts://broker.example.com/plant", true, true, "broker.example.com",
                            8883, "plant"},
                    UrlCase{"mqtt://127.0.0.1:65535", true, false, "127.0.0.1", 65535, ""},
                    UrlCase{"mqtt://[::1]:1999/p", true, false, "::1", 1999, "p"},
                    UrlCase{"mqtt://[fe80::1]/p", true, false, "fe80::1", 1883, "p"},
                    UrlCase{"http://broker/plant", false, false, "", 0, ""},
                    UrlCase{"broker:1883", false, false, "", 0, ""},
                    UrlCase{"mqtt://", false, false, "", 0, ""},
                    UrlCase{"mqtt:///plant", false, false, "", 0, ""},
                    UrlCase{"mqtt://broker:/plant", false, false, "", 0, ""},
                    UrlCase{"mqtt://broker:0/plant", false, false, "", 0, ""},
                    UrlCase{"mqtt://broker:65536/plant", false, false, "", 0, ""},
                    UrlCase{"mqtt://broker:12ab/plant", false, false, "", 0, ""},
                    UrlCase{"mqtt://bro ker/plant", false, false, "", 0, ""},
                    UrlCase{"mqtt://user:secret@broker/plant", false, false, "", 0, ""},
                    UrlCase{"mqtt://[::1/plant", false, false, "", 0, ""},
                    UrlCase{"mqtt://[::1]x/plant", false, false, "", 0, ""},
                    UrlCase{"mqtt://broker/plant/#", false, false, "", 0, ""},
                    UrlCase{"mqtt://broker/plant/+/x", false, false, "", 0, ""},
                    UrlCase{"mqtt://broker/plant?x=1", false, false, "", 0, ""}));

TEST(BrokerUrl, CredentialsInTheUrlAreRefusedWithoutEchoingThem) {
  std::string error;
  EXPECT_FALSE(ParseBrokerUrl("mqtt://op:hunter2@broker/plant", error));
  EXPECT_EQ(error.find("hunter2"), std::string::npos);
  EXPECT_NE(error.find("--mqtt-password-file"), std::string::npos);
}

TEST(BrokerUrl, TopicLevels) {
  EXPECT_TRUE(IsTopicLevel("bench-7"));
  EXPECT_TRUE(IsTopicLevel("工位7"));
  for (const char* bad : {"", "a/b", "a+", "#"}) EXPECT_FALSE(IsTopicLevel(bad)) << bad;
  EXPECT_FALSE(IsTopicLevel(std::string_view("a\0b", 3)));
}

// ---- JSON

QJsonObject Parse(const std::string& json) {
  QJsonParseError error{};
  const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(json), &error);
  EXPECT_EQ(error.error, QJsonParseError::NoError) << json;
  return doc.object();
}

TEST(Json, DecimalsAreExact) {
  EXPECT_EQ(JsonDecimal(22010, 1), "2201.0");
  EXPECT_EQ(JsonDecimal(5, 3), "0.005");
  EXPECT_EQ(JsonDecimal(0, 4), "0.0000");
  EXPECT_EQ(JsonDecimal(281462092005375LL, 4), "28146209200.5375");
  EXPECT_EQ(JsonDecimal(-15, 1), "-1.5");
  EXPECT_EQ(JsonDecimal(42, 0), "42");
  EXPECT_EQ(JsonDecimal(std::numeric_limits<long long>::min(), 0), "-9223372036854775808");
  EXPECT_EQ(JsonFloat(0.35F), "0.35");  // reads back as the same float
  EXPECT_EQ(JsonFloat(-220.05F), "-220.05");
  EXPECT_EQ(JsonFloat(std::numeric_limits<float>::quiet_NaN()), "null");
  EXPECT_EQ(JsonFloat(std::numeric_limits<float>::infinity()), "null");
}

TEST(Json, StringsAreEscaped) {
  const std::string text = "a\"b\\c\nd\x01 工位";
  EXPECT_EQ(Parse("{\"s\":" + JsonString(text) + "}")["s"].toString().toStdString(), text);
}

class LocalTime : public testing::Test {
 protected:
  void SetUp() override {
    const char* tz = std::getenv("TZ");
    saved_ = tz != nullptr ? tz : "";
    hadTz_ = tz != nullptr;
  }
  void TearDown() override {
    if (hadTz_) {
      setenv("TZ", saved_.c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }
  static void Use(const char* tz) {
    setenv("TZ", tz, 1);
    tzset();
  }
  std::string saved_;
  bool hadTz_ = false;
};

TEST_F(LocalTime, CarriesTheLocalOffset) {
  // 2024-05-01T08:15:30.123Z
  const std::chrono::system_clock::time_point t{std::chrono::milliseconds(1714551330123LL)};
  Use("CET-1CEST,M3.5.0,M10.5.0/3");
  EXPECT_EQ(LocalTimeText(t), "2024-05-01T10:15:30.123+02:00");
  Use("UTC0");
  EXPECT_EQ(LocalTimeText(t), "2024-05-01T08:15:30.123+00:00");
  Use("<-0330>3:30");
  EXPECT_EQ(LocalTimeText(t), "2024-05-01T04:45:30.123-03:30");
}

TRecord_3AC ThreePhaseRecord() {
  TRecord_3AC r;
  std::memset(&r, 0, sizeof r);
  r.Ua = 2201;
  r.UAB = 3804;
  r.Ia = 1234;
  r.Pa = 11;
  r.PFa = 999;
  r.Freq = 5008;
  r.SignHi = 0x80;  // phase A flagged
  return r;
}

TEST(Messages, ThreePhaseReadingCarriesNumbersUnitsAndTheCaptionsAsShown) {
  const TRecord_3AC r = ThreePhaseRecord();
  const auto captions = ThreePhaseReadings(r, 10, 5, ThreePhaseColumn::VoltageOutput, ",");
  ShownReadings shown{.instrument = Instrument::U3AC,
                      .time = std::chrono::system_clock::now(),
                      .captions = captions,
                      .threePhase = &r,
                      .pt = 10,
                      .ct = 5};
  const QJsonObject m = Parse(ReadingMessage("bench-7", 42, shown));
  EXPECT_EQ(m["bench"].toString(), "bench-7");
  EXPECT_EQ(m["seq"].toInteger(), 42);
  EXPECT_EQ(m["instrument"].toString(), "u3ac");
  EXPECT_TRUE(m["live"].toBool());
  EXPECT_EQ(m["pt"].toInt(), 10);
  const QJsonObject values = m["values"].toObject();
  EXPECT_EQ(values.size(), 22);
  const QJsonObject ua = values["Ua"].toObject();
  EXPECT_EQ(ua["value"].toDouble(), 2201.0);
  EXPECT_EQ(ua["unit"].toString(), "V");
  EXPECT_EQ(ua["caption"].toString(), "2201,0");  // the window's decimal comma
  EXPECT_EQ(ua["label"].toString(), "lbl_U_Ua");
  EXPECT_EQ(values["Ia"].toObject()["value"].toDouble(), 6.17);
  EXPECT_EQ(values["Pa"].toObject()["caption"].toString(), "=55,0");
  EXPECT_EQ(values["Pa"].toObject()["flag"].toString(), "=");
  EXPECT_EQ(values["Pb"].toObject()["flag"].toString(), "~");
  EXPECT_EQ(values["PFa"].toObject()["unit"].toString(), "");
  EXPECT_FALSE(values["Ua"].toObject().contains("flag"));
  for (const LabelText& c : captions) {
    bool found = false;
    for (const QJsonValue& v : values)
      found = found || (v.toObject()["label"].toString().toStdString() == c.label &&
                        v.toObject()["caption"].toString().toStdString() == c.text);
    EXPECT_TRUE(found) << c.label;
  }
}

TEST(Messages, DCValueThatIsNotANumberIsNullWithItsCaption) {
  TRecord_UDC r{};
  r.singleU = std::numeric_limits<float>::quiet_NaN();
  const std::array<LabelText, 1> captions{DCReading(r)};
  const QJsonObject m = Parse(
      ReadingMessage("b", 1, {.instrument = Instrument::UDC, .captions = captions, .dc = &r}));
  const QJsonObject u = m["values"].toObject()["U"].toObject();
  EXPECT_TRUE(u["value"].isNull());
  EXPECT_EQ(u["caption"].toString(), "NAN");
}

TEST(Messages, StaleAndRatiosMessages) {
  const auto now = std::chrono::system_clock::now();
  const QJsonObject stale = Parse(StaleMessage("b", 7, now, Instrument::OneAC, "no reply"));
  EXPECT_FALSE(stale["live"].toBool(true));
  EXPECT_EQ(stale["instrument"].toString(), "1ac");
  EXPECT_EQ(stale["reason"].toString(), "no reply");
  const QJsonObject ratios = Parse(RatiosMessage("b", 8, now, Instrument::I3AC, 100, 20));
  EXPECT_EQ(ratios["pt"].toInt(), 100);
  EXPECT_EQ(ratios["ct"].toInt(), 20);
  EXPECT_EQ(Topics("plant/hall", "b").Ratios(Instrument::I3AC), "plant/hall/b/ratios/i3ac");
  EXPECT_EQ(Topics("", "b").Status(), "b/status");
}

// ---- the queue

OutgoingMessage Msg(int n) {
  return {"t", std::to_string(n), false};
}

TEST(OutboundQueue, DropsTheOldestBeyondItsBoundAndCountsThem) {
  OutboundQueue queue(3);
  for (int n = 1; n <= 3; ++n) EXPECT_EQ(queue.Push(Msg(n)), 0U);
  EXPECT_EQ(queue.Push(Msg(4)), 1U);
  EXPECT_EQ(queue.Push(Msg(5)), 2U);
  EXPECT_EQ(queue.Size(), 3U);
  EXPECT_EQ(queue.Dropped(), 2U);
  EXPECT_EQ(queue.NextToHand()->message.payload, "3");
}

TEST(OutboundQueue, OnlyAnAcknowledgementRemovesAMessage) {
  OutboundQueue queue(10);
  for (int n = 1; n <= 4; ++n) queue.Push(Msg(n));
  auto a = queue.NextToHand();
  auto b = queue.NextToHand();
  queue.Handed(a->key, 101);
  queue.Handed(b->key, 102);
  EXPECT_EQ(queue.Unacknowledged(), 2U);
  queue.Acknowledged(102);  // out of order is fine
  queue.Acknowledged(999);  // unknown: nothing
  EXPECT_EQ(queue.Size(), 3U);
  // The connection breaks: 1 goes out again, ahead of 3 and 4.
  queue.Rewind();
  EXPECT_EQ(queue.Unacknowledged(), 0U);
  EXPECT_EQ(queue.NextToHand()->message.payload, "1");
  EXPECT_EQ(queue.NextToHand()->message.payload, "3");
  // An acknowledgement of the packet id from before the break settles nothing.
  queue.Acknowledged(101);
  EXPECT_EQ(queue.Size(), 3U);
}

// The bound counts every copy: what the client library holds was handed over
// from here and stays an entry until acknowledged, so a full queue drops the
// oldest message still waiting instead.
TEST(OutboundQueue, AFullQueueKeepsWhatIsHandedOverAndDropsTheOldestWaiting) {
  OutboundQueue queue(3);
  for (int n = 1; n <= 3; ++n) queue.Push(Msg(n));
  auto a = queue.NextToHand();
  queue.Handed(a->key, 1);
  EXPECT_EQ(queue.Push(Msg(4)), 1U);  // drops 2, the oldest waiting
  EXPECT_EQ(queue.Size(), 3U);
  EXPECT_EQ(queue.Unacknowledged(), 1U);
  queue.Acknowledged(1);  // 1 arrived after all
  EXPECT_EQ(queue.Size(), 2U);
  EXPECT_EQ(queue.NextToHand()->message.payload, "3");
  auto d = queue.NextToHand();
  EXPECT_EQ(d->message.payload, "4");
  queue.NotHanded(d->key);
  EXPECT_EQ(queue.NextToHand()->message.payload, "4");
}

TEST(OutboundQueue, ABoundBelowTheWindowDropsTheOldestEvenWhenHandedOver) {
  OutboundQueue queue(2);
  queue.Push(Msg(1));
  queue.Push(Msg(2));
  auto a = queue.NextToHand();
  auto b = queue.NextToHand();
  queue.Handed(a->key, 1);
  queue.Handed(b->key, 2);
  EXPECT_EQ(queue.Push(Msg(3)), 1U);
  EXPECT_EQ(queue.Unacknowledged(), 1U);
  queue.Acknowledged(1);  // its late acknowledgement removes nothing
  EXPECT_EQ(queue.Size(), 2U);
  queue.Rewind();
  EXPECT_EQ(queue.NextToHand()->message.payload, "2");
  EXPECT_EQ(queue.NextToHand()->message.payload, "3");
}

std::vector<std::string> Payloads(const std::vector<OutgoingMessage>& messages) {
  std::vector<std::string> out;
  for (const auto& m : messages) out.push_back(m.topic + "=" + m.payload);
  return out;
}

// What a new connection publishes again: the latest retained message of each
// topic once it has left the queue; one still queued goes out from there.
TEST(OutboundQueue, RepublishesTheLatestRetainedStateOnceItHasLeftTheQueue) {
  OutboundQueue queue(10);
  const auto settle = [&] {
    while (auto next = queue.NextToHand()) {
      queue.Handed(next->key, static_cast<int>(next->key));
      queue.Acknowledged(static_cast<int>(next->key));
    }
  };
  EXPECT_TRUE(queue.RetainedToRepublish().empty());
  queue.Push({"r/u", "u1", true});
  queue.Push(Msg(1));
  EXPECT_TRUE(queue.RetainedToRepublish().empty()) << "still queued: sent from the queue";
  settle();
  EXPECT_EQ(Payloads(queue.RetainedToRepublish()), std::vector<std::string>{"r/u=u1"});
  queue.Push({"r/u", "u2", true});
  queue.Push({"r/i", "i1", true});
  EXPECT_EQ(Payloads(queue.RetainedToRepublish()), std::vector<std::string>{})
      << "the newer ones are queued; the older one is out of date";
  settle();
  EXPECT_EQ(Payloads(queue.RetainedToRepublish()), (std::vector<std::string>{"r/i=i1", "r/u=u2"}));
}

TEST(OutboundQueue, ADroppedRetainedMessageIsStillTheStateToRepublish) {
  OutboundQueue queue(2);
  queue.Push({"r/u", "u1", true});
  queue.Push(Msg(1));
  queue.Push(Msg(2));  // drops the ratios, which no later message replaces
  EXPECT_EQ(Payloads(queue.RetainedToRepublish()), std::vector<std::string>{"r/u=u1"});
}

TEST(OutboundQueue, DefaultBoundHoldsAnHourOfPolling) {
  const std::size_t perHour = 3600 * 1000 / 900 * 4;
  EXPECT_GE(OutboundQueue::kDefaultCapacity, perHour);
}

// ---- the observer

class Publisher : public testing::Test {
 protected:
  OutboundQueue queue{100};
  TelemetryPublisher publisher{"b", Topics("p", "b"), queue};
  TRecord_3AC record = ThreePhaseRecord();
  TRecord_1AC single{};

  void ShowU3AC(uint16_t pt, uint16_t ct) {
    const auto captions = ThreePhaseReadings(record, pt, ct, ThreePhaseColumn::VoltageOutput);
    publisher.ReadingsShown({.instrument = Instrument::U3AC,
                             .captions = captions,
                             .threePhase = &record,
                             .pt = pt,
                             .ct = ct});
  }
  void Show1AC() {
    const auto captions = SinglePhaseReadings(single);
    publisher.ReadingsShown(
        {.instrument = Instrument::OneAC, .captions = captions, .singlePhase = &single});
  }
  // Topic and the fields that tell the messages apart, oldest first; empties the queue.
  std::vector<std::string> Drain() {
    std::vector<std::string> out;
    while (auto next = queue.NextToHand()) {
      const QJsonObject m = Parse(next->message.payload);
      std::string line = next->message.topic + " " + std::to_string(m["seq"].toInteger());
      if (m.contains("live")) line += m["live"].toBool() ? " live" : " stale";
      if (m.contains("reason")) line += " " + m["reason"].toString().toStdString();
      if (m.contains("pt") && !m.contains("values"))
        line += " pt=" + std::to_string(m["pt"].toInt());
      if (next->message.retain) line += " retained";
      out.push_back(line);
      queue.Handed(next->key, static_cast<int>(next->key));
      queue.Acknowledged(static_cast<int>(next->key));
    }
    return out;
  }
};

TEST_F(Publisher, RatiosGoOutOncePerConnectAheadOfTheFirstReading) {
  ShowU3AC(10, 5);
  ShowU3AC(10, 5);
  Show1AC();
  EXPECT_EQ(Drain(), (std::vector<std::string>{
                         "p/b/ratios/u3ac 1 pt=10 retained", "p/b/readings/u3ac 2 live",
                         "p/b/readings/u3ac 3 live", "p/b/readings/1ac 4 live"}));
  // The window's freshness model turns every live instrument stale.
  for (Instrument i : {Instrument::U3AC, Instrument::I3AC, Instrument::OneAC, Instrument::UDC})
    publisher.FreshnessChanged(i, Freshness::Stale, StaleCause::PortClosed, {});
  publisher.PortClosed();
  ShowU3AC(10, 5);  // read again on the next connect: published again
  EXPECT_EQ(Drain(),
            (std::vector<std::string>{
                "p/b/readings/u3ac 5 stale port closed", "p/b/readings/1ac 6 stale port closed",
                "p/b/ratios/u3ac 7 pt=10 retained", "p/b/readings/u3ac 8 live"}));
}

// Stale comes from the window's freshness model, with its cause; a failed
// transaction on its own says nothing (the model decides what it means). A
// stale instrument is told again only when its cause changes, so the plant
// reads the reason the window shows.
TEST_F(Publisher, AnInstrumentIsStaleOnceForEachCauseUntilItsNextReply) {
  const auto stale = [this](StaleCause cause) {
    publisher.FreshnessChanged(Instrument::OneAC, Freshness::Stale, cause, {});
  };
  stale(StaleCause::NoReply);  // never live: nothing to say
  Show1AC();
  publisher.TransactionFailed(Instrument::OneAC);
  stale(StaleCause::NoReply);
  stale(StaleCause::PortClosed);
  publisher.PortClosed();
  Show1AC();
  stale(StaleCause::NotRefreshed);  // aged: refreshing stopped, a dialog held the window
  EXPECT_EQ(Drain(), (std::vector<std::string>{
                         "p/b/readings/1ac 1 live", "p/b/readings/1ac 2 stale no reply",
                         "p/b/readings/1ac 3 stale port closed", "p/b/readings/1ac 4 live",
                         "p/b/readings/1ac 5 stale not refreshed"}));
}

// The publisher only queues; the drops are the queue's to count and the
// connection's to report, once per outage.
TEST_F(Publisher, DropsAreCountedAndLeaveAGapInTheSequence) {
  OutboundQueue small(2);
  TelemetryPublisher p("b", Topics("", "b"), small);
  const auto captions = SinglePhaseReadings(single);
  for (int i = 0; i < 1002; ++i)
    p.ReadingsShown(
        {.instrument = Instrument::OneAC, .captions = captions, .singlePhase = &single});
  EXPECT_EQ(small.Dropped(), 1000U);
  // Sequence numbers keep counting through drops: a gap shows the loss.
  EXPECT_EQ(p.LastSequence(), 1002U);
  EXPECT_EQ(Parse(small.NextToHand()->message.payload)["seq"].toInteger(), 1001);
}

}  // namespace
