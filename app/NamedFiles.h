// The files named on the command line, checked before the window system
// starts: a file the program could not use is a start error that needs no
// display, like a bad option.
#pragma once

#include <QString>

struct ProgramOptions;

// The first file of `options` that cannot be used as the option needs it,
// as one line of text with its end; empty when all can.
QString CheckNamedFiles(const ProgramOptions& options);
