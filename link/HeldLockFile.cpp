#include "link/HeldLockFile.h"

#include <unistd.h>

#include <QFile>
#include <QSerialPort>
#include <QString>
#include <atomic>
#include <cstring>

namespace {

// Written only outside signal handlers; the handler reads the path only
// while the flag is set.
char gPath[4096];
std::atomic<bool> gHeld{false};
static_assert(std::atomic<bool>::is_always_lock_free);

// Where Qt Serial Port looks for lock files, in its order; on Debian
// /var/lock is /run/lock.
constexpr const char* kLockDirectories[] = {"/var/lock",       "/etc/locks", "/var/spool/locks",
                                            "/var/spool/uucp", "/tmp",       "/run/lock"};

// "LCK.." and the port's name with every '/' as '_'.
QString LockFileName(QString portName) {
  portName.replace(QLatin1Char('/'), QLatin1Char('_'));
  return QStringLiteral("LCK..") + portName;
}

QString LockFileName(const QSerialPort& port) {
  return LockFileName(port.portName());
}

// The lock file holds the process id of its owner on its first line.
bool IsOurs(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return false;
  return file.readLine().trimmed() == QByteArray::number(static_cast<qint64>(::getpid()));
}

QByteArray HeldLockFileOf(const QSerialPort& port) {
  const QString name = LockFileName(port);
  for (const char* directory : kLockDirectories) {
    const QString path = QString::fromLatin1(directory) + QLatin1Char('/') + name;
    if (IsOurs(path)) return QFile::encodeName(path);
  }
  return {};
}

}  // namespace

QStringList LockFileCandidates(const QString& systemLocation) {
  const QString devices = QStringLiteral("/dev/");
  const QString name = LockFileName(
      systemLocation.startsWith(devices) ? systemLocation.mid(devices.size()) : systemLocation);
  QStringList paths;
  for (const char* directory : kLockDirectories)
    paths << QString::fromLatin1(directory) + QLatin1Char('/') + name;
  return paths;
}

void NoteHeldLockFile(const QSerialPort& port) {
  const QByteArray path = HeldLockFileOf(port);
  gHeld = false;
  if (path.isEmpty() || static_cast<std::size_t>(path.size()) >= sizeof gPath) return;
  std::memcpy(gPath, path.constData(), static_cast<std::size_t>(path.size()) + 1);
  gHeld = true;
}

void ForgetHeldLockFile(const QSerialPort& port) {
  if (!gHeld) return;
  const QByteArray name = '/' + QFile::encodeName(LockFileName(port));
  if (QByteArray(gPath).endsWith(name)) gHeld = false;
}

void RemoveHeldLockFile() {
  if (gHeld) ::unlink(gPath);
}
