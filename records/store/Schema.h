// The records' schema, version by version: the statements that bring a file
// from version N-1 to N. A file carries its version in PRAGMA user_version;
// a program migrates forward only and leaves a newer file untouched.
#pragma once

#include <QStringList>
#include <vector>

namespace records {

// Index N-1 brings a file to version N.
const std::vector<QStringList>& SchemaSteps();

}  // namespace records
