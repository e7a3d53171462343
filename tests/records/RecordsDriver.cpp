// A headless writer of the records' database, using the store exactly as
// the window does (one committed transaction per snapshot, confirmed only
// after it returns), for the tests that need other processes:
//   records_driver snapshots DB   takes snapshots until killed, printing
//                                 "confirmed <id>" after each commit
//   records_driver issue DB N     creates and issues N records, printing
//                                 each report number
#include <QCoreApplication>
#include <cstdio>

#include "tests/records/StoreFixture.h"

namespace {

int Snapshots(records::RecordStore& store) {
  const auto id = store.CreateRecord(records::SampleHeader());
  const auto step =
      id ? store.AddStep(*id, {0, "合闸", {{"lbl_U_Ua", 198.0, 242.0, 0}}, {}}) : std::nullopt;
  if (!step) return 1;
  std::printf("record %lld\n", static_cast<long long>(*id));
  std::fflush(stdout);
  for (int n = 0; n < 100000; ++n) {
    const auto snapshot = store.AddSnapshot(
        *step, records::SampleSnapshot("2026-12-17T09:00:00.000+08:00", 200 + n % 40));
    if (!snapshot) return 1;
    std::printf("confirmed %lld\n", static_cast<long long>(*snapshot));
    std::fflush(stdout);
  }
  return 0;
}

int Issue(records::RecordStore& store, int count) {
  for (int n = 0; n < count; ++n) {
    const auto id = store.CreateRecord(records::SampleHeader("SN-" + std::to_string(n)));
    const auto number =
        id ? store.Issue(*id, "20261217", "2026-12-17T10:00:00.000+08:00") : std::nullopt;
    if (!number) {
      std::fprintf(stderr, "%s\n", store.LastError().toLocal8Bit().constData());
      return 1;
    }
    std::printf("%s\n", number->c_str());
    std::fflush(stdout);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const QStringList args = app.arguments();
  if (args.size() < 3) return 2;
  records::RecordStore store;
  records::RecordStore::Options options;
  // Several writers at once on purpose: what keeps their numbers apart is
  // the database's write transaction, not the lock between programs.
  options.exclusiveWriter = args[1] != "issue";
  QString message;
  if (store.Open(args[2], options, &message) != records::RecordStore::Access::ReadWrite) {
    std::fprintf(stderr, "%s\n", message.toLocal8Bit().constData());
    return 1;
  }
  if (args[1] == "snapshots") return Snapshots(store);
  if (args[1] == "issue" && args.size() == 4) return Issue(store, args[3].toInt());
  return 2;
}
