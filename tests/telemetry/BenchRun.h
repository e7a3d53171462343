// The real program on the bench simulator, recording its poll cycles,
// for the tests against a real broker.
#pragma once

#include <signal.h>

#include <QDateTime>
#include <QFile>
#include <QProcess>
#include <QThread>
#include <chrono>
#include <map>
#include <vector>

#include "tests/support/ProgramProcess.h"
#include "tests/tools/SimHarness.h"

// A program on the simulator with --connect --auto-refresh --record --trace
// and `args`.
class BenchRun {
 public:
  // `program`: RM4620U unless given. It keeps refreshing through a reply that
  // comes late on a loaded machine, where RM4620 stops at its first failed
  // transaction and a test would find no more readings to publish.
  explicit BenchRun(const QString& dir, QString program = RM4620U_PATH)
      : programPath_(std::move(program)),
        record_(dir + "/readings.csv"),
        trace_(dir + "/trace.txt") {}
  ~BenchRun() {
    if (program_.state() != QProcess::NotRunning) {
      program_.kill();
      program_.waitForFinished(5000);
    }
  }

  bool Start(const QStringList& args, const QStringList& simArgs = {}) {
    if (!sim_.Start(simArgs)) return false;
    return StartProgram(program_, programPath_,
                        QStringList{"--port", QString::fromStdString(sim_.PtyPath()), "--connect",
                                    "--auto-refresh", "--record", record_, "--trace", trace_} +
                            args);
  }

  // The recorded poll cycles: label -> caption, one map per row.
  std::vector<std::map<QString, QString>> Rows() const {
    QFile file(record_);
    if (!file.open(QIODevice::ReadOnly)) return {};
    const QStringList lines = QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts);
    std::vector<std::map<QString, QString>> rows;
    if (lines.isEmpty()) return rows;
    const QStringList header = lines[0].split(',');
    for (qsizetype i = 1; i < lines.size(); ++i) {
      const QStringList cells = lines[i].split(',');
      if (cells.size() != header.size()) continue;  // a row being written
      std::map<QString, QString> row;
      for (qsizetype c = 1; c < cells.size(); ++c) row[header[c]] = cells[c];
      rows.push_back(std::move(row));
    }
    return rows;
  }

  // When each request went out on the line, from the trace, oldest first.
  std::vector<QDateTime> RequestTimes() const {
    QFile file(trace_);
    if (!file.open(QIODevice::ReadOnly)) return {};
    std::vector<QDateTime> times;
    // "2026-12-15 11:20:13.075+08:00 TX slave 3 ...": ISO 8601 with a space.
    for (QString line : QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts)) {
      if (line.mid(30, 3) != "TX ") continue;
      line[10] = 'T';
      times.push_back(QDateTime::fromString(line.left(29), Qt::ISODateWithMs));
    }
    return times;
  }

  bool WaitForRows(std::size_t count, std::chrono::milliseconds within) {
    const auto end = std::chrono::steady_clock::now() + within;
    while (Rows().size() < count) {
      if (std::chrono::steady_clock::now() >= end || program_.state() == QProcess::NotRunning)
        return false;
      QThread::msleep(100);
    }
    return true;
  }

  void Kill() {
    ::kill(static_cast<pid_t>(program_.processId()), SIGKILL);
    program_.waitForFinished(5000);
  }

  // Polls standard error until it holds `text` `times` times, or the time is up.
  bool WaitForStderr(const QString& text, std::chrono::milliseconds within, int times = 1) {
    const auto end = std::chrono::steady_clock::now() + within;
    while (Stderr().count(text) < times) {
      if (std::chrono::steady_clock::now() >= end || !Running()) return false;
      QThread::msleep(50);
    }
    return true;
  }

  QString Stderr() {
    // Without an event loop QProcess collects output only inside its waits.
    program_.setReadChannel(QProcess::StandardError);
    while (program_.state() == QProcess::Running && program_.waitForReadyRead(50)) {
    }
    stderr_ += QString::fromUtf8(program_.readAllStandardError());
    return stderr_;
  }
  bool Running() const { return program_.state() == QProcess::Running; }

 private:
  SimProcess sim_;
  QString programPath_;
  QProcess program_;
  QString record_;
  QString trace_;
  QString stderr_;
};
