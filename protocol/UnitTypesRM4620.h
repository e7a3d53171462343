// The instrument map of the bench: packed reply records, request kinds, the
// table of the six transactions, reply validation and the in-place
// conversion of each record to host byte order.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#pragma pack(push, 1)

// Reply to function 4, 27 registers from register 20 (slaves 1 and 2).
struct TRecord_3AC {
  uint8_t Address;
  uint8_t Command;
  uint8_t NumRead;
  uint16_t Ua, Ub, Uc;
  uint16_t UAB, UCA, UBC;
  uint16_t Ia, Ib, Ic;
  uint8_t SignHi;  // bit 7 phase A, bit 6 phase B, bit 5 phase C
  uint8_t SignLo;
  uint16_t Pa, Pb, Pc, Pt;
  uint16_t Qa, Qb, Qc, Qt;
  uint16_t Sa, Sb, Sc, St;
  uint16_t PFa, PFb, PFc, PFt;
  uint16_t Freq;
  uint16_t CRC16;
};

// Reply to function 3, 14 registers from register 0 (slave 3); 32-bit thousandths.
struct TRecord_1AC {
  uint8_t Address;
  uint8_t Command;
  uint8_t NumRead;
  uint32_t U, I, P, Q, S, PF, Freq;
  uint16_t CRC16;
};

// Reply to function 3, 2 registers from register 6 (slave 4).
struct TRecord_UDC {
  uint8_t Address;
  uint8_t Command;
  uint8_t NumRead;
  float singleU;  // wire order until converted, then the host value
  uint16_t CRC16;
};

// Reply to function 4, 2 registers from register 2 (slaves 1 and 2): PT and CT ratios.
struct TRecord_3AC_PTCT {
  uint8_t Address;
  uint8_t Command;
  uint8_t NumRead;
  uint16_t PT;
  uint16_t CT;
  uint16_t CRC16;
};

// 32-bit ratio record; no request produces it.
struct TRecord_1AC_PTCT {
  uint8_t Address;
  uint8_t Command;
  uint8_t NumRead;
  uint32_t PT;
  uint32_t CT;
  uint16_t CRC16;
};

#pragma pack(pop)

static_assert(sizeof(TRecord_3AC) == 59);
static_assert(offsetof(TRecord_3AC, Ua) == 3 && offsetof(TRecord_3AC, Ub) == 5 &&
              offsetof(TRecord_3AC, Uc) == 7 && offsetof(TRecord_3AC, UAB) == 9 &&
              offsetof(TRecord_3AC, UCA) == 11 && offsetof(TRecord_3AC, UBC) == 13 &&
              offsetof(TRecord_3AC, Ia) == 15 && offsetof(TRecord_3AC, Ib) == 17 &&
              offsetof(TRecord_3AC, Ic) == 19 && offsetof(TRecord_3AC, SignHi) == 21 &&
              offsetof(TRecord_3AC, SignLo) == 22 && offsetof(TRecord_3AC, Pa) == 23 &&
              offsetof(TRecord_3AC, Pb) == 25 && offsetof(TRecord_3AC, Pc) == 27 &&
              offsetof(TRecord_3AC, Pt) == 29 && offsetof(TRecord_3AC, Qa) == 31 &&
              offsetof(TRecord_3AC, Qb) == 33 && offsetof(TRecord_3AC, Qc) == 35 &&
              offsetof(TRecord_3AC, Qt) == 37 && offsetof(TRecord_3AC, Sa) == 39 &&
              offsetof(TRecord_3AC, Sb) == 41 && offsetof(TRecord_3AC, Sc) == 43 &&
              offsetof(TRecord_3AC, St) == 45 && offsetof(TRecord_3AC, PFa) == 47 &&
              offsetof(TRecord_3AC, PFb) == 49 && offsetof(TRecord_3AC, PFc) == 51 &&
              offsetof(TRecord_3AC, PFt) == 53 && offsetof(TRecord_3AC, Freq) == 55 &&
              offsetof(TRecord_3AC, CRC16) == 57);
static_assert(sizeof(TRecord_1AC) == 33);
static_assert(offsetof(TRecord_1AC, U) == 3 && offsetof(TRecord_1AC, I) == 7 &&
              offsetof(TRecord_1AC, P) == 11 && offsetof(TRecord_1AC, Q) == 15 &&
              offsetof(TRecord_1AC, S) == 19 && offsetof(TRecord_1AC, PF) == 23 &&
              offsetof(TRecord_1AC, Freq) == 27 && offsetof(TRecord_1AC, CRC16) == 31);
static_assert(sizeof(TRecord_UDC) == 9);
static_assert(offsetof(TRecord_UDC, singleU) == 3 && offsetof(TRecord_UDC, CRC16) == 7);
static_assert(sizeof(TRecord_3AC_PTCT) == 9);
static_assert(offsetof(TRecord_3AC_PTCT, PT) == 3 && offsetof(TRecord_3AC_PTCT, CT) == 5 &&
              offsetof(TRecord_3AC_PTCT, CRC16) == 7);
static_assert(sizeof(TRecord_1AC_PTCT) == 13);
static_assert(offsetof(TRecord_1AC_PTCT, PT) == 3 && offsetof(TRecord_1AC_PTCT, CT) == 7 &&
              offsetof(TRecord_1AC_PTCT, CRC16) == 11);
static_assert(sizeof(float) == 4);

// Kinds of request, one byte, ordinals 0 to 10.
enum TCommandType : uint8_t {
  ctU3AC_PTCT = 0,
  ctI3AC_PTCT = 1,
  ct1AC_PTCT = 2,
  ctU3AC = 3,
  ctI3AC = 4,
  ct1AC = 5,
  ctU3AC_U = 6,
  ctI3AC_I = 7,
  ct1AC_UI = 8,
  ctUDC = 9,
  ctTest = 10,
};
static_assert(sizeof(TCommandType) == 1);

// The six transactions of the system.
enum class Transaction : uint8_t { U3ACRatios, I3ACRatios, U3AC, I3AC, OneAC, UDC };

struct TransactionDef {
  Transaction id;
  std::string_view operation;  // the method that runs it
  uint8_t slave;
  uint8_t function;
  uint16_t start;
  uint16_t count;
  std::size_t replyBytes;  // 5 + 2 * count, the size of the record read into
  int waitSerialMs;        // wait between request and read, RM4620
  int waitMonitoredMs;     // wait between request and read, RM4620U
  TCommandType kindSerial;
  TCommandType kindMonitored;
};

const TransactionDef& DefinitionOf(Transaction t);
const std::array<TransactionDef, 6>& AllTransactions();

// What a reply read into a record amounts to. Only Accepted may be converted and shown.
enum class ReplyVerdict : uint8_t {
  Accepted,
  Short,           // fewer bytes than the record holds (a silent or late instrument)
  Exception,       // a Modbus exception reply (function code with bit 7 set)
  WrongAddress,    // not from the addressed slave
  WrongFunction,   // another function code than the one requested
  WrongByteCount,  // byte count not twice the register count
  BadCrc,          // CRC-16 does not match the bytes before it
};

std::string_view VerdictName(ReplyVerdict v);

// Judges the first `received` bytes of `bytes` as the reply to `txn`'s request.
ReplyVerdict ValidateReply(const TransactionDef& txn, const uint8_t* bytes, std::size_t received);

// In-place conversion of a freshly accepted reply to host byte order. The
// swaps are their own inverse: run exactly once per reply.
void ConvertToHost(TRecord_3AC& r);
void ConvertToHost(TRecord_1AC& r);
void ConvertToHost(TRecord_UDC& r);

// Ratio words carried by a ratio reply; the record itself keeps wire order.
struct RatioWords {
  uint16_t PT;
  uint16_t CT;
};
RatioWords RatiosOf(const TRecord_3AC_PTCT& r);
