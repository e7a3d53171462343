"""The bench's four instruments as a Modbus RTU server on a serial line.

Usage: modbus_instruments.py PORT
Serves slaves 1 and 2 (input registers 2-3: PT, CT ratios; 20-46: readings),
slave 3 (holding registers 0-13: seven 32-bit readings) and slave 4 (holding
registers 6-7: a 32-bit float). Prints "ready" once the port is open.
"""
import asyncio
import struct
import sys

from pymodbus.datastore import (ModbusSequentialDataBlock, ModbusServerContext,
                                ModbusSlaveContext)
from pymodbus.server import StartAsyncSerialServer
from pymodbus.transaction import ModbusRtuFramer

BASE = 1000


def three_phase(pt, ct):
    words = [0] * 47
    words[2], words[3] = pt, ct
    for i in range(27):
        words[20 + i] = BASE + i
    return ModbusSlaveContext(ir=ModbusSequentialDataBlock(0, words), zero_mode=True)


def single_phase():
    words = []
    for i in range(7):
        value = BASE + i
        words += [value >> 16, value & 0xFFFF]
    return ModbusSlaveContext(hr=ModbusSequentialDataBlock(0, words), zero_mode=True)


def direct_current():
    high, low = struct.unpack(">HH", struct.pack(">f", BASE + 0.5))
    return ModbusSlaveContext(hr=ModbusSequentialDataBlock(0, [0] * 6 + [high, low]),
                              zero_mode=True)


async def main(port):
    slaves = {1: three_phase(100, 50), 2: three_phase(10, 200), 3: single_phase(),
              4: direct_current()}
    server = await StartAsyncSerialServer(
        context=ModbusServerContext(slaves=slaves, single=False),
        framer=ModbusRtuFramer, port=port, baudrate=9600, defer_start=True)
    await server.start()
    print("ready", flush=True)
    await server.serve_forever()


if __name__ == "__main__":
    asyncio.run(main(sys.argv[1]))
