// The device-server link against peers that behave and peers that do not:
// the read contract, a refused connect, a name that does not resolve, a
// server that never answers, and a connection that breaks during a reply or
// while idle. A broken connection is a lost device, reported once from the
// event loop; nothing reconnects by itself.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include "link/tcp/TcpAddress.h"
#include "link/tcp/TcpLink.h"
#include "tests/link/RealClock.h"
#include "tests/link/tcp/TcpPeer.h"

namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<uint8_t>;

QCoreApplication& App() {
  static int argc = 1;
  static char name[] = "tcp_link_tests";
  static char* argv[] = {name, nullptr};
  static auto* app = new QCoreApplication(argc, argv);
  return *app;
}

// Runs the event loop until `done` or `ms` passed; whether it came.
bool SpinUntil(const std::function<bool()>& done, int ms = 5000) {
  QElapsedTimer timer;
  timer.start();
  while (!done() && timer.elapsed() < ms) {
    QEventLoop loop;
    QTimer::singleShot(10, &loop, &QEventLoop::quit);
    loop.exec();
  }
  return done();
}

const Bytes kRequest{0x01, 0x03, 0x00, 0x00, 0x00, 0x02, 0xC4, 0x0B};
const Bytes kReply{0x01, 0x03, 0x04, 0x11, 0x22, 0x33, 0x44, 0xAA, 0xBB};

TcpAddress AddressOf(const std::string& text) {
  std::string error;
  return *ParseTcpAddress(text, error);
}

// ---- the operator's address ----

TEST(TcpAddressTest, TakesHostsOfEveryKindAndWritesThemBack) {
  const struct {
    const char* text;
    const char* host;
    int port;
    const char* written;
  } cases[] = {
      {"tcp://127.0.0.1:4001", "127.0.0.1", 4001, "tcp://127.0.0.1:4001"},
      {"TCP://moxa-7.bench.local:502", "moxa-7.bench.local", 502, "tcp://moxa-7.bench.local:502"},
      {"tcp://[fe80::1]:65535", "fe80::1", 65535, "tcp://[fe80::1]:65535"},
      {"tcp://server:1", "server", 1, "tcp://server:1"},
  };
  for (const auto& c : cases) {
    std::string error;
    const auto address = ParseTcpAddress(c.text, error);
    ASSERT_TRUE(address) << c.text << ": " << error;
    EXPECT_EQ(address->host, c.host);
    EXPECT_EQ(address->port, c.port);
    EXPECT_EQ(address->Text(), c.written);
  }
}

TEST(TcpAddressTest, RefusesAnythingButHostAndPort) {
  const char* bad[] = {"tcp://",
                       "tcp://host",
                       "tcp://host:",
                       "tcp://:502",
                       "tcp://host:0",
                       "tcp://host:65536",
                       "tcp://host:+502",
                       "tcp://host:502/path",
                       "tcp://user@host:502",
                       "tcp://ho st:502",
                       "tcp://-host:502",
                       "tcp://host..lan:502",
                       "tcp://999.1.1.1:502",
                       "tcp://1.2.3:502",
                       "tcp://fe80::1:502",
                       "tcp://[nothost]:502",
                       "tcp://host:502 ",
                       "tcp://$(reboot):502"};
  for (const char* text : bad) {
    std::string error;
    EXPECT_FALSE(ParseTcpAddress(text, error)) << text;
    EXPECT_FALSE(error.empty()) << text;
  }
  EXPECT_FALSE(IsTcpAddressText("/dev/ttyUSB0"));
  EXPECT_TRUE(IsTcpAddressText("Tcp://x"));
}

// ---- the link ----

// What a loaded machine may add to a deadline before the call returns. The
// faults these bounds catch take far longer: a read that waits past its
// deadline here waits for bytes that never come, and the system's resolver
// retries for 5 s and more.
constexpr std::chrono::milliseconds kLoadedMachineSlack{2000};

class TcpLinkTest : public testing::Test {
 protected:
  TcpLinkTest() {
    App();
    link.SetOnLost([this] {
      ++losses;
      openWhenReported = link.IsOpen();
    });
    link.SetOnRxBuf([this](std::size_t n) { between += n; });
  }
  void OpenOn(const TcpPeer& peer) {
    link.SetAddress(AddressOf(peer.Address()));
    link.Open();
  }
  std::size_t ReadWithin(Bytes& into, std::chrono::milliseconds bound) {
    return link.Read(into.data(), into.size(), RealClock().After(bound));
  }

  TcpLink link{RealClock()};
  int losses = 0;
  bool openWhenReported = false;  // the logic takes the lost device's path only then
  std::size_t between = 0;
};

// The reply arrives in two pieces, as a server that packs by time may send
// it: the read waits for the rest until its deadline.
TEST_F(TcpLinkTest, WritesTheFrameAsItIsAndReadsTheReplyInPieces) {
  TcpPeer peer;
  Bytes seen;
  peer.Serve([&](int fd) {
    seen = TcpPeer::Receive(fd, kRequest.size());
    TcpPeer::Send(fd, Bytes(kReply.begin(), kReply.begin() + 4));
    std::this_thread::sleep_for(30ms);  // the peer's pace, not a wait of the test
    TcpPeer::Send(fd, Bytes(kReply.begin() + 4, kReply.end()));
    return true;
  });
  OpenOn(peer);
  link.Write(kRequest.data(), kRequest.size());
  Bytes reply(kReply.size());
  EXPECT_EQ(ReadWithin(reply, 1000ms), kReply.size());
  EXPECT_EQ(reply, kReply);
  EXPECT_EQ(seen, kRequest);
  EXPECT_EQ(link.PortName(), peer.Address());
  EXPECT_EQ(link.PeerAddress(), peer.Address().substr(6));
  EXPECT_EQ(link.DroppedBetweenReads(), 0U) << "the reply was read, not dropped";
}

// Fewer bytes than asked means the deadline passed; the rest of the record
// keeps what it held. A deadline already passed takes what has arrived.
TEST_F(TcpLinkTest, AShortReplyEndsAtTheDeadlineAndLeavesTheRestAlone) {
  TcpPeer peer;
  peer.Serve([&](int fd) {
    TcpPeer::Receive(fd, kRequest.size());
    TcpPeer::Send(fd, Bytes(kReply.begin(), kReply.begin() + 3));
    return true;
  });
  OpenOn(peer);
  link.Write(kRequest.data(), kRequest.size());
  Bytes reply(kReply.size(), 0xEE);
  QElapsedTimer timer;
  timer.start();
  EXPECT_EQ(ReadWithin(reply, 300ms), 3U);
  EXPECT_GE(timer.elapsed(), 290);
  EXPECT_LT(timer.elapsed(), 300 + kLoadedMachineSlack.count());
  EXPECT_EQ(Bytes(reply.begin(), reply.begin() + 3), Bytes(kReply.begin(), kReply.begin() + 3));
  EXPECT_EQ(reply.back(), 0xEE);
  EXPECT_EQ(link.Read(reply.data(), reply.size(), RealClock().Now()), 0U);
  EXPECT_TRUE(link.IsOpen());
  EXPECT_EQ(losses, 0);
}

// A server that accepts and then says nothing is a silent line, not a lost
// one: every read ends at its deadline and the connection stays.
TEST_F(TcpLinkTest, AServerThatNeverAnswersGivesSilenceWithinTheDeadline) {
  TcpPeer peer;
  peer.Serve([](int) { return true; });
  OpenOn(peer);
  for (int i = 0; i < 3; ++i) {
    link.Write(kRequest.data(), kRequest.size());
    Bytes reply(kReply.size());
    QElapsedTimer timer;
    timer.start();
    EXPECT_EQ(ReadWithin(reply, 100ms), 0U);
    EXPECT_LT(timer.elapsed(), 100 + kLoadedMachineSlack.count());
  }
  SpinUntil([] { return false; }, 100);  // a loss would be reported from the loop
  EXPECT_TRUE(link.IsOpen());
  EXPECT_EQ(losses, 0);
}

TEST_F(TcpLinkTest, ARefusedConnectIsAClearErrorAndLeavesTheLinkClosed) {
  TcpPeer closedPort(false);
  link.SetAddress(AddressOf(closedPort.Address()));
  try {
    link.Open();
    FAIL() << "connected to a port nobody listens on";
  } catch (const PortError& e) {
    EXPECT_EQ(std::string(e.what()), "无法连接 " + closedPort.Address() + "：Connection refused");
  }
  EXPECT_FALSE(link.IsOpen());
  EXPECT_NE(link.LinkError()->find("Connection refused"), std::string::npos);
}

// The lookup runs off the calling thread and the wait for it is bounded,
// whatever the system's resolver does with a name that cannot exist.
TEST_F(TcpLinkTest, AHostNameThatDoesNotResolveFailsWithinTheConnectBound) {
  link.SetAddress(AddressOf("tcp://no-such-server.invalid:4001"));
  QElapsedTimer timer;
  timer.start();
  try {
    link.Open();
    FAIL() << "resolved a name that cannot exist";
  } catch (const PortError& e) {
    EXPECT_NE(std::string(e.what()).find("'no-such-server.invalid'"), std::string::npos)
        << e.what();
  }
  EXPECT_LT(timer.elapsed(), TcpLink::kConnectBound.count() + kLoadedMachineSlack.count());
  EXPECT_FALSE(link.IsOpen());
}

// A server whose connection queue is full (it stopped accepting) drops the
// SYNs: the connect hangs, and the wait for it ends at the bound with a clear
// message instead of the system's two-minute retry.
class FullBacklog {
 public:
  // Queues connections nobody accepts until one no longer completes.
  FullBacklog() {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(server_.Port()));
    for (int i = 0; i < 16 && !full_; ++i) {
      const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
      ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
      pollfd p{fd, POLLOUT, 0};
      full_ = ::poll(&p, 1, 200) == 0;
      queued_.push_back(fd);
    }
  }
  ~FullBacklog() {
    for (int fd : queued_) ::close(fd);
  }
  bool IsFull() const { return full_; }
  std::string Address() const { return server_.Address(); }

 private:
  TcpPeer server_{true, 0};  // listens, never accepts
  bool full_ = false;
  std::vector<int> queued_;
};

TEST_F(TcpLinkTest, AConnectThatHangsEndsAtTheConnectBoundWithAClearError) {
  FullBacklog server;
  if (!server.IsFull()) GTEST_SKIP() << "this kernel accepts every connection to a full queue";
  link.SetAddress(AddressOf(server.Address()));
  try {
    link.Open();
    FAIL() << "connected to a server that never completes the handshake";
  } catch (const PortError& e) {
    EXPECT_EQ(std::string(e.what()), "无法连接 " + server.Address() + "：1500 ms 内没有应答");
  }
  EXPECT_FALSE(link.IsOpen());
  EXPECT_EQ(losses, 0) << "a connect that never succeeded is no lost device";
}

// A reset or a close is the lost device: the read fails with the reason,
// the loss is reported once, from the event loop and not from inside the
// read, while the link still reads as open, and the link is closed after
// that report. The server is not called again until the operator connects.
struct Ending {
  const char* name;
  void (*end)(int fd);
  const char* reason;
};
const Ending kEndings[] = {
    {"reset", [](int fd) { TcpPeer::Reset(fd); }, "Connection reset by peer"},
    {"close", [](int fd) { ::shutdown(fd, SHUT_RDWR); }, "串口服务器关闭了连接"},
};

class EndingInAReply : public TcpLinkTest, public testing::WithParamInterface<Ending> {};

TEST_P(EndingInAReply, IsALostDeviceReportedOnce) {
  TcpPeer peer;
  peer.Serve([&](int fd) {
    TcpPeer::Receive(fd, kRequest.size());
    TcpPeer::Send(fd, Bytes(kReply.begin(), kReply.begin() + 3));
    GetParam().end(fd);
    return GetParam().end != kEndings[0].end;
  });
  OpenOn(peer);
  link.Write(kRequest.data(), kRequest.size());
  Bytes reply(kReply.size());
  std::string failure;
  try {
    ReadWithin(reply, 1000ms);
  } catch (const PortError& e) {
    failure = e.what();
  }
  EXPECT_EQ(failure, "与 " + peer.Address() + " 的连接已断开：" + GetParam().reason);
  EXPECT_EQ(losses, 0);
  EXPECT_TRUE(link.IsOpen());
  EXPECT_THROW(link.Write(kRequest.data(), kRequest.size()), PortError);
  ASSERT_TRUE(SpinUntil([&] { return losses > 0; }));
  EXPECT_TRUE(openWhenReported);
  EXPECT_FALSE(link.IsOpen());
  EXPECT_EQ(link.LinkError(), failure);
  SpinUntil([] { return false; }, 200);
  EXPECT_EQ(losses, 1);
  EXPECT_EQ(peer.Accepted(), 1);

  link.Open();  // the operator's connect makes a new connection
  EXPECT_TRUE(link.IsOpen());
  EXPECT_TRUE(SpinUntil([&] { return peer.Accepted() == 2; }));
}

INSTANTIATE_TEST_SUITE_P(Endings, EndingInAReply, testing::ValuesIn(kEndings),
                         [](const auto& info) { return std::string(info.param.name); });

// Nobody reads while the window is idle: the event loop notices the close.
TEST_F(TcpLinkTest, AServerThatClosesWhileIdleIsNoticedWithoutAnyRead) {
  TcpPeer peer;
  peer.Serve([](int fd) {
    TcpPeer::Send(fd, {0x55, 0x55});  // noise before the close
    ::shutdown(fd, SHUT_RDWR);
    return true;
  });
  OpenOn(peer);
  ASSERT_TRUE(SpinUntil([&] { return losses > 0; }));
  EXPECT_FALSE(link.IsOpen());
  EXPECT_EQ(between, 2U);
  EXPECT_EQ(link.DroppedBetweenReads(), 2U);
  EXPECT_NE(link.LinkError()->find("串口服务器关闭了连接"), std::string::npos);
}

}  // namespace
