// A bare Modbus RTU master on libmodbus, the anchor of the program's
// processor time: the same four requests as a poll cycle, with RM4620's
// fixed waits, one cycle every period, on one terminal at 9600 8N1. It shows
// nothing and keeps nothing: what it costs is what the protocol itself costs
// on this machine.
//
//   bench_master PTY SECONDS [PERIOD_MS]
//
// Prints "accepted N of M" (replies libmodbus took as valid) at the end.
#include <modbus.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "protocol/Timing.h"
#include "protocol/UnitTypesRM4620.h"

namespace {

using Steady = std::chrono::steady_clock;

constexpr Transaction kCycle[] = {Transaction::U3AC, Transaction::I3AC, Transaction::OneAC,
                                  Transaction::UDC};

// Request, the fixed wait, then the reply: libmodbus adds the CRC, reads the
// reply with its own deadline and checks address, function, length and CRC.
bool Transact(modbus_t* ctx, const TransactionDef& txn) {
  const uint8_t request[] = {txn.slave,
                             txn.function,
                             static_cast<uint8_t>(txn.start >> 8),
                             static_cast<uint8_t>(txn.start & 0xFF),
                             static_cast<uint8_t>(txn.count >> 8),
                             static_cast<uint8_t>(txn.count & 0xFF)};
  // libmodbus drops replies from any slave but the one it addresses.
  modbus_set_slave(ctx, txn.slave);
  modbus_flush(ctx);
  if (modbus_send_raw_request(ctx, request, sizeof request) < 0) return false;
  std::this_thread::sleep_for(std::chrono::milliseconds(txn.waitSerialMs));
  uint8_t reply[MODBUS_RTU_MAX_ADU_LENGTH];
  return modbus_receive_confirmation(ctx, reply) == static_cast<int>(txn.replyBytes);
}

int Cycle(modbus_t* ctx) {
  int accepted = 0;
  bool first = true;
  for (Transaction t : kCycle) {
    if (!first) std::this_thread::sleep_for(std::chrono::milliseconds(Timing::kBetweenInstruments));
    first = false;
    if (Transact(ctx, DefinitionOf(t))) ++accepted;
  }
  return accepted;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: bench_master PTY SECONDS [PERIOD_MS]\n");
    return 2;
  }
  const auto span = std::chrono::seconds(std::atoi(argv[2]));
  const auto period =
      std::chrono::milliseconds(argc > 3 ? std::atoi(argv[3]) : Timing::kRefreshInterval);
  modbus_t* ctx = modbus_new_rtu(argv[1], 9600, 'N', 8, 1);
  if (ctx == nullptr) return 1;
  modbus_set_response_timeout(ctx, 1, 0);
  if (modbus_connect(ctx) != 0) {
    modbus_free(ctx);
    return 1;
  }
  // Like a repeating timer on a thread that the cycle blocks: the next cycle
  // starts a period after this one started, or at once when it ran longer.
  int accepted = 0;
  int sent = 0;
  const Steady::time_point end = Steady::now() + span;
  for (Steady::time_point next = Steady::now(); next < end; next += period) {
    std::this_thread::sleep_until(next);
    accepted += Cycle(ctx);
    sent += 4;
    if (Steady::now() > next + period) next = Steady::now() - period;
  }
  std::printf("accepted %d of %d\n", accepted, sent);
  modbus_close(ctx);
  modbus_free(ctx);
  return 0;
}
