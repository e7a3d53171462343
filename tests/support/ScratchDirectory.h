// A directory of one test process's own under the system's temporary
// directory, for the files its tests and the programs they start write.
#pragma once

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QString>
#include <map>

// Made at first use; removed when the test process ends with every test
// passed, and kept for a look at what a failing test left.
inline QString ScratchDirectory(const QString& prefix) {
  struct Made {
    QString path;
    qint64 owner = 0;  // a forked child that ends normally leaves it alone
    ~Made() {
      if (owner == QCoreApplication::applicationPid() &&
          ::testing::UnitTest::GetInstance()->Passed())
        QDir(path).removeRecursively();
    }
  };
  static std::map<QString, Made> made;
  Made& dir = made[prefix];
  if (dir.path.isEmpty()) {
    dir.owner = QCoreApplication::applicationPid();
    dir.path = QDir::tempPath() + "/" + prefix + QString::number(dir.owner);
    QDir().mkpath(dir.path);
  }
  return dir.path;
}
