// An issued record as the plant receives it: one retained message under its
// report number, every field readable as JSON, not-measured figures null.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "telemetry/OutboundQueue.h"
#include "telemetry/TelemetryPublisher.h"

namespace {

// The two readings differ on purpose: lbl_U_Ua is measured and live, lbl_UDC has no value and is
// stale, so one record exercises both forms in the JSON.
records::Record IssuedRecord() {
  records::Record r;
  r.header.reportNumber = "bench-7-20261217-004";
  r.header.model = "KYN28-12";
  // The quotes inside the serial must be escaped in the payload and come back unchanged after
  // parsing.
  r.header.serial = "SN \"42\"";
  r.header.operatorName = "张明";
  r.header.startTime = "2026-12-17T09:00:00.000+08:00";
  r.header.issueTime = "2026-12-17T10:00:00.000+08:00";
  records::Snapshot s{1, "2026-12-17T09:30:00.000+08:00", "合闸后", {}};
  s.readings.push_back({"lbl_U_Ua", "V", 220.5, "live", 120, 1});
  s.readings.push_back({"lbl_UDC", "V", std::nullopt, "stale", 4200, -1});
  // 220.5 lies between 198 and 242 even with 0.5 taken off each end, so it is the absent lbl_UDC
  // figure that makes the expected verdict 未测得.
  r.steps.push_back({1,
                     "合闸操作 DC 220 V",
                     {{"lbl_U_Ua", 198.0, 242.0, 0.5}, {"lbl_UDC", 198.0, 242.0, 0}},
                     {s}});
  return r;
}

TEST(RecordMessage, OneRetainedMessageUnderTheReportNumber) {
  OutboundQueue queue;
  TelemetryPublisher publisher("bench-7", Topics("plant", "bench-7"), queue);
  publisher.RecordIssued(IssuedRecord());
  ASSERT_EQ(queue.Size(), 1u);
  // The message is read straight from the queue, so no broker or network is involved.
  const auto next = queue.NextToHand();
  ASSERT_TRUE(next);
  EXPECT_EQ(next->message.topic, "plant/bench-7/records/bench-7-20261217-004");
  EXPECT_TRUE(next->message.retain);

  QJsonParseError error{};
  const QJsonDocument doc =
      QJsonDocument::fromJson(QByteArray::fromStdString(next->message.payload), &error);
  // Stops here on a parse error, since a failed parse gives an empty object and the checks below
  // would only report defaults.
  ASSERT_EQ(error.error, QJsonParseError::NoError) << next->message.payload;
  const QJsonObject o = doc.object();
  EXPECT_EQ(o["bench"].toString(), "bench-7");
  EXPECT_EQ(o["report_number"].toString(), "bench-7-20261217-004");
  EXPECT_EQ(o["serial"].toString(), "SN \"42\"");
  EXPECT_EQ(o["operator"].toString(), QStringLiteral("张明"));
  EXPECT_EQ(o["verdict"].toString(), QStringLiteral("未测得"));
  EXPECT_FALSE(o["decision_rule"].toString().isEmpty());
  const QJsonObject step = o["steps"].toArray().at(0).toObject();
  EXPECT_EQ(step["name"].toString(), QStringLiteral("合闸操作 DC 220 V"));
  EXPECT_EQ(step["verdict"].toString(), QStringLiteral("未测得"));
  EXPECT_EQ(step["limits"].toArray().at(0).toObject()["guard_band"].toDouble(), 0.5);
  const QJsonObject snapshot = step["snapshots"].toArray().at(0).toObject();
  EXPECT_EQ(snapshot["note"].toString(), QStringLiteral("合闸后"));
  EXPECT_EQ(snapshot["values"].toObject()["lbl_U_Ua"].toDouble(), 220.5);
  EXPECT_TRUE(snapshot["values"].toObject()["lbl_UDC"].isNull());
  // States are keyed by instrument, not by label: the stale lbl_UDC reading appears under udc, the
  // live lbl_U_Ua under u3ac.
  EXPECT_EQ(snapshot["states"].toObject()["udc"].toString(), "stale");
  EXPECT_EQ(snapshot["states"].toObject()["u3ac"].toString(), "live");
}

}  // namespace
