// The line reached through a serial device server: the RTU frames, CRC and
// all, over one TCP connection. It keeps the read contract and the deadlines
// of the serial links; a connection that breaks (reset, closed by the
// server, keep-alive unanswered) is a lost device, reported once from the
// event loop, and is never re-established without the operator.
#pragma once

#include <QObject>
#include <QSocketNotifier>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "link/tcp/TcpAddress.h"
#include "seams/LineProbe.h"
#include "seams/PortLink.h"

class TcpLink : public QObject, public PortLink, public LineProbe {
  Q_OBJECT

 public:
  using Action = std::function<void()>;

  // Name lookup and connect together take at most this long: the window
  // waits for them.
  static constexpr std::chrono::milliseconds kConnectBound{1500};
  // A write may take this long for each byte, plus the constant (as on the
  // serial line: the server's socket buffer is full only when it is stuck).
  static constexpr int kWriteMsPerByte = 100;
  static constexpr int kWriteMsConstant = 1000;

  explicit TcpLink(Clock& clock, QObject* parent = nullptr);
  ~TcpLink() override;

  // The server to connect to at the next Open; an open connection is kept.
  void SetAddress(const TcpAddress& address) { address_ = address; }
  const TcpAddress& Address() const { return address_; }

  // PortLink. IsOpen stays true after the connection broke until the loss
  // has been reported; the connection is closed then.
  bool IsOpen() const override { return fd_ >= 0; }
  void Open() override;
  void Close() override;
  void Write(const uint8_t* data, std::size_t count) override;
  std::size_t Read(void* dest, std::size_t count, Clock::TimePoint deadline) override;
  // The bound of the bench's line as designed (9600 baud, 8N1): the server
  // does not tell the rate of its line.
  std::chrono::milliseconds ReadBound(std::size_t count) const override;
  std::string PortName() const override { return address_.Text(); }
  void ClearDeviceBuffers() override;
  // LineProbe (diagnostics): the socket's input queue, the bytes taken out
  // between transactions, the peer, the last error.
  std::optional<std::size_t> QueuedInput() const override;
  std::optional<std::uint64_t> DroppedBetweenReads() const override { return droppedBetweenReads_; }
  std::optional<std::string> PeerAddress() const override;
  std::optional<std::string> LinkError() const override;

  // Bytes that arrived between transactions were taken out (their count).
  void SetOnRxBuf(std::function<void(std::size_t)> handler) { onRxBuf_ = std::move(handler); }
  // Runs from the event loop when the open connection is lost.
  void SetOnLost(Action handler) { onLost_ = std::move(handler); }
  bool IsLost() const { return lostCode_ != 0; }

 private:
  int Connect();
  void Adopt(int fd);
  void CloseSocket();
  void TakeInBetweenReads();
  // Marks the connection lost with `code` (an errno) and schedules the report.
  void Lose(int code);
  [[noreturn]] void RaiseLost() const;
  void ReportLoss();

  Clock& clock_;
  TcpAddress address_;
  int fd_ = -1;
  int lostCode_ = 0;
  std::string lastError_;
  std::string peer_;
  std::uint64_t droppedBetweenReads_ = 0;  // since the link was made, over every connection
  std::unique_ptr<QSocketNotifier> notifier_;
  std::function<void(std::size_t)> onRxBuf_;
  Action onLost_;
};
