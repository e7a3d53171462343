// Where the telemetry reports its connection state and dropped messages. The
// program routes it to a logging category; tests collect the lines.
#pragma once

#include <functional>
#include <string>

enum class TelemetryLevel { Info, Warning };
using TelemetryLog = std::function<void(TelemetryLevel level, const std::string& text)>;
