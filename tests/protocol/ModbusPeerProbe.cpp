// Lets an independent Modbus implementation check our side of the wire.
//   ModbusPeerProbe requests                 one line per transaction:
//                                            operation slave function start count frame-hex
//   ModbusPeerProbe validate OPERATION HEX   the verdict on a reply, e.g. "accepted"
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "protocol/UnitTypesRM4620.h"
#include "protocol/UnitUtils.h"

namespace {

int PrintRequests() {
  for (const TransactionDef& txn : AllTransactions()) {
    const RequestFrame frame = BuildRequest(txn.slave, txn.function, txn.start, txn.count);
    std::printf("%.*s %u %u %u %u ", static_cast<int>(txn.operation.size()), txn.operation.data(),
                txn.slave, txn.function, txn.start, txn.count);
    for (uint8_t b : frame) std::printf("%02x", b);
    std::printf("\n");
  }
  return 0;
}

const TransactionDef* FindTransaction(std::string_view operation) {
  for (const TransactionDef& txn : AllTransactions())
    if (txn.operation == operation) return &txn;
  return nullptr;
}

// The reply lands in a buffer the size of the record, as a port read would
// place it; missing bytes stay zero.
int Validate(std::string_view operation, const std::string& hex) {
  const TransactionDef* txn = FindTransaction(operation);
  if (txn == nullptr || hex.size() % 2 != 0 || hex.size() / 2 > txn->replyBytes) return 2;
  std::vector<uint8_t> record(txn->replyBytes, 0);
  for (std::size_t i = 0; i < hex.size() / 2; ++i)
    record[i] = static_cast<uint8_t>(std::stoul(hex.substr(2 * i, 2), nullptr, 16));
  const ReplyVerdict verdict = ValidateReply(*txn, record.data(), hex.size() / 2);
  const std::string_view name = VerdictName(verdict);
  std::printf("%.*s\n", static_cast<int>(name.size()), name.data());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string_view mode = argc > 1 ? argv[1] : "";
  if (mode == "requests" && argc == 2) return PrintRequests();
  if (mode == "validate" && argc == 4) return Validate(argv[2], argv[3]);
  std::fprintf(stderr, "usage: %s requests | validate OPERATION HEX\n", argv[0]);
  return 2;
}
