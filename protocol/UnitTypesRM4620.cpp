/*
 * Holds the table of the six transactions and turns a raw reply into usable numbers. ValidateReply
 * judges the received bytes against a table row's slave, function, register count and length. An
 * accepted reply may then go to ConvertToHost, which swaps the record in place, or to RatiosOf,
 * which returns swapped copies. The swaps are unconditional, so they give host order only on a
 * little-endian machine.
 */
#include "protocol/UnitTypesRM4620.h"

#include <cstring>

#include "protocol/Timing.h"
#include "protocol/UnitUtils.h"

namespace {

// Address, function, byte count and the two CRC bytes make the 5; each register adds two, so 27
// registers give 59.
constexpr std::size_t ReplyLength(uint16_t count) {
  return 5U + 2U * count;
}

// Rows stand in the order of the Transaction enumerators, because DefinitionOf uses the enumerator
// as the index. The size checks below would not notice U3AC and I3AC, or the two ratio rows,
// changing places.
constexpr std::array<TransactionDef, 6> kTransactions{{
    {Transaction::U3ACRatios, "ReadU3ACRatios", 1, 4, 2, 2, ReplyLength(2),
     Timing::kWaitBeforeReadRatios, Timing::kWaitBeforeReadRatiosSingle, ctU3AC_PTCT, ctU3AC_PTCT},
    {Transaction::I3ACRatios, "ReadI3ACRatios", 2, 4, 2, 2, ReplyLength(2),
     Timing::kWaitBeforeReadRatios, Timing::kWaitBeforeReadRatios, ctI3AC_PTCT, ctI3AC_PTCT},
    {Transaction::U3AC, "ReadU3AC", 1, 4, 20, 27, ReplyLength(27), Timing::kWaitBeforeReadU3AC,
     Timing::kWaitBeforeReadU3AC, ctTest, ctU3AC},
    {Transaction::I3AC, "ReadI3AC", 2, 4, 20, 27, ReplyLength(27), Timing::kWaitBeforeReadI3AC,
     Timing::kWaitBeforeReadI3AC, ctTest, ctI3AC},
    {Transaction::OneAC, "Read1AC", 3, 3, 0, 14, ReplyLength(14), Timing::kWaitBeforeRead1AC,
     Timing::kWaitBeforeRead1AC, ctTest, ct1AC},
    {Transaction::UDC, "ReadUDC", 4, 3, 6, 2, ReplyLength(2), Timing::kWaitBeforeReadUDC,
     Timing::kWaitBeforeReadUDC, ctTest, ctUDC},
}};

static_assert(kTransactions[0].replyBytes == sizeof(TRecord_3AC_PTCT));
static_assert(kTransactions[1].replyBytes == sizeof(TRecord_3AC_PTCT));
static_assert(kTransactions[2].replyBytes == sizeof(TRecord_3AC));
static_assert(kTransactions[3].replyBytes == sizeof(TRecord_3AC));
static_assert(kTransactions[4].replyBytes == sizeof(TRecord_1AC));
static_assert(kTransactions[5].replyBytes == sizeof(TRecord_UDC));

}  // namespace

const std::array<TransactionDef, 6>& AllTransactions() {
  return kTransactions;
}

const TransactionDef& DefinitionOf(Transaction t) {
  return kTransactions[static_cast<std::size_t>(t)];
}

std::string_view VerdictName(ReplyVerdict v) {
  switch (v) {
    case ReplyVerdict::Accepted:
      return "accepted";
    case ReplyVerdict::Short:
      return "short";
    case ReplyVerdict::Exception:
      return "exception";
    case ReplyVerdict::WrongAddress:
      return "wrong address";
    case ReplyVerdict::WrongFunction:
      return "wrong function";
    case ReplyVerdict::WrongByteCount:
      return "wrong byte count";
    case ReplyVerdict::BadCrc:
      return "bad CRC";
  }
  return "unknown";
}

ReplyVerdict ValidateReply(const TransactionDef& txn, const uint8_t* bytes, std::size_t received) {
  // An exception reply is shorter than any reply in the table, so it is tested before the length;
  // otherwise it would be reported as Short. Function 4 comes back as 0x84.
  if (received >= 2 && bytes[0] == txn.slave && bytes[1] == (txn.function | 0x80))
    return ReplyVerdict::Exception;
  if (received < txn.replyBytes) return ReplyVerdict::Short;
  if (bytes[0] != txn.slave) return ReplyVerdict::WrongAddress;
  if (bytes[1] != txn.function) return ReplyVerdict::WrongFunction;
  if (bytes[2] != 2 * txn.count) return ReplyVerdict::WrongByteCount;
  // Index of the last byte the CRC covers: 6 in a 9-byte reply, whose CRC sits at 7 and 8, low
  // byte first. Bytes past replyBytes are not looked at.
  const int last = static_cast<int>(txn.replyBytes) - 3;
  const uint16_t crc = CalcCRC16(bytes, 0, last);
  const uint16_t wireCrc = static_cast<uint16_t>(bytes[last + 1] | (bytes[last + 2] << 8));
  if (crc != wireCrc) return ReplyVerdict::BadCrc;
  return ReplyVerdict::Accepted;
}

// Fields of a packed record cannot be bound to references, so each is
// swapped by value, in offset order.
void ConvertToHost(TRecord_3AC& r) {
  r.Ua = Swap16(r.Ua);
  r.Ub = Swap16(r.Ub);
  r.Uc = Swap16(r.Uc);
  r.UAB = Swap16(r.UAB);
  r.UCA = Swap16(r.UCA);
  r.UBC = Swap16(r.UBC);
  r.Ia = Swap16(r.Ia);
  r.Ib = Swap16(r.Ib);
  r.Ic = Swap16(r.Ic);
  // Pt, like Qt, St and PFt further on, is not swapped and keeps wire order.
  r.Pa = Swap16(r.Pa);
  r.Pb = Swap16(r.Pb);
  r.Pc = Swap16(r.Pc);
  r.Qa = Swap16(r.Qa);
  r.Qb = Swap16(r.Qb);
  r.Qc = Swap16(r.Qc);
  r.Sa = Swap16(r.Sa);
  r.Sb = Swap16(r.Sb);
  r.Sc = Swap16(r.Sc);
  r.PFa = Swap16(r.PFa);
  r.PFb = Swap16(r.PFb);
  r.PFc = Swap16(r.PFc);
  r.Freq = Swap16(r.Freq);
}

void ConvertToHost(TRecord_1AC& r) {
  r.U = Swap32(r.U);
  r.I = Swap32(r.I);
  r.P = Swap32(r.P);
  r.Q = Swap32(r.Q);
  r.S = Swap32(r.S);
  r.PF = Swap32(r.PF);
  r.Freq = Swap32(r.Freq);
}

void ConvertToHost(TRecord_UDC& r) {
  uint8_t wire[4];
  // Until converted, singleU holds wire bytes and not a meaningful float, so they are copied out
  // as bytes.
  std::memcpy(wire, reinterpret_cast<const uint8_t*>(&r) + offsetof(TRecord_UDC, singleU), 4);
  r.singleU = BigEndianToSingle(wire);
}

RatioWords RatiosOf(const TRecord_3AC_PTCT& r) {
  return {Swap16(r.PT), Swap16(r.CT)};
}
