// The window's test records, set up at start: the records' database from
// the command line or the user's data directory, the open record and the
// operator's actions (F9, Ctrl+R, the context menu).
#pragma once

#include <memory>

#include "acquisition/BuildKind.h"
#include "window/records/RecordSession.h"

struct ProgramOptions;
class TFormMain;

// Never fails: a database that cannot be opened is said in the operator log
// and on standard error, and the bench runs on without records.
std::unique_ptr<RecordSession> StartRecords(const ProgramOptions& options, BuildKind kind,
                                            TFormMain& form);
