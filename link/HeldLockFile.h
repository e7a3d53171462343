// The lock file that Qt Serial Port keeps for an open port (in /run/lock).
// A program that has to end at once (a second termination signal) cannot
// close its port in order; it removes the file itself, so that the next
// start finds the port free.
#pragma once

#include <QStringList>

class QSerialPort;

// The lock files Qt Serial Port may keep for the device at `systemLocation`,
// in the order it looks for them: "LCK.." and the name without "/dev/", each
// '/' as '_'. A device opened by its own path is locked under one name,
// whatever link led to it.
QStringList LockFileCandidates(const QString& systemLocation);

// After `port` opened: remembers its lock file when it is this process's.
void NoteHeldLockFile(const QSerialPort& port);
// Before `port` closes: forgets its lock file.
void ForgetHeldLockFile(const QSerialPort& port);
// Removes the remembered lock file. Safe in a signal handler.
void RemoveHeldLockFile();
