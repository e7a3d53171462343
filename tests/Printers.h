// How parameterised tests print their parameters: by name, not as raw bytes.
#pragma once

#include <ostream>

#include "acquisition/Acquisition.h"
#include "protocol/UnitTypesRM4620.h"

inline void PrintTo(BuildKind kind, std::ostream* os) {
  *os << TraitsFor(kind).programName;
}

inline void PrintTo(Transaction t, std::ostream* os) {
  *os << DefinitionOf(t).operation;
}
