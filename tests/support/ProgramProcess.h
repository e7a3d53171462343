// The programs under test started as their user starts them: on the
// offscreen platform, with a decimal point and the system's messages in
// English whatever the machine's locale.
#pragma once

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

// The environment a program under test runs in; a test adds to it.
inline QProcessEnvironment ProgramEnvironment() {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("QT_QPA_PLATFORM", "offscreen");
  env.insert("LC_ALL", "C.UTF-8");
  return env;
}

// Starts `program` with `args`; true once it runs.
inline bool StartProgram(QProcess& process, const QString& program, const QStringList& args,
                         const QProcessEnvironment& env = ProgramEnvironment()) {
  process.setProcessEnvironment(env);
  process.start(program, args);
  return process.waitForStarted(10000);
}
