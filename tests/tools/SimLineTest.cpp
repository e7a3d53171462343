// The simulator over a real pseudo-terminal, seen by a master that sends the
// program's own request frames and judges replies with the program's own
// validation: normal replies, every fault mode, framing, shutdown.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QFile>
#include <QFileInfo>
#include <cctype>
#include <chrono>
#include <cstring>

#include "SimHarness.h"
#include "protocol/UnitTypesRM4620.h"
#include "protocol/UnitUtils.h"

namespace {

using namespace std::chrono_literals;

std::vector<uint8_t> RequestFor(const TransactionDef& txn) {
  const RequestFrame f = BuildRequest(txn.slave, txn.function, txn.start, txn.count);
  return {f.begin(), f.end()};
}

// Each test calls StartSim first, because master_ can only open the path once the simulator has
// reported it. Transact then sends one request and collects its reply, and VerdictOf also judges
// it. Members are destroyed in reverse order, so the master's side closes before the simulator is
// destroyed.
class SimLine : public testing::Test {
 protected:
  void StartSim(QStringList args) {
    // A new number for each start gives every simulator of this process its own truth log.
    // Removing the file clears what an earlier run may have left under the same name.
    truthPath_ = TempPath(QString("truth-%1.jsonl").arg(++run_));
    QFile::remove(truthPath_);
    args << "--seed"
         << "11"
         << "--truth" << truthPath_;
    ASSERT_TRUE(sim_.Start(args)) << sim_.Stderr().toStdString();
    master_ = std::make_unique<PtyMaster>(sim_.PtyPath());
    ASSERT_TRUE(master_->IsOpen());
  }

  std::vector<uint8_t> Transact(const TransactionDef& txn) {
    master_->Send(RequestFor(txn));
    // Returns as soon as the full length is in. A short or missing reply costs the 300 ms of quiet
    // that Receive waits by default.
    return master_->Receive(txn.replyBytes);
  }

  ReplyVerdict VerdictOf(const TransactionDef& txn) {
    const auto reply = Transact(txn);
    return ValidateReply(txn, reply.data(), reply.size());
  }

  SimProcess sim_;
  std::unique_ptr<PtyMaster> master_;
  QString truthPath_;
  static inline int run_ = 0;
};

TEST_F(SimLine, EveryTransactionIsAcceptedAndMatchesTheTruthLog) {
  StartSim({"--pt", "1:100", "--ct", "2:50"});
  std::vector<std::vector<uint8_t>> replies;
  for (const TransactionDef& txn : AllTransactions()) {
    replies.push_back(Transact(txn));
    EXPECT_EQ(ValidateReply(txn, replies.back().data(), replies.back().size()),
              ReplyVerdict::Accepted)
        << txn.operation;
  }
  // The simulator is ended before its log is read, so nothing more can be added to it. The replies
  // were kept for the comparison that follows.
  EXPECT_EQ(sim_.Terminate(), 0);
  const auto truth = ReadTruth(truthPath_);
  ASSERT_EQ(truth.size(), AllTransactions().size());
  for (std::size_t i = 0; i < truth.size(); ++i) {
    const TransactionDef& txn = AllTransactions()[i];
    SCOPED_TRACE(std::string(txn.operation));
    EXPECT_EQ(truth[i]["slave"].toInt(), txn.slave);
    EXPECT_EQ(truth[i]["start"].toInt(), txn.start);
    EXPECT_EQ(truth[i]["fault"].toString(), "none");
    const auto regs = TruthRegisters(truth[i]);
    ASSERT_EQ(regs.size(), txn.count);
    // Register r lies at bytes 3 + 2r and 4 + 2r, after slave, function and byte count, high byte
    // first: 0x00 0x64 is 100.
    for (std::size_t r = 0; r < regs.size(); ++r)
      EXPECT_EQ(regs[r], replies[i][3 + 2 * r] << 8 | replies[i][4 + 2 * r]);
  }
  // The first two transactions read the ratio pairs, PT before CT. "1:100" sets only slave 1's PT
  // and "2:50" only slave 2's CT, so the ratio not named stays 1.
  EXPECT_EQ(TruthRegisters(truth[0]), (std::vector<uint16_t>{100, 1}));
  EXPECT_EQ(TruthRegisters(truth[1]), (std::vector<uint16_t>{1, 50}));
}

struct FaultCase {
  const char* fault;
  ReplyVerdict verdict;
  std::size_t bytes;  // what arrives for the voltage-output readings
};

// GoogleTest finds this by argument-dependent lookup and shows the fault text for a failed case
// instead of the struct's raw bytes.
void PrintTo(const FaultCase& c, std::ostream* os) {
  *os << c.fault;
}

class SimFaults : public SimLine, public testing::WithParamInterface<FaultCase> {};

TEST_P(SimFaults, ReplyOfSlaveOneAsTheProgramJudgesIt) {
  const FaultCase& c = GetParam();
  StartSim({"--fault", c.fault});
  const TransactionDef& faulted = DefinitionOf(Transaction::U3AC);
  master_->Send(RequestFor(faulted));
  // Asking for 16 bytes more than a whole reply makes Receive run until the line falls quiet, so
  // surplus bytes are counted too.
  const auto reply = master_->Receive(faulted.replyBytes + 16);  // all that comes
  EXPECT_EQ(reply.size(), c.bytes);
  EXPECT_EQ(ValidateReply(faulted, reply.data(), reply.size()), c.verdict);
  // Other slaves are not touched.
  EXPECT_EQ(VerdictOf(DefinitionOf(Transaction::I3AC)), ReplyVerdict::Accepted);
  EXPECT_EQ(sim_.Terminate(), 0);
  const auto truth = ReadTruth(truthPath_);
  // Both requests are logged, even when the fault sends nothing back.
  ASSERT_EQ(truth.size(), 2U);
  EXPECT_NE(truth[0]["fault"].toString(), "none");
  EXPECT_EQ(truth[1]["fault"].toString(), "none");
}

// A whole reply is 59 bytes: 3 of header, 27 registers of 2 bytes and 2 of CRC. Three garbage
// bytes make it 62 and push the slave number off the first byte, hence WrongAddress. An exception
// takes 5 bytes: slave, function, code and CRC.
INSTANTIATE_TEST_SUITE_P(Modes, SimFaults,
                         testing::Values(FaultCase{"1:truncate:5", ReplyVerdict::Short, 5},
                                         FaultCase{"1:badcrc", ReplyVerdict::BadCrc, 59},
                                         FaultCase{"1:wrongaddr", ReplyVerdict::WrongAddress, 59},
                                         FaultCase{"1:exception", ReplyVerdict::Exception, 5},
                                         FaultCase{"1:silent", ReplyVerdict::Short, 0},
                                         FaultCase{"1:garbage:3", ReplyVerdict::WrongAddress, 62}),
                         [](const auto& info) {
                           std::string name = info.param.fault;
                           // GoogleTest takes only letters, digits and underscores in a case name,
                           // so "1:truncate:5" becomes "1truncate5".
                           std::erase_if(name, [](char ch) {
                             return !std::isalnum(static_cast<unsigned char>(ch));
                           });
                           return name;
                         });

TEST_F(SimLine, LateReplyComesOnlyAfterItsDelay) {
  StartSim({"--fault", "4:late:600"});
  const TransactionDef& txn = DefinitionOf(Transaction::UDC);
  master_->Send(RequestFor(txn));
  EXPECT_TRUE(master_->Receive(txn.replyBytes, 100ms).empty());
  // No second request is sent: this collects the reply to the first, due about 500 ms after the
  // 100 ms wait above gave up.
  const auto reply = master_->Receive(txn.replyBytes, 2000ms);
  EXPECT_EQ(ValidateReply(txn, reply.data(), reply.size()), ReplyVerdict::Accepted);
}

TEST_F(SimLine, FaultWindowAndZeroRatios) {
  // "@2" confines the bad CRC to the second request, so the first and third are accepted. The ":1"
  // zeroes the ratios in one reply only, after which the PT of 7 comes through.
  StartSim({"--fault", "3:badcrc@2", "--fault", "2:zeroratios:1", "--pt", "7"});
  const TransactionDef& single = DefinitionOf(Transaction::OneAC);
  EXPECT_EQ(VerdictOf(single), ReplyVerdict::Accepted);
  EXPECT_EQ(VerdictOf(single), ReplyVerdict::BadCrc);
  EXPECT_EQ(VerdictOf(single), ReplyVerdict::Accepted);

  const TransactionDef& ratios = DefinitionOf(Transaction::I3ACRatios);
  for (const uint16_t expectedPt : {0, 7}) {
    const auto reply = Transact(ratios);
    ASSERT_EQ(ValidateReply(ratios, reply.data(), reply.size()), ReplyVerdict::Accepted);
    TRecord_3AC_PTCT record{};
    // The record maps the frame from its first byte. Copying avoids reading the byte buffer
    // through a pointer of another type and alignment.
    std::memcpy(&record, reply.data(), sizeof record);
    EXPECT_EQ(RatiosOf(record).PT, expectedPt);
  }
}

TEST_F(SimLine, SilentOnBadCrcAndForeignAddressButFindsTheNextRequest) {
  StartSim({});
  auto spoiled = RequestFor(DefinitionOf(Transaction::UDC));
  // Bytes 0 to 5 hold slave, function, start and count, so byte 6 is the first of the CRC.
  // Inverting it makes the check fail while the rest stays a valid request.
  spoiled[6] ^= 0xFF;
  master_->Send(spoiled);
  EXPECT_TRUE(master_->Receive(9).empty());
  // Well formed and with a correct CRC, so only the slave number 5 can be the reason for the
  // silence.
  const RequestFrame foreign = BuildRequest(5, 3, 6, 2);
  master_->Send({foreign.begin(), foreign.end()});
  EXPECT_TRUE(master_->Receive(9).empty());
  master_->Send({0xFF, 0x00, 0x13});  // line noise just before a request
  EXPECT_EQ(VerdictOf(DefinitionOf(Transaction::UDC)), ReplyVerdict::Accepted);
}

TEST_F(SimLine, ExceptionRepliesForOtherFunctionsAndRanges) {
  StartSim({});
  struct Case {
    uint8_t slave, function;
    uint16_t start, count;
    uint8_t code;
  };
  // Code 1 refuses the function and code 2 the range. The last two ranges overrun by one register:
  // 15 from 0 where slave 3 has 14, and 7 to 8 where slave 4's block ends at 7.
  for (const Case c : {Case{1, 3, 20, 27, 1}, Case{4, 6, 6, 1, 1}, Case{1, 4, 0, 4, 2},
                       Case{3, 3, 0, 15, 2}, Case{4, 3, 7, 2, 2}}) {
    const RequestFrame f = BuildRequest(c.slave, c.function, c.start, c.count);
    master_->Send({f.begin(), f.end()});
    const auto reply = master_->Receive(5);
    ASSERT_EQ(reply.size(), 5U);
    EXPECT_EQ(reply[0], c.slave);
    // An exception echoes the function with its top bit set, so 3 comes back as 0x83.
    EXPECT_EQ(reply[1], c.function | 0x80);
    EXPECT_EQ(reply[2], c.code);
    // The CRC covers bytes 0 to 2 and travels low byte first, the opposite of register values.
    EXPECT_EQ(CalcCRC16(reply.data(), 0, 2), reply[3] | reply[4] << 8);
  }
}

TEST_F(SimLine, DropServesNRequestsThenClosesTheLineAndRemovesTheLink) {
  const QString link = TempPath("dropped-line");
  StartSim({"--fault", "*:drop:3", "--link", link});
  EXPECT_TRUE(QFileInfo(link).isSymLink());
  const TransactionDef& txn = DefinitionOf(Transaction::UDC);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(VerdictOf(txn), ReplyVerdict::Accepted);
  // The fourth request is the one that makes the simulator hang up, after three served.
  master_->Send(RequestFor(txn));
  EXPECT_TRUE(master_->HungUp(5000ms));
  EXPECT_EQ(sim_.WaitForExit(5000), 0);
  // exists() follows the link and is false for one left dangling, so isSymLink() is needed to see
  // that the link itself is gone.
  EXPECT_FALSE(QFileInfo::exists(link) || QFileInfo(link).isSymLink());
}

TEST_F(SimLine, EndsCleanlyOnSigtermAndRemovesTheLink) {
  const QString link = TempPath("served-line");
  StartSim({"--link", link});
  EXPECT_EQ(QFileInfo(link).symLinkTarget().toStdString(), sim_.PtyPath());
  EXPECT_EQ(sim_.Terminate(), 0);
  EXPECT_FALSE(QFileInfo(link).isSymLink());
}

TEST(SimCommandLine, BadOptionExitsWithTwo) {
  SimProcess sim;
  // Start fails because the simulator ends without ever serving a path. Its exit code and messages
  // can still be read afterwards.
  EXPECT_FALSE(sim.Start({"--fault", "1:nonsense"}));
  EXPECT_EQ(sim.WaitForExit(5000), 2);
  EXPECT_TRUE(sim.Stderr().contains("unknown mode"));
}

}  // namespace
