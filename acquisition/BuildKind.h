// Which of the two programs this is; everything else about a build follows
// from it (BuildTraits, the binding).
#pragma once

#include <cstdint>

enum class BuildKind : uint8_t { Serial, Monitored };  // RM4620, RM4620U
