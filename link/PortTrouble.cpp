#include "link/PortTrouble.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/types.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <cerrno>
#include <csignal>

#include "link/HeldLockFile.h"

namespace {

bool IsAlive(qint64 pid) {
  return pid > 0 && (::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM);
}

QString ProgramOf(qint64 pid) {
  QFile comm(QStringLiteral("/proc/%1/comm").arg(pid));
  if (!comm.open(QIODevice::ReadOnly)) return {};
  return QString::fromLocal8Bit(comm.readLine().trimmed());
}

// A lock file holds its owner's pid on the first line and, when Qt wrote
// it, the program's name on the second.
std::optional<PortHolder> HolderInLockFile(const QString& device) {
  for (const QString& path : LockFileCandidates(device)) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) continue;
    const qint64 pid = file.readLine().trimmed().toLongLong();
    if (pid == ::getpid() || !IsAlive(pid)) continue;
    QString program = ProgramOf(pid);
    if (program.isEmpty()) program = QString::fromLocal8Bit(file.readLine().trimmed());
    return PortHolder{pid, program};
  }
  return std::nullopt;
}

// A holder that keeps no lock file but locks the device itself (as both
// builds do, and flock(1)): the system's table of locks names it, by the
// device's file system and inode.
std::optional<PortHolder> HolderOfAdvisoryLock(const QString& device) {
  struct stat info {};
  if (::stat(QFile::encodeName(device).constData(), &info) != 0) return std::nullopt;
  const QByteArray node = QByteArray::number(major(info.st_dev), 16).rightJustified(2, '0') + ':' +
                          QByteArray::number(minor(info.st_dev), 16).rightJustified(2, '0') + ':' +
                          QByteArray::number(static_cast<qulonglong>(info.st_ino));
  QFile locks(QStringLiteral("/proc/locks"));
  if (!locks.open(QIODevice::ReadOnly)) return std::nullopt;
  // "1: FLOCK  ADVISORY  WRITE 4711 00:19:3 0 EOF"
  for (const QByteArray& line : locks.readAll().split('\n')) {
    const QList<QByteArray> fields = line.simplified().split(' ');
    if (fields.size() < 6 || fields[1] == "->" || fields[5] != node) continue;
    const qint64 pid = fields[4].toLongLong();
    if (pid != ::getpid() && IsAlive(pid)) return PortHolder{pid, ProgramOf(pid)};
  }
  return std::nullopt;
}

// A holder that keeps no lock of any kind (a terminal program, a script)
// still has the device among its open descriptors; only those we may look
// into count. The far end of a pseudo-terminal may hold it too.
std::optional<PortHolder> HolderWithDescriptor(const QString& device) {
  const QDir proc(QStringLiteral("/proc"));
  for (const QString& entry : proc.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
    bool isPid = false;
    const qint64 pid = entry.toLongLong(&isPid);
    if (!isPid || pid == ::getpid()) continue;
    const QDir fds(QStringLiteral("/proc/%1/fd").arg(pid));
    for (const QFileInfo& fd :
         fds.entryInfoList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)) {
      if (fd.symLinkTarget() == device) return PortHolder{pid, ProgramOf(pid)};
    }
  }
  return std::nullopt;
}

std::string Utf8(const QString& text) {
  return text.toUtf8().toStdString();
}

std::string HolderWords(const std::optional<PortHolder>& holder) {
  if (!holder) return "另一个程序";
  const std::string pid = "进程号 " + std::to_string(holder->pid);
  if (holder->program.isEmpty()) return "另一个程序（" + pid + "）";
  return "程序 " + Utf8(holder->program) + "（" + pid + "）";
}

}  // namespace

std::optional<PortTrouble> PortTroubleOf(int systemCode) {
  switch (systemCode) {
    case ENOENT:
    case ENODEV:
    case ENXIO:
      return PortTrouble::NoDevice;
    case EBUSY:
    case EWOULDBLOCK:
      return PortTrouble::InUse;
    case EACCES:
    case EPERM:
      return PortTrouble::NoPermission;
    case EIO:
      return PortTrouble::Gone;
    default:
      return std::nullopt;
  }
}

QString DeviceOf(const QString& path) {
  const QString device = QFileInfo(path).canonicalFilePath();
  return device.isEmpty() ? path : device;
}

std::optional<PortHolder> FindPortHolder(const QString& path) {
  const QString device = DeviceOf(path);
  if (auto holder = HolderInLockFile(device)) return holder;
  if (auto holder = HolderOfAdvisoryLock(device)) return holder;
  return HolderWithDescriptor(device);
}

std::string PortTroubleLine(PortTrouble trouble, const QString& path) {
  const std::string device = Utf8(path);
  switch (trouble) {
    case PortTrouble::NoDevice:
      return "没有设备 " + device + "：请检查串口转换器是否插好、端口名是否写对。";
    case PortTrouble::InUse:
      return "端口 " + device + " 正被" + HolderWords(FindPortHolder(path)) +
             "占用：请先关闭那个程序，或选用另一个端口。";
    case PortTrouble::NoPermission:
      return "没有使用端口 " + device +
             " 的权限：请把当前用户加入 dialout 组（sudo adduser 用户名 "
             "dialout），重新登录后再试。";
    case PortTrouble::Gone:
      return "设备 " + device + " 已掉线：请检查连线和串口转换器，接好后按 连接 重新打开。";
  }
  return {};
}
