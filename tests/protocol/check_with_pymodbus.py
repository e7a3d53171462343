"""Cross-checks our request frames and reply validation against pymodbus.

pymodbus decodes each request frame we build (its RTU framer checks the CRC
and the decoder the fields), then frames a reply to it that our validation
must accept, and a few damaged replies that it must reject.

Usage: check_with_pymodbus.py PATH_TO_ModbusPeerProbe
"""

import subprocess
import sys

from pymodbus.factory import ServerDecoder
from pymodbus.framer.rtu_framer import ModbusRtuFramer
from pymodbus.register_read_message import (
    ReadHoldingRegistersResponse,
    ReadInputRegistersResponse,
)
from pymodbus.utilities import computeCRC

EXPECTED = {  # operation: slave, function, start, count
    "ReadU3ACRatios": (1, 4, 2, 2),
    "ReadI3ACRatios": (2, 4, 2, 2),
    "ReadU3AC": (1, 4, 20, 27),
    "ReadI3AC": (2, 4, 20, 27),
    "Read1AC": (3, 3, 0, 14),
    "ReadUDC": (4, 3, 6, 2),
}
RESPONSES = {3: ReadHoldingRegistersResponse, 4: ReadInputRegistersResponse}

failures = []


def check(condition, message):
    if not condition:
        failures.append(message)


def decode_request(frame):
    decoded = []
    framer = ModbusRtuFramer(ServerDecoder())
    framer.processIncomingPacket(frame, decoded.append, unit=[1, 2, 3, 4], single=False)
    return decoded


def verdict(probe, operation, reply):
    result = subprocess.run(
        [probe, "validate", operation, reply.hex()], capture_output=True, text=True, check=True
    )
    return result.stdout.strip()


def reseal(body):
    crc = computeCRC(body)
    return body + bytes([crc >> 8, crc & 0xFF])


def check_request(operation, fields, frame):
    check(EXPECTED.get(operation) == fields, f"{operation}: fields {fields}")
    decoded = decode_request(frame)
    if len(decoded) != 1:
        failures.append(f"{operation}: pymodbus did not decode {frame.hex()}")
        return None
    request = decoded[0]
    got = (request.unit_id, request.function_code, request.address, request.count)
    check(got == fields, f"{operation}: pymodbus read {got} from {frame.hex()}")
    damaged = frame[:-1] + bytes([frame[-1] ^ 0x01])
    check(not decode_request(damaged), f"{operation}: pymodbus accepted a damaged CRC")
    return request


def check_replies(probe, operation, slave, function, count):
    values = [(0x0101 * i + 7) & 0xFFFF for i in range(count)]
    reply = ModbusRtuFramer(None).buildPacket(RESPONSES[function](values, unit=slave))
    check(len(reply) == 5 + 2 * count, f"{operation}: reply length {len(reply)}")
    cases = [
        ("pymodbus reply", reply, "accepted"),
        ("short", reply[:-1], "short"),
        ("bad CRC", reply[:-2] + bytes([reply[-2] ^ 0xFF, reply[-1]]), "bad CRC"),
        ("other slave", reseal(bytes([slave % 4 + 1]) + reply[1:-2]), "wrong address"),
        ("exception", reseal(bytes([slave, function | 0x80, 2])), "exception"),
    ]
    for name, frame, expected in cases:
        got = verdict(probe, operation, frame)
        check(got == expected, f"{operation}, {name} {frame.hex()}: got {got!r}, want {expected!r}")


def main():
    probe = sys.argv[1]
    lines = subprocess.run(
        [probe, "requests"], capture_output=True, text=True, check=True
    ).stdout.splitlines()
    check(len(lines) == len(EXPECTED), f"{len(lines)} transactions printed")
    for line in lines:
        operation, slave, function, start, count, hex_frame = line.split()
        fields = (int(slave), int(function), int(start), int(count))
        frame = bytes.fromhex(hex_frame)
        check(len(frame) == 8, f"{operation}: frame of {len(frame)} bytes")
        if check_request(operation, fields, frame) is not None:
            check_replies(probe, operation, fields[0], fields[1], fields[3])
    for failure in failures:
        print("FAIL:", failure)
    print(f"{len(lines)} transactions checked, {len(failures)} failures")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
