// Reading recordings within bounds: the file streamed a chunk at a time reads
// as the same text in memory; columns, one line and the numbers kept are
// capped with a message naming the line; hostile files under a 1 GiB address
// space end in a message, never in a crash; a read can be followed and
// cancelled.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "display/history/RecordingReader.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define RM4620_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define RM4620_SANITIZED 1
#endif
#endif

namespace history {
namespace {

std::string TempPath(const std::string& name) {
  return ::testing::TempDir() + "recording_limits_" + name;
}

std::string Row(int second, const std::string& cells) {
  char time[40];
  std::snprintf(time, sizeof time, "2026-12-15T09:%02d:%02d.250+08:00", second / 60 % 60,
                second % 60);
  return time + cells + "\n";
}

// "time" and `columns` names.
std::string Header(std::size_t columns) {
  std::string header = "time";
  for (std::size_t i = 0; i < columns; ++i) header += ",c" + std::to_string(i);
  return header + "\n";
}

// Lines of every kind, several of them across the 1 MiB chunks of a file read.
std::string MixedText() {
  std::string text = "\xEF\xBB\xBFtime,lbl_U_UAB,lbl_U_Pa,lbl_UDC\r\n";
  for (int i = 0; text.size() < 3'300'000; ++i) {
    switch (i % 7) {
      case 0:
        text += Row(i, ",\"380," + std::to_string(i % 10) + "\",=1.1,2");
        break;
      case 1:
        text += "\r\n";
        break;
      case 2:
        text += Row(i, ",1,2");  // a field short
        break;
      case 3:
        text += Row(i, ",-0.5,~2," + std::string(1000, '7'));
        break;
      default:
        text += Row(i, "," + std::to_string(i) + ".25,NAN,-INF");
    }
  }
  return text + Row(1, ",1,2,3").substr(0, 40);  // no final newline
}

TEST(RecordingLimitsTest, AFileStreamedInChunksReadsAsTheSameTextInMemory) {
  const std::string text = MixedText();
  const std::string path = TempPath("mixed.csv");
  std::ofstream(path, std::ios::binary) << text;
  const ReadResult fromText = ReadRecording(text);
  const ReadResult fromFile = ReadRecordingFile(path);
  std::remove(path.c_str());
  ASSERT_TRUE(fromText.recording && fromFile.recording) << fromText.error << fromFile.error;
  const Recording& a = *fromText.recording;
  const Recording& b = *fromFile.recording;
  EXPECT_GT(a.RowCount(), 10'000u);
  EXPECT_EQ(a.timesMs, b.timesMs);
  ASSERT_EQ(a.values.size(), b.values.size());
  for (std::size_t c = 0; c < a.values.size(); ++c) {
    ASSERT_EQ(a.values[c].size(), b.values[c].size());
    for (std::size_t r = 0; r < a.values[c].size(); ++r)
      ASSERT_TRUE(a.values[c][r] == b.values[c][r] ||
                  (std::isnan(a.values[c][r]) && std::isnan(b.values[c][r])))
          << "column " << c << " row " << r;
  }
  EXPECT_EQ(a.skippedRows, b.skippedRows);
  EXPECT_EQ(a.firstSkippedLine, b.firstSkippedLine);
  EXPECT_EQ(b.firstSkippedLine, 4u);  // the BOM, CRLF and the blank line do not shift it
}

struct LimitCase {
  const char* name;
  std::string text;
  const char* error;  // part of the refusal, or null when the file reads
  std::size_t rows;
  std::size_t skipped;
  std::size_t stoppedAtLine;
  const char* reason;  // part of the first skipped row's or the stop's reason
};

class LimitTest : public ::testing::TestWithParam<LimitCase> {};

// Small limits, so that each edge is a short text.
constexpr ReadLimits kSmall{.maxColumns = 4, .maxLineBytes = 64, .maxNumbers = 15};

TEST_P(LimitTest, EachLimitIsHeldAtItsEdge) {
  const LimitCase& c = GetParam();
  const ReadResult result = ReadRecording(c.text, kSmall);
  if (c.error != nullptr) {
    ASSERT_FALSE(result.recording.has_value());
    EXPECT_NE(result.error.find(c.error), std::string::npos) << result.error;
    return;
  }
  ASSERT_TRUE(result.recording.has_value()) << result.error;
  const Recording& rec = *result.recording;
  EXPECT_EQ(rec.RowCount(), c.rows);
  EXPECT_EQ(rec.skippedRows, c.skipped);
  EXPECT_EQ(rec.stoppedAtLine, c.stoppedAtLine);
  const std::string& reason = c.stoppedAtLine != 0 ? rec.stoppedReason : rec.firstSkippedReason;
  if (c.reason != nullptr) {
    EXPECT_NE(reason.find(c.reason), std::string::npos) << reason;
  }
}

const std::string kTwo = "time,a,b\n";
const std::string kTwoRow = Row(0, ",1,2");  // 33 bytes and the newline

INSTANTIATE_TEST_SUITE_P(
    Edges, LimitTest,
    ::testing::Values(
        LimitCase{"ColumnsAtTheLimit", Header(4) + Row(0, ",1,2,3,4"), nullptr, 1, 0, 0, nullptr},
        LimitCase{"ColumnsPastTheLimit", Header(5) + Row(0, ",1,2,3,4,5"),
                  "第 1 行：标题行超过 4 列", 0, 0, 0, nullptr},
        LimitCase{"ManyColumnsPastTheLimit", Header(40).substr(0, 60) + "\n", "超过 4 列", 0, 0, 0,
                  nullptr},
        LimitCase{"LineAtTheLimit", kTwo + Row(0, ",1," + std::string(32, '2')), nullptr, 1, 0, 0,
                  nullptr},
        LimitCase{"LinePastTheLimit",
                  kTwo + Row(0, ",1," + std::string(33, '2')) + kTwoRow + kTwoRow, nullptr, 2, 1, 0,
                  "超过 64 字节"},
        LimitCase{"LongLineWithoutANewlineAtTheEnd", kTwo + kTwoRow + std::string(100, ','),
                  nullptr, 1, 1, 0, "超过 64"},
        LimitCase{"HeaderPastTheLimit", "time," + std::string(70, 'x') + "\n" + kTwoRow,
                  "第 1 行：超过 64 字节", 0, 0, 0, nullptr},
        // Three numbers a row: five rows fill the 15, the sixth stops the read.
        LimitCase{"NumbersAtTheLimit", kTwo + kTwoRow + kTwoRow + kTwoRow + kTwoRow + kTwoRow,
                  nullptr, 5, 0, 0, nullptr},
        LimitCase{"NumbersPastTheLimit",
                  kTwo + kTwoRow + "\n" + kTwoRow + kTwoRow + kTwoRow + kTwoRow + kTwoRow + kTwoRow,
                  nullptr, 5, 0, 8, "只读入前 5 行"},
        LimitCase{
            "SkippedRowsTakeNoNumbers",
            kTwo + Row(0, ",1") + Row(0, ",1") + kTwoRow + kTwoRow + kTwoRow + kTwoRow + kTwoRow,
            nullptr, 5, 2, 0, "有 2 个字段"}),
    [](const ::testing::TestParamInfo<LimitCase>& info) { return info.param.name; });

// What a child process under an address-space limit reports of a read.
struct Outcome {
  bool exitedCleanly = false;
  std::string text;  // "rows N" or the error
};

// Reads `path` in a child whose address space is limited to `limitBytes` on
// top of what it already uses (`onTop`) or in all; a crash or an escaped
// exception shows as an unclean exit.
Outcome ReadInLimitedChild(const std::string& path, rlim_t limitBytes, const ReadLimits& limits,
                           bool onTop) {
  int fds[2];
  if (::pipe(fds) != 0) return {};
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    rlim_t limit = limitBytes;
    if (onTop) {
      std::ifstream status("/proc/self/statm");
      std::size_t pages = 0;
      status >> pages;
      limit += static_cast<rlim_t>(pages) * static_cast<rlim_t>(::sysconf(_SC_PAGESIZE));
    }
    const rlimit as{limit, limit};
    if (::setrlimit(RLIMIT_AS, &as) != 0) ::_exit(3);
    const ReadResult result = ReadRecordingFile(path, {limits, {}});
    const std::string text = result.recording
                                 ? "rows " + std::to_string(result.recording->RowCount()) + " " +
                                       result.recording->stoppedReason
                                 : result.error;
    if (::write(fds[1], text.data(), text.size()) < 0) ::_exit(4);
    ::_exit(0);
  }
  ::close(fds[1]);
  Outcome outcome;
  char buffer[4096];
  ssize_t n = 0;
  while ((n = ::read(fds[0], buffer, sizeof buffer)) > 0)
    outcome.text.append(buffer, static_cast<std::size_t>(n));
  ::close(fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  outcome.exitedCleanly = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return outcome;
}

struct HostileFile {
  const char* name;
  void (*write)(std::ofstream& out);
  const char* expected;  // part of what the child reports
};

constexpr rlim_t kOneGiB = rlim_t{1} << 30;

void ManyColumnsAndBlankLines(std::ofstream& out) {
  out << Header(4095) << std::string(3'000'000, '\n');
}
void OneLineOf100MB(std::ofstream& out) {
  const std::string block(1 << 20, '7');
  for (int i = 0; i < 100; ++i) out << block;
}
void BinaryGarbage(std::ofstream& out) {
  std::mt19937 random(23);
  std::string bytes(8 << 20, '\0');
  for (char& b : bytes) b = static_cast<char>(random());
  out << bytes;
}
// More rows of 4095 empty cells than the numbers kept may hold (8192 rows).
void ManyRowsOfManyColumns(std::ofstream& out) {
  out << Header(4095);
  const std::string cells(4095, ',');
  for (int i = 0; i < 8300; ++i) out << Row(i, cells);
}

class HostileFileTest : public ::testing::TestWithParam<HostileFile> {};

TEST_P(HostileFileTest, EndsInAMessageWithinOneGiBOfAddressSpace) {
#ifdef RM4620_SANITIZED
  GTEST_SKIP() << "a sanitizer reserves more address space than the limit";
#endif
  const HostileFile& file = GetParam();
  const std::string path = TempPath(file.name);
  {
    std::ofstream out(path, std::ios::binary);
    file.write(out);
  }
  const Outcome outcome = ReadInLimitedChild(path, kOneGiB, {}, false);
  std::remove(path.c_str());
  EXPECT_TRUE(outcome.exitedCleanly) << outcome.text;
  EXPECT_NE(outcome.text.find(file.expected), std::string::npos) << outcome.text;
}

INSTANTIATE_TEST_SUITE_P(
    Files, HostileFileTest,
    ::testing::Values(HostileFile{"ManyColumnsAndBlankLines", ManyColumnsAndBlankLines, "rows 0"},
                      HostileFile{"OneLineOf100MB", OneLineOf100MB, "第 1 行：超过 1048576 字节"},
                      HostileFile{"BinaryGarbage", BinaryGarbage, "第 1 行"},
                      HostileFile{"ManyRowsOfManyColumns", ManyRowsOfManyColumns,
                                  "只读入前 8192 行"}),
    [](const ::testing::TestParamInfo<HostileFile>& info) { return info.param.name; });

// The limits a program reads with, at their edge: the widest header taken
// and the first one refused.
TEST(RecordingLimitsTest, TheDefaultColumnLimitIsHeldAtItsEdge) {
  const std::size_t limit = ReadLimits{}.maxColumns;
  EXPECT_EQ(limit, 4095u);
  const ReadResult atTheLimit = ReadRecording(Header(limit) + Row(0, std::string(limit, ',')));
  ASSERT_TRUE(atTheLimit.recording.has_value()) << atTheLimit.error;
  EXPECT_EQ(atTheLimit.recording->RowCount(), 1u);
  const ReadResult past = ReadRecording(Header(limit + 1) + Row(0, std::string(limit + 1, ',')));
  EXPECT_FALSE(past.recording.has_value());
  EXPECT_NE(past.error.find("超过 4095 列"), std::string::npos) << past.error;
}

TEST(RecordingLimitsTest, AFileOverOneGiBIsRefusedUnread) {
  const std::string path = TempPath("sparse.csv");
  { std::ofstream(path) << Header(2); }
  ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(kMaxRecordingBytes) + 1), 0);
  const ReadResult result = ReadRecordingFile(path);
  std::remove(path.c_str());
  EXPECT_FALSE(result.recording.has_value());
  EXPECT_NE(result.error.find("大于 1 GiB"), std::string::npos) << result.error;
}

// With the numbers unlimited, memory runs out first: a message, not an
// escaped exception.
TEST(RecordingLimitsTest, RunningOutOfMemoryIsAMessage) {
#ifdef RM4620_SANITIZED
  GTEST_SKIP() << "a sanitizer reserves more address space than the limit";
#endif
  const std::string path = TempPath("out_of_memory.csv");
  {
    std::ofstream out(path, std::ios::binary);
    ManyRowsOfManyColumns(out);
  }
  ReadLimits unlimited;
  unlimited.maxNumbers = ~std::size_t{0};
  const Outcome outcome = ReadInLimitedChild(path, 128 << 20, unlimited, true);
  std::remove(path.c_str());
  EXPECT_TRUE(outcome.exitedCleanly) << outcome.text;
  EXPECT_NE(outcome.text.find("内存不足，无法读完 " + path), std::string::npos) << outcome.text;
}

TEST(RecordingLimitsTest, ProgressIsReportedAndCancelStopsTheRead) {
  const std::string text = MixedText();
  const std::string path = TempPath("progress.csv");
  std::ofstream(path, std::ios::binary) << text;
  std::vector<uint64_t> seen;
  ReadControl follow;
  follow.progress = [&seen, &text](uint64_t done, uint64_t total) {
    EXPECT_EQ(total, text.size());
    seen.push_back(done);
    return true;
  };
  EXPECT_TRUE(ReadRecordingFile(path, follow).recording.has_value());
  ASSERT_GE(seen.size(), 3u);  // one call a chunk
  EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
  EXPECT_EQ(seen.back(), text.size());

  int calls = 0;
  ReadControl cancel;
  cancel.progress = [&calls](uint64_t, uint64_t) { return ++calls < 2; };
  const ReadResult cancelled = ReadRecordingFile(path, cancel);
  std::remove(path.c_str());
  EXPECT_EQ(calls, 2);
  EXPECT_TRUE(cancelled.cancelled);
  EXPECT_FALSE(cancelled.recording.has_value());
  EXPECT_EQ(cancelled.error, "已取消读取 " + path + "。");
}

}  // namespace
}  // namespace history
