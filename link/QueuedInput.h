// How many received bytes a serial port holds right now: those Qt has already
// taken in plus those still in the driver's input queue.
#pragma once

#include <QSerialPort>
#include <cstddef>

std::size_t QueuedInputOf(const QSerialPort& port);
