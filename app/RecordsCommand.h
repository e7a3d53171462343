// --records and --report: the records' database read without a window, a
// port or a display, for scripts at the plant.
#pragma once

struct ProgramOptions;

// Whether the options ask for one of these commands.
bool IsRecordsCommand(const ProgramOptions& options);

// Runs it and returns the exit code: 0 done, 1 the database or the file
// failed, 2 an unknown report number. Makes its own application object
// (one without a display), so it runs before any other exists.
int RunRecordsCommand(int argc, char** argv, const ProgramOptions& options);
