// The PDF report read back by independent programs (poppler's pdftotext,
// pdfinfo, pdffonts, pdfimages): every field in exact Chinese, A4 pages each
// with the report number and 第 N 页 共 M 页, the end mark on the last page,
// fonts embedded, no figure for a reading not measured, the same file for
// the same record, and no half file when writing fails.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <csignal>
#include <memory>

#include "report/PdfReport.h"
#include "tests/report/PdfReaders.h"
#include "tests/report/ReportSample.h"

namespace {

using report::ReportContent;
using report::WritePdfReport;
using report::WriteResult;
using namespace report_test;

// Writes sample reports with WritePdfReport and checks them through poppler's command-line tools
// or by their bytes. The writer needs a graphical application, so a global test environment
// creates one before the first test and destroys it after the last. Tests that expect success go
// through the fixture's Write, which returns the path and leaves the outcome in result_. Tests
// that expect a refusal call WritePdfReport directly and hand its result to ExpectRefused, then
// look at what is left on disk.
class GuiApp : public ::testing::Environment {
 public:
  void SetUp() override {
    // QGuiApplication keeps references to argc and argv, so they must outlive this function;
    // static storage sees to that.
    static int argc = 1;
    static char name[] = "report_tests";
    static char* argv[] = {name, nullptr};
    app_ = std::make_unique<QGuiApplication>(argc, argv);
  }
  void TearDown() override { app_.reset(); }

 private:
  std::unique_ptr<QGuiApplication> app_;
};

::testing::Environment* const kGuiApp = ::testing::AddGlobalTestEnvironment(new GuiApp);

// A file that can't be opened gives an empty array, so two unreadable files would compare equal;
// callers rely on Write having checked that the report was written.
QByteArray Bytes(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// One character from U+4E00 to U+9FFF is enough; other text around it, such as a path, does no
// harm.
bool IsChinese(const QString& text) {
  static const QRegularExpression han(QStringLiteral("[\\x{4e00}-\\x{9fff}]"));
  return text.contains(han);
}

class PdfReportTest : public ::testing::Test {
 protected:
  // A failed write is recorded but doesn't stop the test, and the path is returned all the same.
  // Each call replaces result_, so read the page count before writing again.
  QString Write(const ReportContent& content, const QString& name = QStringLiteral("report.pdf")) {
    const QString path = dir_.filePath(name);
    result_ = WritePdfReport(content, path);
    EXPECT_TRUE(result_.ok) << result_.error.toStdString();
    return path;
  }

  QTemporaryDir dir_;
  WriteResult result_;
};

TEST_F(PdfReportTest, EveryFieldIsExtractedInExactChinese) {
  const ReportContent content = SampleContent();
  const QString path = Write(content);
  // Kept beside the build for a look at it.
  if (const QByteArray build = qgetenv("RM4620_BINARY_DIR"); !build.isEmpty()) {
    // The directory has to be made first, because the writer refuses a path whose directory is
    // missing.
    QDir(QString::fromLocal8Bit(build)).mkpath(QStringLiteral("report"));
    WritePdfReport(content,
                   QString::fromLocal8Bit(build) + QStringLiteral("/report/sample-report.pdf"));
  }
  // White space is taken out of the page text and, below, out of each expected field, so wrapped
  // lines and column gaps don't matter: "Ia 131.25 A" is looked for as "Ia131.25A". The
  // ideographic spaces in the fields go too.
  const QString text = Squeezed(PdfText(path));
  // The reading rows cover the different outcomes: 131.25 A is above its upper limit of 130.00 and
  // fails, 150.10 Hz is listed without limits, and the silent instrument shows its state where the
  // figure would be.
  const QStringList expected = {
      content.title,
      content.reportNumber,
      QStringLiteral("本报告替代报告 ") + content.revisionOf,
      content.benchId,
      content.benchLocation,
      QStringLiteral("RM4620 1.0.0"),
      content.port,
      content.productModel,
      content.serialNumber,
      content.customer,
      content.operatorName,
      content.planName,
      content.decisionRule,
      QStringLiteral("分闸线圈更换后复试"),
      QStringLiteral("第二行备注：环境温度 23 ℃"),
      QStringLiteral("签发日期 2026-03-05 10:00:00 UTC+08:00"),
      QStringLiteral("试验开始 2026-03-05 08:00:00 UTC+08:00"),
      QStringLiteral("试验结束 2026-03-05 09:35:00 UTC+08:00"),
      QStringLiteral("总结论 不合格"),
      QStringLiteral("1. 合闸操作 DC 220 V　结论：不合格"),
      QStringLiteral("2. 分闸操作 DC 187 V　结论：合格"),
      QStringLiteral("快照 1　2026-03-05 08:10:00 UTC+08:00　备注：储能后第一次合闸"),
      QStringLiteral("快照 1　2026-03-05 08:50:00 UTC+08:00"),
      QStringLiteral("仪表 量 读数 单位 下限 上限 结论"),
      QStringLiteral("三相调压输出 Uab 100.10 V 95.00 105.00 合格"),
      QStringLiteral("三相调流输出 Ia 131.25 A 110.00 130.00 不合格"),
      QStringLiteral("单相调压输出 Freq 150.10 Hz"),
      QStringLiteral("直流调压输出 U 未测得（无应答 14 秒） V 200.0 240.0 未测得"),
      QStringLiteral("试验员：______________　　　　审核：______________"),
      QStringLiteral("报告结束"),
  };
  for (const QString& field : expected) {
    EXPECT_TRUE(text.contains(Squeezed(field))) << "missing: " << field.toStdString();
  }
}

TEST_F(PdfReportTest, EveryA4PageCarriesTheNumberAndTheTotalAndOnlyTheLastTheEndMark) {
  const ReportContent content = SampleContent(6);
  const QString path = Write(content);
  const int pages = result_.pages;
  // With fewer than three pages there would be no page between the first and the last, and the
  // check on how pages begin would never run.
  ASSERT_GE(pages, 3);
  EXPECT_EQ(PdfInfo(path, QStringLiteral("Pages")).toInt(), pages);
  EXPECT_TRUE(
      PdfInfo(path, QStringLiteral("Page size")).contains(QStringLiteral("595 x 842 pts (A4)")))
      << PdfInfo(path, QStringLiteral("Page size")).toStdString();
  for (int page = 1; page <= pages; ++page) {
    SCOPED_TRACE(page);
    const QString text = Squeezed(PdfText(path, page));
    EXPECT_TRUE(text.contains(QStringLiteral("第%1页共%2页").arg(page).arg(pages)));
    EXPECT_TRUE(text.contains(content.reportNumber));
    // Comparing the two truth values checks both directions: the mark must be on the last page and
    // must be missing from the others.
    EXPECT_EQ(text.contains(QStringLiteral("报告结束")), page == pages);
    // No page begins with a bare row: a snapshot's table that goes on over
    // a page says whose it is and repeats its header row.
    if (page > 1 && page < pages) {
      // Directly after the page number comes a continued snapshot table with its header row, a new
      // snapshot, or a new step, as in "页共5页2.快照1（续）仪表量读数单位". Step numbers are matched as a single
      // digit, so a sample with ten or more steps needs a wider pattern.
      static const QRegularExpression body(
          QStringLiteral("页共\\d+页(\\d\\.快照\\d+（续）仪表量读数单位|快照\\d|\\d\\.)"));
      EXPECT_TRUE(text.contains(body)) << text.left(120).toStdString();
    }
  }
}

TEST_F(PdfReportTest, FontsAreEmbeddedWithTheirUnicodeMaps) {
  const QString listing = RunReader(QStringLiteral("pdffonts"), {Write(SampleContent())});
  // name  type  encoding  emb sub uni  object generation
  static const QRegularExpression row(
      QStringLiteral("\\s(yes|no)\\s+(yes|no)\\s+(yes|no)\\s+\\d+\\s+\\d+\\s*$"));
  int fonts = 0;
  // The first two lines are the column titles and the rule of dashes below them.
  for (const QString& line : listing.split(QLatin1Char('\n')).mid(2)) {
    const QRegularExpressionMatch match = row.match(line);
    if (!match.hasMatch()) continue;
    ++fonts;
    EXPECT_EQ(match.captured(1), QStringLiteral("yes")) << "not embedded: " << line.toStdString();
    EXPECT_EQ(match.captured(3), QStringLiteral("yes")) << "no Unicode map: " << line.toStdString();
  }
  // Without this the test would pass on a listing in which no line matched.
  EXPECT_GE(fonts, 1) << listing.toStdString();
}

// One reading as the report receives it (value and state) and the text the page must show for it.
// The name becomes part of the test's name, so it may hold letters, digits and underscores but no
// spaces.
struct NotMeasuredCase {
  const char* name;
  const char* value;
  const char* state;
  const char* shown;
  bool figureShown;
  // A text wrapped in its cell is read back with the other cells of its
  // row between its lines: only the order of its characters is kept.
  bool wraps = false;
};

// Without this, GoogleTest would print a failing parameter as raw bytes.
void PrintTo(const NotMeasuredCase& c, std::ostream* out) {
  *out << c.name;
}

// Looks for each character after the place where the last one was found: "ABC" is found in
// "A1B2C", but "BA" is not. This is weaker than contains, so it is kept for the wrapped case.
bool ContainsInOrder(const QString& text, const QString& wanted) {
  qsizetype from = 0;
  for (QChar c : wanted) {
    from = text.indexOf(c, from);
    if (from < 0) return false;
    ++from;
  }
  return true;
}

class NotMeasuredTest : public PdfReportTest,
                        public ::testing::WithParamInterface<NotMeasuredCase> {};

TEST_P(NotMeasuredTest, ShowsItsStateAndNeverAFigure) {
  const NotMeasuredCase& c = GetParam();
  report::ReportReading reading{QStringLiteral("直流调压输出"),
                                QStringLiteral("U"),
                                QStringLiteral("V"),
                                QString::fromUtf8(c.value),
                                QString::fromUtf8(c.state),
                                QStringLiteral("200.0"),
                                QStringLiteral("240.0"),
                                c.figureShown ? QStringLiteral("合格") : QStringLiteral("未测得")};
  ReportContent content = SampleContent();
  // This one reading replaces all the sample's steps, so neither 231.57 nor 未测得 can come from
  // another row.
  content.steps = {{QStringLiteral("直流耐受"), reading.verdict, {{SampleTime(5), {}, {reading}}}}};
  const QString text = Squeezed(PdfText(Write(content)));
  const QString shown = Squeezed(QString::fromUtf8(c.shown));
  EXPECT_TRUE(c.wraps ? ContainsInOrder(text, shown) : text.contains(shown)) << text.toStdString();
  // The case stateWithAStaleFigure passes 231.57 together with a state: the state wins and the
  // figure must not appear anywhere in the report. In the live case both checks turn round.
  EXPECT_EQ(text.contains(QStringLiteral("231.57")), c.figureShown);
  EXPECT_EQ(text.contains(QStringLiteral("未测得")), !c.figureShown);
}

INSTANTIATE_TEST_SUITE_P(
    Readings, NotMeasuredTest,
    ::testing::Values(
        NotMeasuredCase{"silent", "", "无应答 14 秒",
                        "U 未测得（无应答 14 秒） V 200.0 240.0 未测得", false},
        NotMeasuredCase{"stateWithAStaleFigure", "231.57", "无应答 3 秒",
                        "U 未测得（无应答 3 秒） V", false},
        NotMeasuredCase{"neitherFigureNorState", "", "", "U 未测得 V 200.0 240.0 未测得", false},
        NotMeasuredCase{"longStateWrapsInItsCell", "",
                        "无应答 14 秒，线路中断后未恢复通信，正在等待设备重新连接",
                        "未测得（无应答 14 秒，线路中断后未恢复通信，正在等待设备重新连接）", false,
                        true},
        NotMeasuredCase{"live", "231.57", "", "U 231.57 V 200.0 240.0 合格", true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PdfReportTest, TheSameRecordGivesTheSameFileWithoutTheTimeOfPrinting) {
  const ReportContent content = SampleContent(2);
  const QString first = Write(content, QStringLiteral("first.pdf"));
  const QString second = Write(content, QStringLiteral("second.pdf"));
  // The text is compared first because it gives a readable difference; the bytes are compared with
  // EXPECT_TRUE, which keeps two whole PDF files out of the failure message.
  EXPECT_EQ(PdfText(first, 0, true), PdfText(second, 0, true));
  EXPECT_TRUE(Bytes(first) == Bytes(second));
  // The file's own date is the time of issue, 10:00 at UTC+08:00.
  EXPECT_TRUE(
      PdfInfo(first, QStringLiteral("CreationDate")).contains(QStringLiteral("02:00:00 2026")))
      << PdfInfo(first, QStringLiteral("CreationDate")).toStdString();
  const QString today = QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd"));
  EXPECT_FALSE(PdfText(first).contains(today));

  ReportContent undated = content;
  // With no valid time in the record there is no date of issue to print, and the text must still
  // agree between two writes. Here the bytes are not compared.
  undated.testStarted = undated.testEnded = undated.issued = QDateTime();
  EXPECT_EQ(PdfText(Write(undated, QStringLiteral("a.pdf")), 0, true),
            PdfText(Write(undated, QStringLiteral("b.pdf")), 0, true));
}

TEST_F(PdfReportTest, TextLongerThanAPageGoesOnOverTheNextPages) {
  ReportContent content = SampleContent();
  QStringList lines;
  // An A4 page is 842 points high, so 150 lines on one page would leave less than 6 points for
  // each: the remarks have to run on.
  for (int i = 1; i <= 150; ++i) lines << QStringLiteral("备注第 %1 行").arg(i);
  content.remarks = lines.join(QLatin1Char('\n'));
  const QString text = Squeezed(PdfText(Write(content)));
  for (const QString& line : lines)
    EXPECT_TRUE(text.contains(Squeezed(line))) << line.toStdString();
}

TEST_F(PdfReportTest, TheTrendPictureIsDrawnOnlyWhenGiven) {
  ReportContent content = SampleContent();
  const QString plain = Write(content, QStringLiteral("plain.pdf"));
  content.trend = QImage(600, 240, QImage::Format_RGB32);
  content.trend.fill(Qt::white);
  // The painter is a temporary that ends with this statement, so nothing is still painting on the
  // image when the report is written.
  QPainter(&content.trend).fillRect(0, 100, 600, 40, Qt::darkBlue);
  const QString withTrend = Write(content, QStringLiteral("trend.pdf"));

  // pdfimages lists type, width and height next to each other, so a match means that the picture
  // went in at its full 600 by 240 pixels and was not scaled down first.
  static const QRegularExpression image(QStringLiteral("\\bimage\\s+600\\s+240\\b"));
  EXPECT_TRUE(
      RunReader(QStringLiteral("pdfimages"), {QStringLiteral("-list"), withTrend}).contains(image));
  EXPECT_TRUE(PdfText(withTrend).contains(QStringLiteral("趋势图")));
  // The sample without a trend must have neither the picture nor its heading.
  EXPECT_FALSE(
      RunReader(QStringLiteral("pdfimages"), {QStringLiteral("-list"), plain}).contains(image));
  EXPECT_FALSE(PdfText(plain).contains(QStringLiteral("趋势图")));
}

// What a failed write must say and leave.
void ExpectRefused(const WriteResult& result, const QString& path) {
  EXPECT_FALSE(result.ok);
  EXPECT_EQ(result.pages, 0);
  EXPECT_TRUE(result.error.contains(path)) << result.error.toStdString();
  EXPECT_TRUE(IsChinese(result.error)) << result.error.toStdString();
}

// A place where no report can be written. The lambdas below capture nothing, so they convert to
// this plain function pointer; an empty path from one of them means that the place can't be set up
// here and the test is skipped.
struct UnwritableCase {
  const char* name;
  // Makes the place in `dir` and returns the path to write to.
  QString (*place)(const QString& dir);
};

void PrintTo(const UnwritableCase& c, std::ostream* out) {
  *out << c.name;
}

class UnwritableTest : public PdfReportTest,
                       public ::testing::WithParamInterface<UnwritableCase> {};

TEST_P(UnwritableTest, IsRefusedWithAMessageAndLeavesNoFile) {
  const QString path = GetParam().place(dir_.path());
  if (path.isEmpty()) GTEST_SKIP() << "a read-only directory does not stop the superuser";
  ExpectRefused(WritePdfReport(SampleContent(), path), path);
  // Asks for a regular file and not for mere existence, because in the case aDirectory a directory
  // of that name is there by design.
  EXPECT_FALSE(QFileInfo(path).isFile());
  QDir parent = QFileInfo(path).dir();
  // Hidden files are counted too, so a temporary file left beside the target shows up. Directories
  // are left out, which keeps the one made by aDirectory from counting.
  parent.setFilter(QDir::Files | QDir::Hidden);
  // A missing parent has nothing to list, and /proc lies outside the test's directory and is full
  // of files of its own.
  if (parent.exists() && parent.path().startsWith(dir_.path())) {
    EXPECT_EQ(parent.count(), 0u);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Places, UnwritableTest,
    ::testing::Values(UnwritableCase{"missingDirectory",
                                     [](const QString& dir) {
                                       return dir + QStringLiteral("/缺少的目录/报告.pdf");
                                     }},
                      UnwritableCase{"aDirectory",
                                     [](const QString& dir) {
                                       QDir(dir).mkdir(QStringLiteral("报告.pdf"));
                                       return dir + QStringLiteral("/报告.pdf");
                                     }},
                      UnwritableCase{"aFileSystemThatTakesNoFiles",
                                     [](const QString&) {
                                       return QStringLiteral("/proc/rm4620-report-test.pdf");
                                     }},
                      UnwritableCase{"readOnlyDirectory",
                                     [](const QString& dir) {
                                       // Permission bits don't hold back the superuser, so the
                                       // write would succeed and the case would prove nothing.
                                       if (geteuid() == 0) return QString();
                                       const QString readOnly = dir + QStringLiteral("/只读");
                                       QDir(dir).mkdir(QStringLiteral("只读"));
                                       // Read and execute without write: the test can still list
                                       // the directory afterwards, but no file can be created in
                                       // it.
                                       QFile::setPermissions(readOnly, QFileDevice::ReadOwner |
                                                                           QFileDevice::ExeOwner);
                                       return readOnly + QStringLiteral("/报告.pdf");
                                     }}),
    [](const auto& info) { return std::string(info.param.name); });

// A file size limit stands for a full disk: writes beyond it fail as they
// would on a full file system.
class FileSizeLimit {
 public:
  // The limit and the signal setting belong to the whole process, so an object of this class
  // should live just as long as the write under test.
  explicit FileSizeLimit(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &saved_);
    // SIGXFSZ ends the process by default. Ignored, it lets the oversized write return an error,
    // so this comes before the limit is lowered.
    previous_ = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit = saved_;
    // Just the soft limit is lowered; with the hard limit unchanged, the destructor may raise it
    // again without special rights.
    limit.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~FileSizeLimit() {
    // The limit goes back first, so the signal is still ignored for as long as the limit is low.
    setrlimit(RLIMIT_FSIZE, &saved_);
    std::signal(SIGXFSZ, previous_);
  }

 private:
  rlimit saved_{};
  void (*previous_)(int) = nullptr;
};

TEST_F(PdfReportTest, AFullDiskKeepsTheReportThatWasThereAndLeavesNoHalfFile) {
  const QString path = Write(SampleContent(), QStringLiteral("报告.pdf"));
  const QByteArray before = Bytes(path);
  // The report is more than twice the 4096 bytes allowed below, so the revised one, which differs
  // by a short remark, can't fit.
  ASSERT_GT(before.size(), 8192);
  ReportContent revised = SampleContent();
  // The changed remark makes the new report differ from the old, so the comparison of bytes would
  // notice a replacement.
  revised.remarks = QStringLiteral("复核后重印");
  WriteResult result;
  {
    // The limit ends with this block, before the checks, so it can't cut short whatever they
    // write.
    FileSizeLimit full(4096);
    result = WritePdfReport(revised, path);
  }
  ExpectRefused(result, path);
  EXPECT_TRUE(Bytes(path) == before);
  EXPECT_EQ(QDir(dir_.path()).entryList(QDir::Files | QDir::Hidden),
            QStringList{QStringLiteral("报告.pdf")});
}

TEST_F(PdfReportTest, ADeviceIsWrittenThroughAndStaysADevice) {
  const QString path = QStringLiteral("/dev/full");
  struct stat info {};
  if (::stat("/dev/full", &info) != 0 || !S_ISCHR(info.st_mode)) GTEST_SKIP() << "no /dev/full";
  // /dev/full can be opened, but writes to it fail with "no space left", so the error has to come
  // from writing and not from opening.
  ExpectRefused(WritePdfReport(SampleContent(), path), path);
  // Writing to a temporary file and renaming it over the target would put a regular file in the
  // device's place, so the type is asked for again.
  ASSERT_EQ(::stat("/dev/full", &info), 0);
  EXPECT_TRUE(S_ISCHR(info.st_mode)) << "/dev/full was replaced by a file";
}

}  // namespace
