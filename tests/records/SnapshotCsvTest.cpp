// A record's snapshots as a spreadsheet reads them: units in the header,
// plain numbers, empty cells for what was not measured, times with offsets.
#include <gtest/gtest.h>

#include <sstream>

#include "records/SnapshotCsv.h"

namespace records {
namespace {

std::vector<std::string> Split(const std::string& line) {
  std::vector<std::string> fields;
  std::stringstream in(line);
  for (std::string field; std::getline(in, field, ',');) fields.push_back(field);
  if (!line.empty() && line.back() == ',') fields.emplace_back();
  return fields;
}

TEST(SnapshotCsv, UnitsInTheHeaderAndPlainNumbersInTheRows) {
  Record record;
  Snapshot s{1, "2026-12-17T09:30:00.125+08:00", "合闸后, 第二次", {}};
  s.readings.push_back({"lbl_U_UAB", "V", 381.5, "live", 100, 1});
  s.readings.push_back({"lbl_U_PFa", "", 0.99, "live", 100, 3});
  s.readings.push_back({"lbl_UDC", "V", std::nullopt, "stale", 4200, -1});
  record.steps.push_back({1, "合闸", {}, {s}});
  const std::string csv = SnapshotsCsv(record);
  const std::string header = csv.substr(0, csv.find("\r\n"));
  const std::string row =
      csv.substr(header.size() + 2, csv.find("\r\n", header.size() + 2) - header.size() - 2);
  const auto names = Split(header);
  ASSERT_EQ(names.size(), 3u + 52u + 4u);
  EXPECT_EQ(names[0], "step");
  EXPECT_EQ(names[3], "lbl_U_UAB [V]");
  EXPECT_EQ(names[3 + 51], "lbl_UDC [V]");
  EXPECT_EQ(names[3 + 52], "state_U3AC");
  // The note's comma is quoted; every other field is plain.
  EXPECT_EQ(row.substr(0, row.find("\"合闸后")), "合闸,2026-12-17T09:30:00.125+08:00,");
  EXPECT_NE(row.find("\"合闸后, 第二次\",381.5,"), std::string::npos) << row;
  EXPECT_NE(row.find(",0.990,"), std::string::npos) << row;
  EXPECT_TRUE(row.ends_with(",,live,,,stale")) << row;  // DC empty, then the states
}

}  // namespace
}  // namespace records
