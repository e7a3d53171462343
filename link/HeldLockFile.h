// The lock file that Qt Serial Port keeps for an open port (in /run/lock).
// A program that has to end at once (a second termination signal) cannot
// close its port in order; it removes the file itself, so that the next
// start finds the port free.
#pragma once

class QSerialPort;

// After `port` opened: remembers its lock file when it is this process's.
void NoteHeldLockFile(const QSerialPort& port);
// Before `port` closes: forgets its lock file.
void ForgetHeldLockFile(const QSerialPort& port);
// Removes the remembered lock file. Safe in a signal handler.
void RemoveHeldLockFile();
