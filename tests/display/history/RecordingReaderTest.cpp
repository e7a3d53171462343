// Reading recordings back: what the window writes reads as numbers against
// their times; malformed files and rows are refused or skipped with the line
// named, never a crash.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <ostream>
#include <string>
#include <vector>

#include "display/history/RecordingReader.h"

namespace history {
namespace {

const std::string kHeader = "time,lbl_U_UAB,lbl_U_Pa,lbl_UDC\n";
const std::string kGood = "2026-12-15T09:40:59.123+01:00,380.4,=1.1,220.0\n";

struct FileCase {
  const char* name;
  std::string text;
  // Expected: an error containing `error`, or else rows read and skipped.
  const char* error;
  std::size_t rows;
  std::size_t skipped;
  std::size_t firstSkippedLine;
  const char* reason;  // part of the first skipped row's reason
};

void ExpectRead(const FileCase& c) {
  const ReadResult result = ReadRecording(c.text);
  if (c.error != nullptr) {
    EXPECT_FALSE(result.recording.has_value());
    EXPECT_NE(result.error.find(c.error), std::string::npos) << result.error;
    return;
  }
  ASSERT_TRUE(result.recording.has_value()) << result.error;
  const Recording& rec = *result.recording;
  EXPECT_EQ(rec.RowCount(), c.rows);
  EXPECT_EQ(rec.skippedRows, c.skipped);
  EXPECT_EQ(rec.firstSkippedLine, c.firstSkippedLine);
  if (c.reason != nullptr) {
    EXPECT_NE(rec.firstSkippedReason.find(c.reason), std::string::npos) << rec.firstSkippedReason;
  }
  for (const auto& column : rec.values) EXPECT_EQ(column.size(), rec.RowCount());
}

class ReadRecordingTest : public ::testing::TestWithParam<FileCase> {};

TEST_P(ReadRecordingTest, ReadsOrRefusesAsExpected) {
  ExpectRead(GetParam());
}

std::string Repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

INSTANTIATE_TEST_SUITE_P(
    Files, ReadRecordingTest,
    ::testing::Values(
        FileCase{"Good", kHeader + kGood + kGood, nullptr, 2, 0, 0, nullptr},
        FileCase{"HeaderOnly", kHeader, nullptr, 0, 0, 0, nullptr},
        FileCase{"EmptyFile", "", "文件是空的", 0, 0, 0, nullptr},
        FileCase{"OnlyANewline", "\n", "文件是空的", 0, 0, 0, nullptr},
        FileCase{"NoTimeColumn", "lbl_U_UAB,lbl_UDC\n1,2\n", "第 1 行", 0, 0, 0, nullptr},
        FileCase{"NotText", std::string("\x89PNG\r\n\x1a\n\0\0", 10), "第 1 行", 0, 0, 0, nullptr},
        FileCase{"HeaderWithoutReadings", "time\n2026-12-15T09:40:59.123+01:00\n", "第 1 行", 0, 0,
                 0, nullptr},
        FileCase{
            "WindowsLineEnds",
            "time,lbl_U_UAB,lbl_U_Pa,lbl_UDC\r\n2026-12-15T09:40:59.123+01:00,380.4,~1.1,1\r\n",
            nullptr, 1, 0, 0, nullptr},
        FileCase{"ByteOrderMark", "\xEF\xBB\xBF" + kHeader + kGood, nullptr, 1, 0, 0, nullptr},
        FileCase{"MissingColumns",
                 kHeader + kGood + "2026-12-15T09:41:00.023+01:00,380.4\n" + kGood, nullptr, 2, 1,
                 3, "有 2 个字段"},
        FileCase{"ExtraColumns", kHeader + kGood + "2026-12-15T09:41:00.023+01:00,1,2,3,4\n",
                 nullptr, 1, 1, 3, "有 5 个字段"},
        FileCase{"BadNumber",
                 kHeader + "2026-12-15T09:41:00.023+01:00,380.4,1.x,1\n" + kGood +
                     "2026-12-15T09:41:00.023+01:00,nan,1,1\n",
                 nullptr, 1, 2, 2, "lbl_U_Pa"},
        FileCase{"BadTimes",
                 kHeader + "yesterday,1,2,3\n" + "2026-13-15T09:41:00.023+01:00,1,2,3\n" +
                     "2026-02-29T09:41:00.023+01:00,1,2,3\n" + "2026-12-15T09:41:00.023,1,2,3\n" +
                     "2026-12-15T25:41:00.023Z,1,2,3\n" + kGood,
                 nullptr, 1, 5, 2, "时间无效"},
        FileCase{"UnclosedQuote", kHeader + "2026-12-15T09:41:00.023+01:00,\"380,4,1,1\n" + kGood,
                 nullptr, 1, 1, 2, "引号"},
        FileCase{"BlankLinesAndNoFinalNewline",
                 kHeader + "\n" + kGood + "\r\n" + "2026-12-15T09:41:00Z,1,2,3", nullptr, 2, 0, 0,
                 nullptr}),
    [](const ::testing::TestParamInfo<FileCase>& info) { return info.param.name; });

// Lines past the 1 MiB limit. Their megabytes are made only by the case that
// reads them: every case runs as a program of its own, which would otherwise
// build them all at its start.
struct HugeCase {
  const char* name;
  FileCase (*make)();
};

// Test names and failures show the case, not its bytes.
void PrintTo(const HugeCase& c, std::ostream* os) {
  *os << c.name;
}

class ReadHugeLineTest : public ::testing::TestWithParam<HugeCase> {};

TEST_P(ReadHugeLineTest, SkipsTheLineWithItsReason) {
  ExpectRead(GetParam().make());
}

INSTANTIATE_TEST_SUITE_P(
    Files, ReadHugeLineTest,
    ::testing::Values(HugeCase{"HugeLine",
                               [] {
                                 return FileCase{
                                     "HugeLine",
                                     kHeader + kGood + "2026-12-15T09:41:00.023+01:00," +
                                         Repeat("123456789", 2'000'000) + ",1,1\n" + kGood,
                                     nullptr,
                                     2,
                                     1,
                                     3,
                                     "超过 1048576 字节"};
                               }},
                      HugeCase{"HugeLineOfCommas",
                               [] {
                                 return FileCase{"HugeLineOfCommas",
                                                 kHeader + Repeat(",", 3'000'000) + "\n" + kGood,
                                                 nullptr,
                                                 1,
                                                 1,
                                                 2,
                                                 "超过"};
                               }}),
    [](const ::testing::TestParamInfo<HugeCase>& info) { return info.param.name; });

// Every message the reader can give, word for word, in the operator's
// language: the refusal of a file, or the line and reason of the first row
// skipped or of the row reading stopped at. Small limits keep each edge short.
struct MessageCase {
  const char* name;
  std::string text;
  std::string error;  // the whole refusal; empty when the file reads
  std::size_t line;   // of the first row skipped, or of the stop
  std::string reason;
};

class ReaderMessageTest : public ::testing::TestWithParam<MessageCase> {};

constexpr ReadLimits kMessageLimits{.maxColumns = 4, .maxLineBytes = 64, .maxNumbers = 9};

TEST_P(ReaderMessageTest, SaysWhatIsWrongInChinese) {
  const MessageCase& c = GetParam();
  const ReadResult result = ReadRecording(c.text, kMessageLimits);
  if (!c.error.empty()) {
    EXPECT_FALSE(result.recording.has_value());
    EXPECT_EQ(result.error, c.error);
    return;
  }
  ASSERT_TRUE(result.recording.has_value()) << result.error;
  const Recording& rec = *result.recording;
  const bool stopped = rec.stoppedAtLine != 0;
  EXPECT_EQ(stopped ? rec.stoppedAtLine : rec.firstSkippedLine, c.line);
  EXPECT_EQ(stopped ? rec.stoppedReason : rec.firstSkippedReason, c.reason);
}

const std::string kNotARecording = "第 1 行：标题行不以 \"time\" 开头，不是记录文件。";
const std::string kNoReadings = "第 1 行：标题行没有读数列。";
const std::string kTime = "2026-12-15T09:41:00.023+01:00";

INSTANTIATE_TEST_SUITE_P(
    Messages, ReaderMessageTest,
    ::testing::Values(
        MessageCase{"Empty", "", "文件是空的：记录文件以标题行 \"time,...\" 开头。", 0, ""},
        MessageCase{"NoTimeColumn", "lbl_U_UAB,lbl_UDC\n1,2\n", kNotARecording, 0, ""},
        MessageCase{"BlankFirstLine", "\n" + kHeader + kGood, kNotARecording, 0, ""},
        MessageCase{"TimeOnly", "time\n" + kTime + "\n", kNoReadings, 0, ""},
        MessageCase{"StatesOnly", "time,state_UDC\n" + kTime + ",live\n", kNoReadings, 0, ""},
        MessageCase{"HeaderTooWide", "time,a,b,c,d,e\n", "第 1 行：标题行超过 4 列，不是记录文件。",
                    0, ""},
        MessageCase{"HeaderTooLong", "time," + std::string(70, 'x') + "\n" + kGood,
                    "第 1 行：超过 64 字节，不是记录文件。", 0, ""},
        MessageCase{"FieldsMissing", kHeader + kGood + kTime + ",380.4\n", "", 3,
                    "有 2 个字段，标题行有 4 个"},
        MessageCase{"FieldsOver", kHeader + kTime + ",1,2,3,4\n", "", 2,
                    "有 5 个字段，标题行有 4 个"},
        MessageCase{"FieldsFarOver", kHeader + kTime + ",1,2,3,4,5\n", "", 2, "字段比标题行多"},
        MessageCase{"QuoteOpen", kHeader + kTime + ",\"380,4,1,1\n", "", 2, "引号没有闭合"},
        MessageCase{"BadTime", kHeader + kGood + kGood + "yesterday,1,2,3\n", "", 4, "时间无效"},
        MessageCase{"BadNumber", kHeader + kTime + ",380.4,1.x,1\n", "", 2,
                    "lbl_U_Pa 列的数值无效"},
        MessageCase{"BadState", "time,lbl_U,state_1AC\n" + kTime + ",1,maybe\n", "", 2,
                    "state_1AC 列的状态无效"},
        MessageCase{"RowTooLong", kHeader + kTime + "," + std::string(40, '7') + ",1,1\n", "", 2,
                    "超过 64 字节"},
        MessageCase{"NumbersOverTheLimit", kHeader + kGood + kGood + kGood, "", 4,
                    "只读入前 2 行：再多就超过 9 个数值的上限"}),
    [](const ::testing::TestParamInfo<MessageCase>& info) { return info.param.name; });

TEST(RecordingReaderTest, ValuesComeBackAsTheWindowWroteThem) {
  const std::string text =
      "time,lbl_U_UAB,lbl_U_Pa,lbl_UDC\n"
      "2026-12-15T09:40:59.123+01:00,\"380,4\",\"=1,125\",NAN\n"
      "2026-12-15T08:41:00.5Z,-0.5,~2,-INF\n"
      "2026-12-15T09:41:01.000-00:30,1.23456789012345678E+18,,\"\"\"7\"\"\"\n";
  // The last cell is a quoted quote: no figure, so that row is skipped.
  const ReadResult result = ReadRecording(text);
  ASSERT_TRUE(result.recording.has_value());
  const Recording& rec = *result.recording;
  EXPECT_EQ(rec.columns, (std::vector<std::string>{"lbl_U_UAB", "lbl_U_Pa", "lbl_UDC"}));
  ASSERT_EQ(rec.RowCount(), 2u);
  EXPECT_EQ(rec.skippedRows, 1u);
  EXPECT_EQ(rec.firstSkippedLine, 4u);
  // 09:40:59.123 at +01:00 is 08:40:59.123 UTC; the next row is 1.377 s later.
  EXPECT_EQ(rec.timesMs[1] - rec.timesMs[0], 1377);
  EXPECT_EQ(rec.timesMs[0] % 86'400'000, (8 * 3600 + 40 * 60 + 59) * 1000 + 123);
  EXPECT_DOUBLE_EQ(rec.values[0][0], 380.4);
  EXPECT_DOUBLE_EQ(rec.values[1][0], 1.125);
  EXPECT_TRUE(std::isnan(rec.values[2][0]));
  EXPECT_DOUBLE_EQ(rec.values[0][1], -0.5);
  EXPECT_DOUBLE_EQ(rec.values[1][1], 2.0);
  EXPECT_TRUE(std::isinf(rec.values[2][1]));
}

// The state columns decide: an instrument that was not live is a gap even if
// a cell holds text (a file edited by hand, an older writer), and the state
// columns are no readings of their own. Files without them read every
// figure as a reading.
TEST(RecordingReaderTest, StateColumnsMakeGapsAndAreNotReadings) {
  const std::string text =
      "time,lbl_U,lbl_UDC,state_1AC,state_UDC\n"
      "2026-12-15T09:00:00.000+00:00,220.0,12.5,live,live\n"
      "2026-12-15T09:00:01.000+00:00,220.0,,stale,none\n"
      "2026-12-15T09:00:02.000+00:00,,13.0,none,live\n"
      "2026-12-15T09:00:03.000+00:00,221.0,13.0,maybe,live\n";
  const ReadResult result = ReadRecording(text);
  ASSERT_TRUE(result.recording) << result.error;
  const Recording& rec = *result.recording;
  EXPECT_EQ(rec.columns, (std::vector<std::string>{"lbl_U", "lbl_UDC"}));
  ASSERT_EQ(rec.RowCount(), 3U);
  EXPECT_EQ(rec.values[0][0], 220.0);
  EXPECT_TRUE(std::isnan(rec.values[0][1])) << "stale, though the cell holds a figure";
  EXPECT_TRUE(std::isnan(rec.values[0][2]));
  EXPECT_EQ(rec.values[1][0], 12.5);
  EXPECT_TRUE(std::isnan(rec.values[1][1]));
  EXPECT_EQ(rec.values[1][2], 13.0);
  EXPECT_EQ(rec.skippedRows, 1U);
  EXPECT_EQ(rec.firstSkippedReason, "state_1AC 列的状态无效");
}

// The line after the header names the bench and program and is no row; each
// row keeps the offset it was written with. A reader that does not know the
// line skips it as a row of the wrong width, so older programs still read
// the file.
TEST(RecordingReaderTest, TheSourceLineNamesTheBenchAndRowsKeepTheirOffsets) {
  const std::string text =
      "time,lbl_UDC,lbl_U\n"
      "#source,\"bench=试验台 7, 东\",program=RM4620 1.2.3\n"
      "2026-12-16T23:59:20.000+08:00,220.0,1\n"
      "2026-12-17T00:00:20.000-05:30,221.0,2\n"
      "#source,bench=other,program=x\n";
  const ReadResult result = ReadRecording(text);
  ASSERT_TRUE(result.recording) << result.error;
  const Recording& rec = *result.recording;
  EXPECT_EQ(rec.bench, "试验台 7, 东");
  EXPECT_EQ(rec.program, "RM4620 1.2.3");
  ASSERT_EQ(rec.RowCount(), 2U);
  EXPECT_EQ(rec.offsetsMin, (std::vector<int16_t>{8 * 60, -(5 * 60 + 30)}));
  // Only the line right after the header says where the file comes from.
  EXPECT_EQ(rec.skippedRows, 1U);
  EXPECT_EQ(rec.firstSkippedLine, 5U);
  const ReadResult plain = ReadRecording(kHeader + kGood);
  ASSERT_TRUE(plain.recording);
  EXPECT_EQ(plain.recording->bench, "");
  EXPECT_EQ(plain.recording->skippedRows, 0U);
}

// The start of a file says whether it can be a recording, whatever follows.
TEST(RecordingReaderTest, TheStartOfAFileTellsARecording) {
  const std::string dir = ::testing::TempDir();
  const auto write = [&dir](const char* name, const std::string& text) {
    std::ofstream(dir + name, std::ios::binary) << text;
    return dir + name;
  };
  EXPECT_EQ(RecordingStartError(write("good.csv", kHeader + kGood)), "");
  EXPECT_EQ(RecordingStartError(write("rows_bad.csv", kHeader + "x,y\n")), "");
  EXPECT_NE(RecordingStartError(write("empty.csv", "")).find("文件是空的"), std::string::npos);
  EXPECT_NE(RecordingStartError(write("garbage.csv", std::string("\x89PNG\r\n\x1a\n", 8)))
                .find("不是记录文件"),
            std::string::npos);
  EXPECT_NE(RecordingStartError(dir + "nowhere.csv").find("无法打开"), std::string::npos);
  EXPECT_NE(RecordingStartError(dir).find("不是文件"), std::string::npos);
}

// The file is named, and the system's reason stays its own after the
// Chinese text.
TEST(RecordingReaderTest, FileErrorsNameTheFile) {
  const ReadResult missing = ReadRecordingFile("/nonexistent/dir/readings.csv");
  EXPECT_FALSE(missing.recording.has_value());
  EXPECT_EQ(missing.error, "无法打开 /nonexistent/dir/readings.csv：No such file or directory");

  const ReadResult folder = ReadRecordingFile(::testing::TempDir());
  EXPECT_FALSE(folder.recording.has_value());
  EXPECT_EQ(folder.error, ::testing::TempDir() + " 不是文件。");

  const std::string path = ::testing::TempDir() + "recording_reader_test.csv";
  std::ofstream(path) << kHeader << kGood;
  const ReadResult good = ReadRecordingFile(path);
  ASSERT_TRUE(good.recording.has_value()) << good.error;
  EXPECT_EQ(good.recording->RowCount(), 1u);
  std::remove(path.c_str());
}

}  // namespace
}  // namespace history
