/*
 * Polls the simulator through libmodbus and measures what that costs the calling thread.
 * RunModbusAnchor opens the port, then sends the four requests of each cycle through Transact,
 * with all sleeps on one MeteredClock so that their processor time can be reported apart. A failed
 * exchange is left out of the accepted count but does not stop the run.
 */
#include "bench/cycle/ModbusAnchor.h"

#include <modbus.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdint>
#include <vector>

#include "bench/common/Figures.h"
#include "bench/common/MeteredClock.h"
#include "protocol/Timing.h"
#include "protocol/UnitTypesRM4620.h"

namespace {

constexpr Transaction kCycle[] = {Transaction::U3AC, Transaction::I3AC, Transaction::OneAC,
                                  Transaction::UDC};

// Request, the fixed wait, then the reply: libmodbus adds the CRC, reads the
// reply with its own deadline and checks address, function, length and CRC.
bool Transact(modbus_t* ctx, Clock& clock, const TransactionDef& txn) {
  // Start and count go high byte first: a start of 0x0102 is sent as 0x01, 0x02.
  const uint8_t request[] = {txn.slave,
                             txn.function,
                             static_cast<uint8_t>(txn.start >> 8),
                             static_cast<uint8_t>(txn.start & 0xFF),
                             static_cast<uint8_t>(txn.count >> 8),
                             static_cast<uint8_t>(txn.count & 0xFF)};
  // libmodbus drops replies from any slave but the one it addresses.
  modbus_set_slave(ctx, txn.slave);
  // Drops bytes left from an earlier exchange, which would otherwise be read as the start of this
  // reply.
  modbus_flush(ctx);
  if (modbus_send_raw_request(ctx, request, sizeof request) < 0) return false;
  clock.Sleep(std::chrono::milliseconds(txn.waitSerialMs));
  uint8_t reply[MODBUS_RTU_MAX_ADU_LENGTH];
  return modbus_receive_confirmation(ctx, reply) == static_cast<int>(txn.replyBytes);
}

}  // namespace

AnchorFigures RunModbusAnchor(const std::string& pty, int cycles) {
  AnchorFigures figures;
  modbus_t* ctx = modbus_new_rtu(pty.c_str(), 9600, 'N', 8, 1);
  if (ctx == nullptr) return figures;
  modbus_set_response_timeout(ctx, 1, 0);
  if (modbus_connect(ctx) != 0) {
    modbus_free(ctx);
    return figures;
  }
  MeteredClock clock;
  // Read after connecting, so opening the port is not counted. `cycles` must be above zero, as the
  // totals are divided by it.
  const figures::Usage before = figures::Usage::Of(RUSAGE_THREAD);
  const double wallBefore = figures::WallMillis();
  std::vector<double> lengths;
  for (int i = 0; i < cycles; ++i) {
    const double start = figures::WallMillis();
    bool first = true;
    for (Transaction t : kCycle) {
      // Four requests have three pauses between them; none follows the last.
      if (!first) clock.Sleep(std::chrono::milliseconds(Timing::kBetweenInstruments));
      first = false;
      if (Transact(ctx, clock, DefinitionOf(t))) ++figures.accepted;
    }
    lengths.push_back(figures::WallMillis() - start);
  }
  figures.medianCycle = figures::Median(lengths);
  figures.perCycle = figures::Usage::Of(RUSAGE_THREAD).PerCycleSince(before, cycles);
  figures.wallPerCycle = (figures::WallMillis() - wallBefore) / cycles;
  figures.inSleepsPerCycle = clock.inSleeps / cycles;
  // Tells that the cycles ran, even if no reply was accepted.
  figures.ok = true;
  modbus_close(ctx);
  modbus_free(ctx);
  return figures;
}
