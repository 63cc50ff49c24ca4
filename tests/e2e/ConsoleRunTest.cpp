// Whole console runs of the program on real workbooks: a copy of build/tabulix in a temporary
// folder (so its history and usage store land there) converts copies of the samples, and the
// tests read the text files, the log file and the usage counters as a user would find them.

#include "ProgramCopy.h"
#include "SmallDisk.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <algorithm>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString Samples = QStringLiteral(TABULIX_SOURCE_DIR "/samples/");
const QString Fixtures = QStringLiteral(TABULIX_SOURCE_DIR "/tests/convert/fixtures/");

// A sheet's text compared cell by cell: trailing empty fields and trailing empty lines left
// out, which is how the expected texts of the samples are meant to be read.
QStringList Cells(const QByteArray& text)
{
    QStringList lines = QString::fromUtf8(text).split(u'\n');
    for (QString& line : lines) {
        while (line.endsWith(u'\t')) {
            line.chop(1);
        }
    }
    while (!lines.isEmpty() && lines.last().isEmpty()) {
        lines.removeLast();
    }
    return lines;
}

// The sheets of a whole-workbook text: separated by lines holding one form feed.
QList<QByteArray> Sheets(const QByteArray& text)
{
    QList<QByteArray> sheets;
    for (const QByteArray& part : text.split('\f')) {
        // Every sheet but the first starts after the form feed's own line break.
        sheets.append(sheets.isEmpty() ? part : part.mid(1));
    }
    return sheets;
}

class ConsoleRun : public ProgramCopy {
protected:
    QString In(const QString& name = QString()) const { return exe.Path("in/" + name); }
    QString Out(const QString& name = QString()) const { return exe.Path("out/" + name); }

    void Copy(const QString& from, const QString& name) const
    {
        QDir().mkpath(In());
        ASSERT_TRUE(QFile::copy(from, In(name))) << name.toStdString();
    }
    void CopySamples() const
    {
        for (const QString& name :
             QDir(Samples).entryList({"*.xls", "*.xlsx", "*.xlsm"}, QDir::Files)) {
            Copy(Samples + name, name);
        }
    }

    // Runs the program with the settings given inline, always into out/ with a log there.
    int Run(const QString& settings, const QString& mask = QStringLiteral("*.xls?"),
            QString source = QString())
    {
        if (source.isEmpty()) {
            source = In() + mask;
        }
        const QString project =
            QStringLiteral("-P:Source=%1,Target=%2,PureConsole=1,LogFile=%2log.txt")
                .arg(source, Out()) +
            (settings.isEmpty() ? QString() : u',' + settings);
        Result result = ProgramCopy::Run({project}, 120000);
        standardError = std::move(result.standardError);
        return result.exitCode;
    }

    // The log's lines in order of the source names (workers finish in any order).
    QStringList Log() const
    {
        QStringList lines = platform::SplitLines(TpzFileUtils::ReadText(Out("log.txt"), 1));
        lines.removeAll(QString());
        std::sort(lines.begin(), lines.end(), [](const QString& a, const QString& b) {
            return a.section(" => ", 1, 1) < b.section(" => ", 1, 1);
        });
        return lines;
    }

    QByteArray standardError;
};

} // namespace

TEST_F(ConsoleRun, ConvertsTheSamplesWithTwoWorkers)
{
    CopySamples();
    ASSERT_EQ(Run("ThreadsCount=2"), 0) << standardError.toStdString();

    const QStringList names = QDir(In()).entryList(QDir::Files, QDir::Name);
    ASSERT_EQ(names.size(), 6);
    QStringList expectedLog;
    for (const QString& name : names) {
        expectedLog.append(QStringLiteral("Success => %1 => %2")
                               .arg(In(name), Out(QFileInfo(name).completeBaseName() + ".txt")));
    }
    EXPECT_EQ(Log(), expectedLog);

    // The readxl workbooks against the texts LibreOffice saved of each of their sheets.
    for (const QString& name : names.filter("readxl-")) {
        const QList<QByteArray> sheets =
            Sheets(ReadBytes(Out(QFileInfo(name).completeBaseName() + ".txt")));
        const QString expected = Samples + "expected/" + name + "/";
        const qsizetype count = QDir(expected).entryList({"[0-9]*.txt"}).size();
        ASSERT_EQ(sheets.size(), count) << name.toStdString();
        for (qsizetype i = 0; i < count; ++i) {
            EXPECT_EQ(Cells(sheets[i]),
                      Cells(ReadBytes(expected + QString::number(i + 1) + ".txt")))
                << name.toStdString() << " sheet " << i + 1;
        }
    }

    // Our own samples, checked by hand: the hidden sheet is left out, formulas show their
    // stored results, fields with a line break, tab or quote are quoted.
    EXPECT_EQ(ReadBytes(Out("tabulix-orders.txt")),
              "Order\tDate\tCustomer\tQuantity\tUnit price\tDiscount\tTotal\tPaid\n"
              "1001\t2024-01-15\tNorthwind Traders\t12\t19.50\t0.0%\t234.00\tTRUE\n"
              "1002\t2024-01-17\tContoso, Ltd.\t250\t3.75\t5.0%\t890.63\tTRUE\n"
              "1003\t2024-02-02\tFabrikam\t1\t1,299.00\t12.5%\t1,136.63\tFALSE\n"
              "1004\t2024-02-29\tTailspin Toys\t40\t0.99\t0.0%\t39.60\tFALSE\n"
              "\t\t\t\t\t\t\t\n"
              "Prices without VAT\t\t\t\t\t\t\t\n"
              "\f\n"
              "Orders in 2024\t\n"
              "Orders\t4\n"
              "Revenue\t2,300.86\n"
              "Unpaid\t2\n");
    EXPECT_EQ(QString::fromUtf8(ReadBytes(Out("tabulix-texts.txt"))),
              QStringLiteral("\t\t\t\t\t\t\n"
                             "\tName\tComment\tCode\tMeasure\tStarted\tDuration\n"
                             "\tZoë Ünal\t\"line one\nline two\"\t00123\t123456789012\t1:30 PM\t"
                             "42:00\n"
                             "\t東京 (Tōkyō)\t\"She said \"\"hi\"\"\tand left\"\tA-7\t0.3\t"
                             "12:00 AM\t1:00\n"
                             "\tΕλληνικά\t€ 5 · naïve café\t007\t1.5E+20\t\t\n"));

    const QStringList store = Store();
    for (const char* counter : {"R=1", "C=1", "A=6", "S=6", "F=0", "W=19"}) {
        EXPECT_TRUE(store.contains(counter)) << counter << " in " << store.join(',').toStdString();
    }
    // Nothing but the texts and the log in the target folder; the sources are untouched.
    EXPECT_EQ(QDir(Out()).entryList(QDir::Files | QDir::Hidden).size(), 7);
    EXPECT_EQ(ReadBytes(In("tabulix-orders.xlsx")), ReadBytes(Samples + "tabulix-orders.xlsx"));
}

TEST_F(ConsoleRun, FailuresAreLoggedAndCountedAndTheRunGoesOn)
{
    Copy(Samples + "readxl-clippy-xlsx.xlsx", "good.xlsx");
    Copy(Fixtures + "protected.xls", "secret.xls");
    Copy(Fixtures + "broken-sheet.xlsx", "broken.xlsx");
    WriteBytes(In("notes.xls"), "a,b\n1,2\n");
    QDir().mkpath(Out());
    WriteBytes(Out("broken.txt"), "old text");

    ASSERT_EQ(Run("SkipPassword=1"), 0) << standardError.toStdString();
    const QStringList log = Log();
    ASSERT_EQ(log.size(), 4) << log.join('\n').toStdString();
    EXPECT_TRUE(log[0].startsWith("Failure => " + In("broken.xlsx") + " => The workbook \"" +
                                  In("broken.xlsx") + "\" is damaged: xl/worksheets/sheet1.xml"))
        << log[0].toStdString();
    EXPECT_EQ(log[1], "Success => " + In("good.xlsx") + " => " + Out("good.txt"));
    EXPECT_EQ(log[2], "Failure => " + In("notes.xls") + " => Cannot open \"" + In("notes.xls") +
                          "\": it is a text file, not a workbook");
    EXPECT_EQ(log[3], "Failure => " + In("secret.xls") + " => The workbook \"" + In("secret.xls") +
                          "\" is protected by a password");

    // The failed save kept the old text and left nothing of its own.
    EXPECT_EQ(QDir(Out()).entryList(QDir::Files | QDir::Hidden),
              (QStringList{"broken.txt", "good.txt", "log.txt"}));
    EXPECT_EQ(ReadBytes(Out("broken.txt")), "old text");
    const QStringList store = Store();
    for (const char* counter : {"A=4", "S=1", "F=3"}) {
        EXPECT_TRUE(store.contains(counter)) << counter << " in " << store.join(',').toStdString();
    }
    // Failed items are not errors of the program.
    EXPECT_TRUE(store.filter(QRegularExpression("^E=")).isEmpty()) << store.join(',').toStdString();
}

TEST_F(ConsoleRun, ALogOnAFullDiskKeepsTheOldOneAndEndsWithCode1)
{
    SmallDisk disk;
    if (!disk.Mounted()) {
        GTEST_SKIP() << "mounting a small tmpfs needs root";
    }
    Copy(Samples + "readxl-clippy-xlsx.xlsx", "good.xlsx");
    const QString log = QString::fromStdString(disk.Path()) + "/run.log";
    WriteBytes(log, "the log of the run before\r\n");
    disk.Fill();
    const Result result =
        ProgramCopy::Run({QStringLiteral("-P:Source=%1*.xls?,Target=%2,PureConsole=1,LogFile=%3")
                              .arg(In(), Out(), log)});
    EXPECT_EQ(result.exitCode, 1);
    const QString error = QString::fromLocal8Bit(result.standardError);
    EXPECT_TRUE(error.contains(log) && error.contains("No space left on device"))
        << error.toStdString();
    EXPECT_EQ(ReadBytes(log), "the log of the run before\r\n");
    EXPECT_EQ(
        QDir(QString::fromStdString(disk.Path())).entryList(QDir::Files | QDir::Hidden, QDir::Name),
        QStringList({".filler", "run.log"}));
    EXPECT_TRUE(QFileInfo::exists(Out("good.txt"))) << "the conversion itself went on";
}

// A named pipe planted as the log made the run wait for a reader for ever; a link planted as
// the log (run.log -> a file of the user's) had that file replaced.
TEST_F(ConsoleRun, APipeOrALinkPlantedAsTheLogIsNeitherWaitedOnNorFollowed)
{
    Copy(Samples + "readxl-clippy-xlsx.xlsx", "good.xlsx");
    QTemporaryDir shared;
    const QString log = shared.filePath("run.log");
    ASSERT_EQ(::mkfifo(QFile::encodeName(log).constData(), 0600), 0);
    Result result =
        ProgramCopy::Run({QStringLiteral("-P:Source=%1*.xls?,Target=%2,PureConsole=1,LogFile=%3")
                              .arg(In(), Out(), log)});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(QString::fromLocal8Bit(result.standardError).trimmed(),
              "tabulix: Cannot write file \"" + log + "\": it is not a regular file");
    EXPECT_TRUE(QFileInfo::exists(Out("good.txt"))) << "the conversion itself went on";

    const QString victim = shared.filePath("data.txt");
    WriteBytes(victim, "the user's data\r\n");
    ASSERT_TRUE(QFile::remove(log));
    ASSERT_TRUE(QFile::link(victim, log));
    result =
        ProgramCopy::Run({QStringLiteral("-P:Source=%1*.xls?,Target=%2,PureConsole=1,LogFile=%3")
                              .arg(In(), Out(), log)});
    EXPECT_EQ(result.exitCode, 0) << result.standardError.toStdString();
    EXPECT_EQ(ReadBytes(victim), "the user's data\r\n");
    EXPECT_FALSE(QFileInfo(log).isSymLink());
    EXPECT_TRUE(ReadBytes(log).startsWith("Success => "));
}

TEST_F(ConsoleRun, OneSheetOfEachWorkbook)
{
    Copy(Samples + "readxl-clippy-xls.xls", "clippy.xls");
    Copy(Samples + "tabulix-orders.xlsx", "orders.xlsx");
    Copy(Samples + "readxl-geometry-xlsx.xlsx", "geometry.xlsx");
    ASSERT_EQ(Run("AllSheets=0,Sheet=2"), 0) << standardError.toStdString();
    EXPECT_EQ(Cells(ReadBytes(Out("clippy.txt"))),
              Cells(ReadBytes(Samples + "expected/readxl-clippy-xls.xls/2.txt")));
    EXPECT_EQ(ReadBytes(Out("orders.txt")),
              "Orders in 2024\t\nOrders\t4\nRevenue\t2,300.86\nUnpaid\t2\n");
    EXPECT_EQ(Log().filter("geometry.xlsx").value(0),
              "Failure => " + In("geometry.xlsx") +
                  " => Sheet 2 does not exist: the workbook has 1 sheet");

    // Without a sheet number, the active one: the second of clippy, the first of geometry.
    ASSERT_EQ(Run("AllSheets=0"), 0);
    EXPECT_EQ(Cells(ReadBytes(Out("clippy.txt"))),
              Cells(ReadBytes(Samples + "expected/readxl-clippy-xls.xls/2.txt")));
    EXPECT_EQ(Cells(ReadBytes(Out("geometry.txt"))),
              Cells(ReadBytes(Samples + "expected/readxl-geometry-xlsx.xlsx/1.txt")));
}

TEST_F(ConsoleRun, EveryFileOfTheEnginesFixturesGetsItsResult)
{
    // Workbooks of every kind the engine's tests made, damaged ones, encrypted ones, zip bombs
    // and files that are no workbooks at all: each gets one line, nothing stops the run.
    QStringList names;
    for (const QString& folder : {QStringLiteral("tests/sheets/xlsx/fixtures/"),
                                  QStringLiteral("tests/sheets/xls/fixtures/")}) {
        const QString from = QStringLiteral(TABULIX_SOURCE_DIR "/") + folder;
        for (const QString& name : QDir(from).entryList(QDir::Files)) {
            if (!names.contains(name)) {
                Copy(from + name, name);
                names.append(name);
            }
        }
    }
    ASSERT_GT(names.size(), 20);
    ASSERT_EQ(Run("ThreadsCount=2", "*"), 0) << standardError.toStdString();
    const QStringList log = Log();
    ASSERT_EQ(log.size(), names.size());
    int successes = 0;
    for (const QString& line : log) {
        const QStringList parts = line.split(" => ");
        ASSERT_EQ(parts.size(), 3) << line.toStdString();
        if (parts[0] == "Success") {
            ++successes;
            EXPECT_TRUE(QFileInfo::exists(parts[2])) << line.toStdString();
        } else {
            EXPECT_EQ(parts[0], "Failure") << line.toStdString();
            EXPECT_FALSE(parts[2].isEmpty()) << line.toStdString();
        }
    }
    EXPECT_GT(successes, 0);
    EXPECT_TRUE(Store().contains(QStringLiteral("A=%1").arg(names.size())));
}

TEST_F(ConsoleRun, AShardThatIsNotOneStopsTheRunWithAMessage)
{
    CopySamples();
    EXPECT_EQ(Run("Shard=4/4"), 2);
    EXPECT_EQ(standardError,
              "tabulix: Shard=4/4: shard 4 does not exist, the 4 shards are numbered 0 to 3; "
              "nothing was converted.\n");
    EXPECT_FALSE(QFileInfo::exists(Out()));
}

TEST_F(ConsoleRun, AWebSourceIsFetchedAndConvertedWithoutAWindow)
{
    Copy(Samples + "readxl-clippy-xlsx.xlsx", "clippy.xlsx");
    QProcess server;
    server.setWorkingDirectory(In());
    server.start("/usr/bin/python3", {"-u", "-m", "http.server", "--bind", "127.0.0.1", "0"});
    ASSERT_TRUE(server.waitForStarted());
    const QRegularExpression portText(QStringLiteral("port (\\d+)"));
    QByteArray banner;
    QRegularExpressionMatch port;
    while (!(port = portText.match(QString::fromLatin1(banner))).hasMatch() &&
           server.waitForReadyRead(10000)) {
        banner += server.readAllStandardOutput();
    }
    ASSERT_TRUE(port.hasMatch()) << banner.toStdString();
    const QString address = QStringLiteral("http://127.0.0.1:%1/").arg(port.captured(1));

    EXPECT_EQ(Run(QString(), QString(), address + "clippy.xlsx"), 0) << standardError.toStdString();
    EXPECT_EQ(Log(), QStringList{"Success => " + address + "clippy.xlsx => " + Out("clippy.txt")});
    const QList<QByteArray> sheets = Sheets(ReadBytes(Out("clippy.txt")));
    ASSERT_EQ(sheets.size(), 2);
    for (int n = 0; n < 2; ++n) {
        EXPECT_EQ(
            Cells(sheets[n]),
            Cells(ReadBytes(Samples +
                            QStringLiteral("expected/readxl-clippy-xlsx.xlsx/%1.txt").arg(n + 1))));
    }

    EXPECT_EQ(Run(QString(), QString(), address + "missing.xlsx"), 0);
    ASSERT_EQ(Log().size(), 1);
    EXPECT_TRUE(Log()[0].startsWith("Failure => " + address + "missing.xlsx => Cannot download"))
        << Log()[0].toStdString();
    server.kill();
    server.waitForFinished();
}

TEST_F(ConsoleRun, ANamedPipeMatchingTheMaskFailsItsItemAndTheRunEnds)
{
    Copy(Samples + "readxl-clippy-xlsx.xlsx", "good.xlsx");
    ASSERT_EQ(::mkfifo(QFile::encodeName(In("pipe.xlsx")).constData(), 0600), 0);
    ASSERT_EQ(Run(QString()), 0) << standardError.toStdString();
    EXPECT_EQ(Log(), (QStringList{"Success => " + In("good.xlsx") + " => " + Out("good.txt"),
                                  "Failure => " + In("pipe.xlsx") + " => Cannot open \"" +
                                      In("pipe.xlsx") + "\": it is not a regular file"}));
}

TEST_F(ConsoleRun, ANameThatIsNotUtf8IsFoundAndConvertedUnderItsOwnBytes)
{
    // "café" as Latin-1 wrote it: the é is the byte E9, which UTF-8 cannot read.
    QDir().mkpath(In());
    const QByteArray name = QFile::encodeName(In()) + "caf\xE9.xlsx";
    {
        const QByteArray book = ReadBytes(Samples + "tabulix-orders.xlsx");
        const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL, 0600);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::write(fd, book.constData(), static_cast<size_t>(book.size())), book.size());
        ::close(fd);
    }
    ASSERT_EQ(Run(QString()), 0) << standardError.toStdString();
    const QStringList log = Log();
    ASSERT_EQ(log.size(), 1);
    EXPECT_TRUE(log[0].startsWith("Success => ")) << log[0].toStdString();
    const QByteArray target = QFile::encodeName(Out()) + "caf\xE9.txt";
    struct stat st {};
    ASSERT_EQ(::stat(target.constData(), &st), 0);
    EXPECT_GT(st.st_size, 0);
}

// A name is bytes: a CR or LF in one would forge a log line of its own, and two names that
// differ only in bytes that are not UTF-8 must not read alike in the log.
TEST_F(ConsoleRun, EachNameKeepsOneLineOfItsOwnInTheLog)
{
    QDir().mkpath(In());
    const QByteArray book = ReadBytes(Samples + "tabulix-orders.xlsx");
    struct Case {
        QByteArray Name; // below In(), without ".xlsx"
        QString Shown;   // as the log shows it
    };
    const Case cases[] = {
        {"caf\xE9", "caf\\xE9"},
        {"caf\xE8", "caf\\xE8"},
        {"forged\r\nSuccess => x", "forged\\x0D\\x0ASuccess => x"},
        {"bell\a\x1B[2J", "bell\\x07\\x1B[2J"},
    };
    for (const Case& c : cases) {
        const QByteArray name = QFile::encodeName(In()) + c.Name + ".xlsx";
        const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL, 0600);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::write(fd, book.constData(), static_cast<size_t>(book.size())), book.size());
        ::close(fd);
    }
    ASSERT_EQ(Run(QString()), 0) << standardError.toStdString();
    QStringList expected;
    for (const Case& c : cases) {
        expected.append("Success => " + In() + c.Shown + ".xlsx => " + Out() + c.Shown + ".txt");
    }
    QStringList log = Log();
    log.sort();
    expected.sort();
    EXPECT_EQ(log, expected);
    // The temporary folder cannot remove names that are not UTF-8 by itself.
    for (const Case& c : cases) {
        ::unlink((QFile::encodeName(In()) + c.Name + ".xlsx").constData());
        ::unlink((QFile::encodeName(Out()) + c.Name + ".txt").constData());
    }
}

TEST_F(ConsoleRun, AWebSourceWithoutATargetIsRefused)
{
    const Result result =
        ProgramCopy::Run({"-P:Source=http://127.0.0.1:9/book.xlsx,PureConsole=1"});
    EXPECT_EQ(result.exitCode, 2);
    EXPECT_TRUE(result.standardError.contains("needs a Target folder"))
        << result.standardError.toStdString();
    EXPECT_FALSE(QFileInfo::exists("http:"));
}

TEST_F(ConsoleRun, WhatCannotBeFoundIsSaidInOneLineOnStandardError)
{
    struct Case {
        QString Argument;
        QString Said;
    };
    const std::vector<Case> cases = {
        {exe.Path("missing.batch-morvel"),
         "tabulix: Cannot open file \"" + exe.Path("missing.batch-morvel") + "\""},
        {"-P:Source=" + exe.Path("no/such/folder/*.xls?") + ",Target=" + Out() + ",PureConsole=1",
         "tabulix: the Source folder \"" + exe.Path("no/such/folder/") + "\" does not exist"},
        {"-P:Source=htps://host/book.xlsx,Target=" + Out() + ",PureConsole=1",
         "tabulix: the Source \"htps://host/book.xlsx\" names the scheme \"htps:\""},
        // Qt has no ftp: any more; it used to be taken, then failed with 'Protocol "ftp" is
        // unknown'.
        {"-P:Source=FTP://host/book.xlsx,Target=" + Out() + ",PureConsole=1",
         "tabulix: the Source \"FTP://host/book.xlsx\" names the scheme \"FTP:\""},
    };
    for (const Case& c : cases) {
        const Result result = ProgramCopy::Run({c.Argument});
        // A project that cannot be read has no PureConsole=1, so it opens the window, which
        // has no display here: exit code 1 after the window's own line.
        const int exitCode = c.Argument.startsWith(u'-') ? 0 : 1;
        EXPECT_EQ(result.exitCode, exitCode) << c.Argument.toStdString();
        const QStringList said = QString::fromLocal8Bit(result.standardError).split(u'\n');
        EXPECT_EQ(said.filter(c.Said).size(), 1)
            << c.Argument.toStdString() << ": " << result.standardError.toStdString();
    }
}

namespace {

TEST_F(ConsoleRun, FormulasWithoutValuesAreCalculatedAndTheUncalculatedOnesNoticed)
{
    const QString recalc = QStringLiteral(TABULIX_SOURCE_DIR "/tests/sheets/recalc/fixtures/");
    Copy(recalc + "openpyxl_basic.xlsx", "basic.xlsx");
    Copy(recalc + "openpyxl_features.xlsx", "features.xlsx");

    ASSERT_EQ(Run(QString()), 0) << standardError.toStdString();
    EXPECT_EQ(ReadBytes(Out("basic.txt")), "2\t20\n3\tbig\n5\tx3\n");
    // The result lines stay as they are; a notice line follows the item it is about.
    QStringList lines = platform::SplitLines(TpzFileUtils::ReadText(Out("log.txt"), 1));
    lines.removeAll(QString());
    std::sort(lines.begin(), lines.end()); // workers end in any order; "Notice" sorts last
    ASSERT_EQ(lines.size(), 3) << lines.join('\n').toStdString();
    EXPECT_EQ(lines[0], "Notice => " + In("features.xlsx") + " => \"" + In("features.xlsx") +
                            "\": 1 formula could not be calculated (Main!A13: it uses "
                            "NOSUCHFUNCTION, which this converter does not calculate); 1 has no "
                            "stored value and is written empty");
    EXPECT_EQ(lines[1], "Success => " + In("basic.xlsx") + " => " + Out("basic.txt"));
    EXPECT_EQ(lines[2], "Success => " + In("features.xlsx") + " => " + Out("features.txt"));

    // Recalc=0: stored values only, as before; nothing to notice.
    ASSERT_EQ(Run(QStringLiteral("Recalc=0")), 0) << standardError.toStdString();
    EXPECT_EQ(ReadBytes(Out("basic.txt")), "2\n3\n");
    EXPECT_FALSE(TpzFileUtils::ReadText(Out("log.txt"), 1).contains("Notice =>"));
}

} // namespace
