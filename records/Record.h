// A test record of one device under test, as the bench keeps it: who and
// what was tested, the steps with the limits they were judged against, and
// the snapshots of all 52 readings taken in each step. Plain data, no Qt;
// the store (records/store/) keeps it, the window fills it, the report and
// the command line read it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace records {

// Optional limits on one quantity. A reading at a limit passes; a guard band
// narrows both limits by its width (measurement uncertainty taken into
// account), none leaves them as they are.
struct Limit {
  std::string label;  // the value label of the quantity, e.g. "lbl_U_Ua"
  std::optional<double> lower;
  std::optional<double> upper;
  double guardBand = 0;
};

struct PlanStep {
  std::string name;  // 试验项目, e.g. "合闸操作 DC 220 V"
  std::vector<Limit> limits;
};

// A reusable plan per product model: its steps in order.
struct Plan {
  int64_t id = 0;
  std::string model;
  std::string name;
  std::vector<PlanStep> steps;
};

// One of the 52 readings of a snapshot. Only a live instrument's figure is a
// value; any other keeps its state ("stale", "none") and how old its last
// figure was, never the figure.
struct Reading {
  std::string label;
  std::string unit;
  std::optional<double> value;
  std::string state;             // "live", "stale", "none" (display/Freshness.h)
  std::optional<int64_t> ageMs;  // age of the instrument's last accepted reply
  int decimals = -1;             // as the window shows the figure; -1: a float as it is
};

struct Snapshot {
  int64_t id = 0;
  std::string time;  // ISO 8601 local time with its offset
  std::string note;
  std::vector<Reading> readings;
};

struct Step {
  int64_t id = 0;
  std::string name;
  // Copied from the plan when the step begins, so that a later change of
  // the plan does not change what a record was judged against.
  std::vector<Limit> limits;
  std::vector<Snapshot> snapshots;
};

struct RecordHeader {
  int64_t id = 0;
  std::optional<int64_t> revises;  // the issued record this revision corrects
  std::optional<int64_t> planId;
  std::string model;     // 产品型号
  std::string serial;    // 出厂编号
  std::string customer;  // 委托单位/订单号
  std::string remarks;
  std::string operatorName;  // 试验员
  std::string benchId;
  std::string program;
  std::string version;
  std::string port;
  std::string startTime;  // ISO 8601 local times with their offsets
  std::string issueTime;
  std::string reportNumber;  // set when issued; an issued record is fixed
  bool Issued() const { return !reportNumber.empty(); }
};

struct Record {
  RecordHeader header;
  std::vector<Step> steps;
};

}  // namespace records
