// The program itself, started as a child process from a copy in a temporary folder, so that its
// project, history and store files land beside that copy.

#include "ProgramCopy.h"

#include <QFileInfo>

namespace {

class Program : public ProgramCopy {};

} // namespace

TEST_F(Program, ConsoleRunWithSettingsOnTheCommandLine)
{
    const QString settings = QStringLiteral("-P:Source=%1/*.xls?,Target=%2,PureConsole=1")
                                 .arg(exe.Path("in"), exe.Path("out"));
    const Result first = Run({settings});
    EXPECT_EQ(first.exitCode, 0) << first.standardError.toStdString();
    EXPECT_TRUE(QFileInfo::exists(exe.Path("tabulix.log")));
    EXPECT_TRUE(Store().contains("R=1")) << Store().join(',').toStdString();

    const Result second = Run({settings, "ignored second argument"});
    EXPECT_EQ(second.exitCode, 0);
    EXPECT_TRUE(Store().contains("R=2")) << Store().join(',').toStdString();
}

TEST_F(Program, NoticesEndWithZeroAndWindowStartsWithoutADisplayWithOne)
{
    WriteBytes(exe.Path("job.batch-morvel"), "Source=/nowhere/*.xls?\r\n");
    struct Case {
        QStringList arguments;
        int exitCode;
    };
    const Case cases[] = {
        {{"-U"}, 0},
        {{"-Ifrom=test"}, 0},
        // Window mode, and no display: one line that names the way to run without one.
        {{}, 1},
        {{"-"}, 1},
        {{exe.Path("job.batch-morvel")}, 1},
        {{"/some/book.xlsx"}, 1},
    };
    for (const Case& c : cases) {
        const Result result = Run(c.arguments);
        EXPECT_EQ(result.exitCode, c.exitCode) << c.arguments.join(' ').toStdString();
        if (c.exitCode == 1) {
            // One line of the window's (a start-up line about a missing project may come first).
            const QStringList lines =
                QString::fromLocal8Bit(result.standardError).split(u'\n', Qt::SkipEmptyParts);
            ASSERT_FALSE(lines.isEmpty());
            EXPECT_EQ(lines.filter(QStringLiteral("display")).size(), 1)
                << result.standardError.toStdString();
            EXPECT_TRUE(lines.last().contains(QStringLiteral("PureConsole=1")));
        } else {
            EXPECT_TRUE(result.standardError.isEmpty()) << result.standardError.toStdString();
        }
    }
    EXPECT_EQ(ReadBytes(exe.Path("tabulix.log")), exe.Path("job.batch-morvel").toUtf8() + "\r\n");
    EXPECT_TRUE(Store().contains("R=6"));
}

TEST_F(Program, ADisplayThatDoesNotAnswerIsSaidInOneLineLikeNone)
{
    // Qt aborts (exit code 134) on an X server it cannot open: a forwarding that has ended, a
    // local socket that is gone, xcb asked for by name with no display at all.
    for (const QStringList& variables :
         {QStringList{"DISPLAY=localhost:4711.0"}, QStringList{"DISPLAY=:4711"},
          QStringList{"QT_QPA_PLATFORM=xcb"},
          QStringList{"QT_QPA_PLATFORM=xcb", "DISPLAY=localhost:4711"}}) {
        const Result result = Run({}, 60000, variables);
        EXPECT_EQ(result.exitCode, 1) << variables.join(' ').toStdString();
        const QStringList lines =
            QString::fromLocal8Bit(result.standardError).split(u'\n', Qt::SkipEmptyParts);
        ASSERT_FALSE(lines.isEmpty()) << variables.join(' ').toStdString();
        EXPECT_EQ(lines.filter(QStringLiteral("display")).size(), 1)
            << result.standardError.toStdString();
        EXPECT_TRUE(lines.last().contains(QStringLiteral("PureConsole=1")));
    }
}

TEST_F(Program, ReadOnlyFolderStillStarts)
{
    // A store and a history that cannot be written (folders in their place) stop nothing.
    ASSERT_TRUE(QDir().mkpath(exe.Path("tabulix.ext")));
    ASSERT_TRUE(QDir().mkpath(exe.Path("tabulix.log")));
    const Result result = Run({"-P:Source=/x/*.xls,Target=/y,PureConsole=1"});
    EXPECT_EQ(result.exitCode, 0) << result.standardError.toStdString();
}

// The end of the process writes the history and the usage store: a log under either name would
// be lost, and would have damaged them first.
TEST_F(Program, ALogFileThatIsOneOfTheProgramsOwnFilesIsRefused)
{
    const QByteArray history = "/p/a.batch-morvel\r\n";
    WriteBytes(exe.Path("tabulix.log"), history);
    ASSERT_EQ(Run({"-U"}).exitCode, 0); // makes the usage store
    for (const QString& log :
         {exe.Path("tabulix.log"), exe.Path("tabulix.ext"), exe.Folder() + "/./tabulix.log"}) {
        const Result result =
            Run({QStringLiteral("-P:Source=%1/*.xls?,Target=%2,PureConsole=1,LogFile=%3")
                     .arg(exe.Path("in"), exe.Path("out"), log)});
        EXPECT_EQ(result.exitCode, 2) << log.toStdString();
        EXPECT_EQ(QString::fromLocal8Bit(result.standardError).trimmed(),
                  "tabulix: The log file \"" + log +
                      "\" is one of the program's own files (its recent projects or usage "
                      "counters), which the program writes again at its end; nothing was "
                      "converted.");
        EXPECT_EQ(ReadBytes(exe.Path("tabulix.log")), history);
        EXPECT_FALSE(QFileInfo::exists(exe.Path("out")));
    }
    EXPECT_NE(Store(), QStringList{"(does not decode)"}) << "the store is still whole";
}

TEST_F(Program, HelpAndVersionPrintAndTouchNothing)
{
    WriteBytes(exe.Path("tabulix.html"), "guide");
    const struct {
        const char* argument;
        QByteArray output; // the start of standard output
        const char* mustHold;
    } cases[] = {
        {"--help", "Usage: tabulix [-P:SETTINGS | PROJECT.batch-morvel | WORKBOOK", "--version"},
        {"--version", "Tabulix Converter " TABULIX_VERSION "\n", ""},
    };
    for (const auto& c : cases) {
        const Result result = Run({c.argument});
        EXPECT_EQ(result.exitCode, 0) << c.argument;
        EXPECT_TRUE(result.standardOutput.startsWith(c.output))
            << c.argument << ": " << result.standardOutput.toStdString();
        EXPECT_TRUE(result.standardOutput.contains(c.mustHold)) << c.argument;
        EXPECT_EQ(result.standardError, "") << c.argument;
    }
    EXPECT_TRUE(
        Run({"--help"})
            .standardOutput.contains(("User guide: " + exe.Path("tabulix.html") + "\n").toUtf8()));
    // Neither counted a start nor wrote a history.
    EXPECT_FALSE(QFileInfo::exists(exe.Path("tabulix.ext")));
    EXPECT_FALSE(QFileInfo::exists(exe.Path("tabulix.log")));
}

TEST_F(Program, HelpThatCannotBeWrittenFails)
{
    QProcess process;
    process.setStandardOutputFile("/dev/full");
    process.start(exe.Exe(), {"--help"});
    ASSERT_TRUE(process.waitForFinished(60000));
    EXPECT_EQ(process.exitCode(), 1);
    EXPECT_TRUE(process.readAllStandardError().contains("standard output"));
}
