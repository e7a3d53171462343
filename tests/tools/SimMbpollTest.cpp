// An independent Modbus master (mbpoll, libmodbus) reads every register
// block of every slave from the simulator and gets what the truth log says
// was sent; bad requests get exception replies, foreign addresses silence.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <atomic>
#include <bit>
#include <cmath>
#include <thread>

#include "SimHarness.h"

namespace {

// The exit code stays -1 when mbpoll doesn't finish in time, so a check for 0 fails then as well.
struct MbpollResult {
  int exitCode = -1;
  QString output;
  std::vector<double> values;
};

// Runs mbpoll for a single poll and returns its exit code, its text and the values parsed from it.
// Each call sends one request, which lets the tests match calls to truth log entries by position.
MbpollResult RunMbpoll(const std::string& pty, int slave, const QString& type, int start, int count,
                       const QStringList& extra = {}) {
  QProcess mbpoll;
  // Error texts such as "Illegal data address" go to standard error. Merging the channels puts
  // them in `output`, where the tests look for them.
  mbpoll.setProcessChannelMode(QProcess::MergedChannels);
  // "-0" makes `start` the address sent on the line. Without it mbpoll counts from 1 and every
  // block would be read one register off. "-1" ends it after one poll, and "-o" limits the wait
  // for a reply to half a second.
  const QStringList args{"-m",
                         "rtu",
                         "-b",
                         "9600",
                         "-P",
                         "none",
                         "-o",
                         "0.5",
                         "-a",
                         QString::number(slave),
                         "-t",
                         type,
                         "-0",
                         "-r",
                         QString::number(start),
                         "-c",
                         QString::number(count),
                         "-1"};
  mbpoll.start("mbpoll", args + extra + QStringList{QString::fromStdString(pty)});
  MbpollResult result;
  if (!mbpoll.waitForFinished(10000)) return result;
  result.exitCode = mbpoll.exitCode();
  result.output = QString::fromUtf8(mbpoll.readAll());
  // Multiline mode lets ^ match at each line, so "[20]: 1234" yields 1234 and mbpoll's banner
  // lines are passed over.
  static const QRegularExpression valueLine(R"(^\[(\d+)\]:\s+(\S+))",
                                            QRegularExpression::MultilineOption);
  for (auto it = valueLine.globalMatch(result.output); it.hasNext();)
    result.values.push_back(it.next().captured(2).toDouble());
  return result;
}

class SimMbpoll : public testing::Test {
 protected:
  void SetUp() override {
    truthPath_ = TempPath("mbpoll-truth.jsonl");
    // The tests of this fixture share one file name, so the log of the one before must go or its
    // entries would be counted here.
    QFile::remove(truthPath_);
    ASSERT_TRUE(sim_.Start({"--seed", "5", "--pt", "1:10", "--ct", "2:20", "--truth", truthPath_}));
  }
  SimProcess sim_;
  QString truthPath_;
};

struct Block {
  int slave;
  const char* type;  // 3: input registers (function 4), 4: holding registers (function 3)
  int start, count;
};

TEST_F(SimMbpoll, ReadsEveryBlockAsTheTruthLogRecordsIt) {
  const Block blocks[] = {{1, "3", 2, 2},   {1, "3", 20, 27}, {2, "3", 2, 2},
                          {2, "3", 20, 27}, {3, "4", 0, 14},  {4, "4", 6, 2}};
  std::vector<std::vector<double>> read;
  for (const Block& b : blocks) {
    const auto result = RunMbpoll(sim_.PtyPath(), b.slave, b.type, b.start, b.count);
    ASSERT_EQ(result.exitCode, 0) << result.output.toStdString();
    read.push_back(result.values);
  }
  const auto truth = ReadTruth(truthPath_);
  // One entry for each block, in the order read, is what allows the comparison by index below.
  ASSERT_EQ(truth.size(), std::size(blocks));
  for (std::size_t i = 0; i < truth.size(); ++i) {
    SCOPED_TRACE(testing::Message() << "slave " << blocks[i].slave << " from " << blocks[i].start);
    EXPECT_EQ(truth[i]["slave"].toInt(), blocks[i].slave);
    // mbpoll's type 3 goes out as function 4 and its type 4 as function 3.
    EXPECT_EQ(truth[i]["function"].toInt(), blocks[i].type[0] == '3' ? 4 : 3);
    const auto regs = TruthRegisters(truth[i]);
    ASSERT_EQ(read[i].size(), regs.size());
    // A double holds any 16-bit value exactly, so plain equality is enough.
    for (std::size_t r = 0; r < regs.size(); ++r) EXPECT_EQ(read[i][r], regs[r]);
  }
  // Entries 0 and 2 are the ratio blocks of slaves 1 and 2, PT first: "1:10" gives 10 and 1,
  // "2:20" gives 1 and 20.
  EXPECT_EQ(read[0], (std::vector<double>{10, 1}));
  EXPECT_EQ(read[2], (std::vector<double>{1, 20}));
}

TEST_F(SimMbpoll, DirectCurrentVoltageIsABigEndianSingle) {
  // One float spans two registers, so a count of 1 reads registers 6 and 7. "-B" tells mbpoll that
  // the high word comes first.
  const auto result = RunMbpoll(sim_.PtyPath(), 4, "4:float", 6, 1, {"-B"});
  ASSERT_EQ(result.exitCode, 0) << result.output.toStdString();
  ASSERT_EQ(result.values.size(), 1U);
  const auto truth = ReadTruth(truthPath_);
  ASSERT_EQ(truth.size(), 1U);
  const auto regs = TruthRegisters(truth[0]);
  // The first register is the upper half of the IEEE 754 single: 0x435C and 0x0000 make
  // 0x435C0000, which is 220.0.
  const float sent = std::bit_cast<float>(static_cast<uint32_t>(regs[0] << 16 | regs[1]));
  // mbpoll prints a rounded decimal, so its value can't be expected to match to the last bit.
  EXPECT_NEAR(result.values[0], sent, 0.001);
  EXPECT_NEAR(sent, 220.0F, 3.0F);
}

TEST_F(SimMbpoll, BadRequestsGetExceptionsAndForeignAddressesSilence) {
  // Slave 1 has blocks at 2 to 3 and 20 to 46, so a read from 4 falls between them.
  const auto range = RunMbpoll(sim_.PtyPath(), 1, "3", 4, 2);
  EXPECT_NE(range.exitCode, 0);
  EXPECT_TRUE(range.output.contains("Illegal data address")) << range.output.toStdString();
  // One register more than the 14 that slave 3 has.
  const auto beyond = RunMbpoll(sim_.PtyPath(), 3, "4", 0, 15);
  EXPECT_TRUE(beyond.output.contains("Illegal data address")) << beyond.output.toStdString();
  // Type 4 sends function 3, while slave 1 answers function 4. The range itself is one it serves,
  // so only the function can be refused.
  const auto function = RunMbpoll(sim_.PtyPath(), 1, "4", 20, 27);
  EXPECT_TRUE(function.output.contains("Illegal function")) << function.output.toStdString();
  const auto foreign = RunMbpoll(sim_.PtyPath(), 5, "4", 0, 2);
  EXPECT_TRUE(foreign.output.contains("timed out")) << foreign.output.toStdString();
  const auto truth = ReadTruth(truthPath_);
  ASSERT_EQ(truth.size(), 3U);  // nothing for the foreign address
  EXPECT_EQ(truth[0]["exception"].toInt(), 2);
  EXPECT_EQ(truth[2]["exception"].toInt(), 1);
}

// A null-modem cable between two pseudo-terminals: what is written to one
// slave side comes out of the other. The simulator serves one end as a
// serial device (--device), mbpoll talks to the other.
class NullModem {
 public:
  // Any failure returns before the relay starts and leaves the failed end's path empty, which a
  // test can check through End().
  NullModem() {
    for (int i = 0; i < 2; ++i) {
      // Non-blocking masters keep the relay from hanging in a read or write, so it comes back to
      // look at stop_.
      master_[i] = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
      if (master_[i] < 0 || ::grantpt(master_[i]) != 0 || ::unlockpt(master_[i]) != 0) return;
      // ptsname returns a static buffer that the next call overwrites, so the string copy is
      // needed.
      path_[i] = ::ptsname(master_[i]);
    }
    relay_ = std::thread([this] { Relay(); });
  }
  ~NullModem() {
    Unplug(0);
    stop_ = true;
    if (relay_.joinable()) relay_.join();
    if (master_[1] >= 0) ::close(master_[1]);
  }
  const std::string& End(int i) const { return path_[i]; }
  // Pulls the cable out at end `i`: that end's device hangs up.
  void Unplug(int i) {
    // The relay is joined before the descriptor is closed, so the thread can't use a closed or
    // reused number. It isn't started again: pulling one end stops traffic both ways.
    stop_ = true;
    if (relay_.joinable()) relay_.join();
    if (master_[i] >= 0) ::close(master_[i]);
    // Marks the end as closed, so the destructor's Unplug(0) doesn't close it a second time after
    // a test has pulled it.
    master_[i] = -1;
  }

 private:
  void Relay() {
    while (!stop_) {
      pollfd fds[2] = {{master_[0], POLLIN, 0}, {master_[1], POLLIN, 0}};
      // The 20 ms limit lets the thread notice stop_ on an idle line.
      if (::poll(fds, 2, 20) <= 0) continue;
      for (int i = 0; i < 2; ++i) {
        // An end whose device nobody has open reports a hang-up without data. That is normal
        // between two mbpoll runs, so the relay carries on.
        if ((fds[i].revents & POLLIN) == 0) continue;
        char bytes[256];
        const ssize_t n = ::read(master_[i], bytes, sizeof bytes);
        if (n > 0) [[maybe_unused]]
          const auto w = ::write(master_[1 - i], bytes, std::size_t(n));
      }
    }
  }
  int master_[2] = {-1, -1};
  std::string path_[2];
  // Written by the thread that owns the cable and read by the relay, hence atomic.
  std::atomic<bool> stop_{false};
  std::thread relay_;
};

// The simulator on a serial device (here one end of a null-modem pair of
// pseudo-terminals) answers every transaction of a connect and a poll cycle,
// and ends with "line lost" when the device hangs up.
TEST(SimOnDevice, AnswersAFullPollCycleThenEndsWhenTheDeviceHangsUp) {
  // Declared before the simulator so that it is destroyed after it, keeping the device in place
  // until the simulator has gone.
  NullModem cable;
  ASSERT_FALSE(cable.End(1).empty());
  const QString truthPath = TempPath("device-truth.jsonl");
  QFile::remove(truthPath);
  SimProcess sim;
  ASSERT_TRUE(sim.Start({"--device", QString::fromStdString(cable.End(0)), "--baud", "9600",
                         "--seed", "8", "--truth", truthPath}));
  // With --device the path reported is the device itself, not a new pseudo-terminal.
  EXPECT_EQ(sim.PtyPath(), cable.End(0));

  const Block cycle[] = {{1, "3", 2, 2},   {2, "3", 2, 2},  {1, "3", 20, 27},
                         {2, "3", 20, 27}, {3, "4", 0, 14}, {4, "4", 6, 2}};
  for (const Block& b : cycle) {
    const auto result = RunMbpoll(cable.End(1), b.slave, b.type, b.start, b.count);
    ASSERT_EQ(result.exitCode, 0) << "slave " << b.slave << ": " << result.output.toStdString()
                                  << sim.Stderr().toStdString();
    EXPECT_EQ(result.values.size(), std::size_t(b.count));
  }
  EXPECT_EQ(ReadTruth(truthPath).size(), std::size(cycle));

  cable.Unplug(0);
  // A lost line ends the simulator with 1, unlike the 0 it gives after SIGTERM.
  EXPECT_EQ(sim.WaitForExit(5000), 1);
  EXPECT_TRUE(sim.Stderr().contains("line lost"));
}

}  // namespace
