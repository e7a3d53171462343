// The programs under test started as their user starts them: on the
// offscreen platform, with a decimal point and the system's messages in
// English whatever the machine's locale.
#pragma once

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include "tests/support/ScratchDirectory.h"

// The environment a program under test runs in; a test adds to it.
// The programs keep their records database under the user's data directory:
// each test process gives the programs it starts a data directory of its own,
// so that tests running at once never share, lock or fill the user's.
inline QProcessEnvironment ProgramEnvironment() {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("QT_QPA_PLATFORM", "offscreen");
  env.insert("LC_ALL", "C.UTF-8");
  env.insert("XDG_DATA_HOME", ScratchDirectory("rm4620-test-data-"));
  return env;
}

// Starts `program` with `args`; true once it runs.
inline bool StartProgram(QProcess& process, const QString& program, const QStringList& args,
                         const QProcessEnvironment& env = ProgramEnvironment()) {
  process.setProcessEnvironment(env);
  process.start(program, args);
  return process.waitForStarted(10000);
}
