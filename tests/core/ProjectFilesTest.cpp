// The command line, opening and saving projects, the default project and the history file.

#include "SmallDisk.h"
#include "TestSupport.h"
#include "batch/TpzMatch.h"
#include "batch/pzBatch.h"
#include "core/TpzApp.h"
#include "core/TpzInfo.h"
#include "core/TpzProject.h"
#include "platform/Exception.h"

#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>

namespace {

// Runs the start-up of a process whose executable lies in a temporary folder.
class StartUp : public ::testing::Test {
protected:
    // Each TEST_F gets a fresh fixture, so the default project, history and store that one test
    // writes beside the executable are gone before the next test starts.
    TempExe exe;
    // Collects every link opened while the fixture lives, in order; the notice tests count them
    // and check their prefixes through Links().
    OpenedLinks opened;

    // The settings, ProjectFile and whether the process goes on after the command line.
    struct Result {
        QStringList settings;
        QString projectFile;
        bool goesOn = true;
    };
    // Settings and project file are copied into the Result while the process is still alive,
    // because leaving this scope destroys the process and sets pzProject back to null.
    Result Start(const QString& argument)
    {
        TpzProcess process(exe.Exe(), argument);
        Result result;
        // False means the command line ended the run early, as the notice switches do; the
        // settings are still read afterwards.
        result.goesOn = process.StartUp();
        result.settings = pzProject->SettingsLines();
        result.projectFile = pzProject->ProjectFile();
        return result;
    }
    // This is where StartUp looks when the argument names no project; ProductConstants checks that
    // pzProject reports the same path.
    QString DefaultProject() const { return exe.Path("tabulix.batch-morvel"); }
};

} // namespace

// Pins the fixed strings of the product after a start-up with an empty argument; each filter puts
// '|' between its label and its mask, and the history file sits beside the executable.
TEST_F(StartUp, ProductConstants)
{
    TpzProcess process(exe.Exe(), "");
    ASSERT_TRUE(process.StartUp());
    EXPECT_EQ(pzProject->ConverterClass(), "TpzMorvel");
    EXPECT_EQ(pzProject->SourceMask(), "*.xls?");
    EXPECT_EQ(pzProject->SourceFilter(), "Excel Workbook (*.xls;*.xlsx)|*.xls;*.xlsx");
    EXPECT_EQ(pzProject->TargetExt(), ".txt");
    EXPECT_EQ(pzProject->ShortName(), "morvel");
    EXPECT_EQ(pzProject->ProjectExt(), ".batch-morvel");
    EXPECT_EQ(pzProject->ProjectFilter(), "Tabulix Project|*.batch-morvel");
    EXPECT_EQ(pzProject->Title(), "Tabulix Converter");
    EXPECT_EQ(pzProject->Version(), TABULIX_VERSION);
    EXPECT_EQ(pzProject->DefaultProjectFile(), DefaultProject());
    EXPECT_EQ(pzProject->HistoryFile(), exe.Path("tabulix.log"));
}

// The TpzProcess constructor sets the process globals and its destructor clears them; the matcher
// and SkipOwnerFiles are set only by StartUp.
TEST_F(StartUp, ProcessObjectsLiveExactlyAsLongAsTheProcess)
{
    {
        TpzProcess process(exe.Exe(), "x");
        EXPECT_NE(pzApp, nullptr);
        EXPECT_NE(pzInfo, nullptr);
        EXPECT_NE(pzProject, nullptr);
        EXPECT_NE(pzMain, nullptr);
        EXPECT_EQ(pzApp->ExeName(), exe.Exe());
        EXPECT_EQ(pzApp->FirstParam(), "x");
        // The second process throws while the first one lives, and the first stays usable: its
        // StartUp below still succeeds.
        EXPECT_THROW(TpzProcess(exe.Exe(), ""), Exception) << "only one at a time";
        EXPECT_EQ(pzMatch.load(), nullptr) << "the matcher comes with the start-up step";
        EXPECT_FALSE(SkipOwnerFiles.load());
        ASSERT_TRUE(process.StartUp());
        EXPECT_NE(dynamic_cast<TpzMatch*>(pzMatch.load()), nullptr);
        EXPECT_TRUE(SkipOwnerFiles.load());
    }
    // Leaving the block destroyed the process, which reset every global, the matcher included.
    EXPECT_EQ(pzMatch.load(), nullptr);
    EXPECT_EQ(pzApp, nullptr);
    EXPECT_EQ(pzInfo, nullptr);
    EXPECT_EQ(pzProject, nullptr);
    EXPECT_EQ(pzMain, nullptr);
    // Shutdown wrote the history and the store beside the executable.
    EXPECT_TRUE(QFileInfo::exists(exe.Path("tabulix.log")));
    EXPECT_TRUE(QFileInfo::exists(exe.Path("tabulix.ext")));
}

// "-P" or "-p", with or without one ':' after it, carries settings separated by ',' or ';'. Each
// item becomes one settings line, and no project file is loaded.
TEST_F(StartUp, SettingsSwitch)
{
    struct Case {
        const char* argument;
        QStringList settings;
    };
    // Values are kept as given, so "/out" gets no slash. When the only setting is a single
    // workbook, a Target of its folder is added: "/in/a.xlsx" gives "Target=/in/". Two commas in a
    // row keep an empty line.
    const Case cases[] = {
        {"-P:Source=/in/*.xls,Target=/out/,PureConsole=1",
         {"Source=/in/*.xls", "Target=/out/", "PureConsole=1"}},
        {"-p:Source=/in/*.xls;Target=/out;PureConsole=1",
         {"Source=/in/*.xls", "Target=/out", "PureConsole=1"}},
        {"-PSource=/in/a.xlsx", {"Source=/in/a.xlsx", "Target=/in/"}}, // target from the source
        {"-P::Source=/x", {":Source=/x"}},                             // only one ":" goes
        {"-P:Source=/in/*.xls,,Target=/o", {"Source=/in/*.xls", "", "Target=/o"}},
    };
    // Start creates and destroys its own process each time, so no case sees the globals of the one
    // before.
    for (const Case& c : cases) {
        const Result result = Start(c.argument);
        EXPECT_TRUE(result.goesOn);
        EXPECT_EQ(result.settings, c.settings) << c.argument;
        EXPECT_EQ(result.projectFile, "") << c.argument;
    }
}

// An empty argument, a lone "-", a single character, and unknown switch letters with or without
// more text all load the default project. While that file is missing, the settings are empty and
// the run still goes on.
TEST_F(StartUp, NoArgumentOrOneCharacterLoadsTheDefaultProject)
{
    for (const char* argument : {"", "-", "x", "-Z", "-Zany"}) {
        const Result result = Start(argument);
        EXPECT_TRUE(result.goesOn) << argument;
        EXPECT_EQ(result.projectFile, DefaultProject()) << argument;
        EXPECT_TRUE(result.settings.isEmpty()) << argument;
    }
    // The default project is read line by line with the CRLF ends dropped; PureConsole=True in it
    // then makes the run a console run.
    WriteBytes(DefaultProject(), "Source=/d/*.xls?\r\nPureConsole=True\r\n");
    const Result result = Start("");
    EXPECT_EQ(result.settings, QStringList({"Source=/d/*.xls?", "PureConsole=True"}));
    // IsConsoleRun is static and is asked after StartUp, while this process is still alive.
    TpzProcess process(exe.Exe(), "");
    process.StartUp();
    EXPECT_TRUE(TpzProcess::IsConsoleRun());
}

// "-I" (install) and "-u" or "-U" (uninstall) each open one notice link and end the start-up. No
// project is loaded and no matcher is made, yet the history is still written at shutdown.
TEST_F(StartUp, NoticesOpenTheirLinkAndEndTheProcess)
{
    const Result install = Start("-Iref=setup&lang=en");
    EXPECT_FALSE(install.goesOn);
    EXPECT_TRUE(install.settings.isEmpty());
    EXPECT_EQ(install.projectFile, "") << "no project is loaded";
    const Result uninstall = Start("-u");
    EXPECT_FALSE(uninstall.goesOn);
    {
        TpzProcess process(exe.Exe(), "-U");
        EXPECT_FALSE(process.StartUp());
        EXPECT_EQ(pzMatch.load(), nullptr) << "a notice ends the start before the matcher";
    }
    // One link for each of the three notice start-ups, in the order they ran.
    ASSERT_EQ(opened.Links().size(), 3);
    EXPECT_TRUE(opened.Links().at(0).startsWith(
        QStringLiteral("%1/net/?a=ins&p=morvel&").arg(TpzInfo::WebSite)));
    // The text after "-I" is appended to the install link behind an '&'.
    EXPECT_TRUE(opened.Links().at(0).endsWith("&ref=setup&lang=en"));
    EXPECT_TRUE(opened.Links().at(1).startsWith(
        QStringLiteral("%1/net/?a=uni&p=morvel&").arg(TpzInfo::WebSite)));
    // Ending early still writes the history and the store.
    EXPECT_TRUE(QFileInfo::exists(exe.Path("tabulix.log")));
}

// Each "-Q" start-up ends early and stores its value under "+". Every case gives the same answer
// as ParseBoolean with a default of true: "" and "yes" give True, "0" and "False" give False. A
// stored True stops the next install notice from opening.
TEST_F(StartUp, TheQuietSwitchTurnsTheNoticesOffAndOn)
{
    struct Case {
        const char* argument;
        const char* stored; // the store's "+" after it
        bool noticeOpened;  // then an install notice opens
    };
    const Case cases[] = {
        {"-Q", "True", false},      {"-q0", "False", true},   {"-Q1", "True", false},
        {"-QFalse", "False", true}, {"-Qyes", "True", false},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(Start(c.argument).goesOn) << c.argument;
        // The count is taken here, so only a link opened by the following "-Ix" start-up can raise
        // it.
        const qsizetype before = opened.Links().size();
        Start("-Ix");
        // This process is only constructed, not started; that is enough for pzInfo to hold the
        // store written by the earlier shutdowns.
        TpzProcess process(exe.Exe(), "");
        EXPECT_EQ(pzInfo->StoreValue("+"), c.stored) << c.argument;
        EXPECT_EQ(opened.Links().size() > before, c.noticeOpened) << c.argument;
    }
}

// An existing file with the project extension is loaded as the project and put into the history.
// At shutdown the history file holds that one path followed by CRLF.
TEST_F(StartUp, AProjectFileArgumentIsLoadedAndRemembered)
{
    const QString project = exe.Path("job.batch-morvel");
    WriteBytes(project, "Source=/in/*.xls?\r\nTarget=/out/\r\n");
    {
        TpzProcess process(exe.Exe(), project);
        ASSERT_TRUE(process.StartUp());
        EXPECT_EQ(pzProject->ProjectFile(), project);
        EXPECT_EQ(pzProject->Source(), "/in/*.xls?");
        EXPECT_EQ(pzProject->History(), QStringList({project}));
    }
    // "/" starts a path here, not a switch: an absolute path is never taken for "-P" or "-U".
    EXPECT_EQ(ReadBytes(exe.Path("tabulix.log")), project.toUtf8() + "\r\n");
}

// A NUL once ended the text: one at the start lost every setting, and the window opened in
// place of the console run. NULs are left out and the rest is read.
TEST_F(StartUp, NulCharactersInAProjectFileLoseNoSetting)
{
    const QString project = exe.Path("job.batch-morvel");
    // The length is given explicitly because a plain C-string constructor would stop at the
    // leading NUL. The 52 bytes are 1 NUL + 15 for "PureConsole=1\r\n" + 17 for the Source text +
    // NUL + CRLF + 2 NULs + 14 for "Target=/out/\r\n".
    const QByteArray bytes("\0PureConsole=1\r\nSource=/in/*.xls?\0\r\n\0\0Target=/out/\r\n", 52);
    // This guards the explicit length: if any NUL were cut off, the count would not be 4.
    ASSERT_EQ(bytes.count('\0'), 4);
    WriteBytes(project, bytes);
    TpzProcess process(exe.Exe(), project);
    ASSERT_TRUE(process.StartUp());
    EXPECT_EQ(pzProject->Source(), "/in/*.xls?");
    EXPECT_EQ(pzProject->Target(), "/out/");
    EXPECT_TRUE(pzProject->PureConsole());
}

// A missing project file still becomes the ProjectFile and the run goes on with empty settings. It
// is not added to the history, and with no PureConsole the run is not a console run.
TEST_F(StartUp, AnUnreadableProjectFileLeavesEmptySettings)
{
    const Result result = Start(exe.Path("missing.batch-morvel"));
    EXPECT_TRUE(result.goesOn);
    EXPECT_TRUE(result.settings.isEmpty());
    EXPECT_EQ(result.projectFile, exe.Path("missing.batch-morvel"));
    TpzProcess process(exe.Exe(), exe.Path("missing.batch-morvel"));
    process.StartUp();
    EXPECT_TRUE(pzProject->History().isEmpty());
    EXPECT_FALSE(TpzProcess::IsConsoleRun());
}

// An absolute path that is not a project becomes the Source, and its folder with a trailing '/'
// becomes the Target; no project file is set.
TEST_F(StartUp, AWorkbookArgumentBecomesTheSource)
{
    const Result result = Start("/data/in/book.xlsx");
    EXPECT_EQ(result.settings, QStringList({"Source=/data/in/book.xlsx", "Target=/data/in/"}));
    EXPECT_EQ(result.projectFile, "");
}

// A relative argument is resolved against the current folder. The folder is switched back right
// after Start so that the tests that follow are unaffected.
TEST_F(StartUp, ARelativeArgumentIsMadeAbsolute)
{
    const QString previous = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(exe.Folder()));
    const Result result = Start("book.xls");
    QDir::setCurrent(previous);
    const QString full = QFileInfo(exe.Path("book.xls")).absoluteFilePath();
    EXPECT_EQ(result.settings,
              QStringList({"Source=" + full, "Target=" + QFileInfo(full).absolutePath() + "/"}));
}

// A console run needs PureConsole to be true and a Source without "http". The check for "http" is
// case-sensitive and finds the text anywhere in the path. "$1" is not a Boolean, so the default of
// false holds.
TEST_F(StartUp, RunMode)
{
    struct Case {
        const char* argument;
        bool console;
    };
    const Case cases[] = {
        {"-P:Source=/in/*.xls,Target=/out,PureConsole=1", true},
        {"-P:Source=/in/*.xls,Target=/out,PureConsole=True", true},
        {"-P:Source=http://h/a.xlsx,Target=/out,PureConsole=1", false},
        {"-P:Source=/in/http/a.xlsx,Target=/out,PureConsole=1", false}, // "http" anywhere
        {"-P:Source=/in/HTTP/a.xlsx,Target=/out,PureConsole=1", true},  // letter case counts
        {"-P:Source=/in/*.xls,Target=/out,PureConsole=0", false},
        {"-P:Source=/in/*.xls,Target=/out,PureConsole=$1", false}, // no Boolean: the default
        {"-P:Source=/in/*.xls,Target=/out", false},
    };
    for (const Case& c : cases) {
        TpzProcess process(exe.Exe(), c.argument);
        ASSERT_TRUE(process.StartUp());
        EXPECT_EQ(TpzProcess::IsConsoleRun(), c.console) << c.argument;
    }
}

namespace {

// Builds a TpzProject without a process, so the product values the process would supply are set by
// hand in MakeProject.
class ProjectFiles : public ::testing::Test {
protected:
    TempExe exe;
    // exe is declared first, so it is built before MakeProject reads exe.Exe() and destroyed after
    // the project, whose destruction still writes into exe's folder.
    std::unique_ptr<TpzProject> project = MakeProject();

    std::unique_ptr<TpzProject> MakeProject()
    {
        auto made = std::make_unique<TpzProject>(exe.Exe());
        made->SetShortName("morvel");
        made->SetProjectExt(".batch-morvel");
        return made;
    }
};

} // namespace

// Opening a path without the project extension only replaces the Source; Target and the other
// lines stay, and ProjectFile is cleared.
TEST_F(ProjectFiles, OpenAWorkbookKeepsTheTargetAndOptions)
{
    project->SetSettingsLines({"Source=/old/*.xls?", "Target=/keep/", "ThreadsCount=3"});
    project->SetProjectFile("/elsewhere/new.xlsx");
    project->Open();
    EXPECT_EQ(project->SettingsLines(),
              QStringList({"Source=/elsewhere/new.xlsx", "Target=/keep/", "ThreadsCount=3"}));
    EXPECT_EQ(project->ProjectFile(), "");
}

// When the project cannot be read, Open leaves the settings and the history as they were.
TEST_F(ProjectFiles, OpenAnUnreadableProjectKeepsTheSettings)
{
    project->SetSettingsLines({"Source=/a"});
    project->SetProjectFile(exe.Path("gone.batch-morvel"));
    project->Open();
    EXPECT_EQ(project->SettingsLines(), QStringList({"Source=/a"}));
    EXPECT_TRUE(project->History().isEmpty());
    // A folder with a project's name cannot be read either.
    ASSERT_TRUE(QDir().mkpath(exe.Path("dir.batch-morvel")));
    project->SetProjectFile(exe.Path("dir.batch-morvel"));
    project->Open();
    EXPECT_EQ(project->SettingsLines(), QStringList({"Source=/a"}));
}

// With no project file, Open parses OptionText as the settings. An empty Target is filled from the
// Source's folder, "/in/a.xls" giving "/in/"; a Source without a folder leaves no Target line at
// all.
TEST_F(ProjectFiles, OptionTextBecomesTheSettingsWhenThereIsNoProjectFile)
{
    project->SetOptionText("Source=/in/a.xls\r\nTarget=");
    project->SetProjectFile("");
    project->Open();
    EXPECT_EQ(project->Target(), "/in/");
    project->SetOptionText("Source=a.xls");
    project->Open();
    EXPECT_EQ(project->SettingsLines(), QStringList({"Source=a.xls"})) << "no folder, no target";
}

// New clears the project file and the settings but keeps OptionText for the next Open.
TEST_F(ProjectFiles, NewEmptiesEverythingButOptionText)
{
    project->SetOptionText("Source=/x");
    project->SetProjectFile(exe.Path("a.batch-morvel"));
    project->SetSettingsLines({"Source=/y"});
    project->New();
    EXPECT_EQ(project->ProjectFile(), "");
    EXPECT_TRUE(project->SettingsLines().isEmpty());
    EXPECT_EQ(project->OptionText(), "Source=/x");
}

// Store writes each line with CRLF. A line that is not key=value, such as "kept line", survives. A
// new key is appended at the end, and an empty value removes its line.
TEST_F(ProjectFiles, StoreWritesTheFileAndTheHistory)
{
    const QString file = exe.Path("a.batch-morvel");
    project->SetSettingsLines({"Source=/in/*.xls?", "kept line", "Subdir=True"});
    project->SetOption("Target", "/out/");
    project->SetOption("Subdir", "");
    project->SetProjectFile(file);
    project->Store(true);
    EXPECT_EQ(ReadBytes(file), "Source=/in/*.xls?\r\nkept line\r\nTarget=/out/\r\n");
    EXPECT_EQ(project->History(), QStringList({file}));

    // Saving again under a name the history holds keeps its place.
    const QString other = exe.Path("b.batch-morvel");
    project->SetProjectFile(other);
    project->Store(true);
    project->SetProjectFile(file);
    project->Store(true);
    EXPECT_EQ(project->History(), QStringList({other, file}));
}

// A failed Store throws an Exception whose message contains the full path, and the history stays
// unchanged.
TEST_F(ProjectFiles, StoreIntoAMissingFolderNamesTheFile)
{
    const QString file = exe.Path("missing/folder/a.batch-morvel");
    project->SetSettingsLines({"Source=/in"});
    project->SetProjectFile(file);
    try {
        project->Store(true);
        FAIL() << "no error";
    } catch (const Exception& error) {
        EXPECT_TRUE(error.Message().contains(file)) << error.Message().toStdString();
    }
    EXPECT_TRUE(project->History().isEmpty()) << "a project that was not saved is not recent";

    // With an empty ProjectFile, Store(true) throws while Store(false) returns without error.
    project->SetProjectFile("");
    EXPECT_THROW(project->Store(true), Exception);
    EXPECT_NO_THROW(project->Store(false));
}

// The three-byte UTF-8 mark is skipped when reading, the rest is decoded as UTF-8, and Store
// writes the text back without the mark and with CRLF after the last line.
TEST_F(ProjectFiles, AProjectWithAUtf8MarkIsWrittenBackWithout)
{
    const QString file = exe.Path("bom.batch-morvel");
    WriteBytes(file, "\xEF\xBB\xBFSource=/in/caf\xC3\xA9/*.xls?\r\nTarget=/out/");
    project->SetProjectFile(file);
    project->Open();
    EXPECT_EQ(project->Source(), QString::fromUtf8("/in/café/*.xls?"));
    project->Store(true);
    EXPECT_EQ(ReadBytes(file), "Source=/in/caf\xC3\xA9/*.xls?\r\nTarget=/out/\r\n");
}

// Each Open of a readable project puts it at the front of the history. The history file is written
// when the project is destroyed and read again by the next TpzProject built on the same
// executable.
TEST_F(ProjectFiles, HistorySurvivesTheProject)
{
    const QString a = exe.Path("a.batch-morvel");
    const QString b = exe.Path("b.batch-morvel");
    WriteBytes(a, "Source=/a\r\n");
    WriteBytes(b, "Source=/b\r\n");
    for (const QString& file : {a, b}) {
        project->SetProjectFile(file);
        project->Open();
    }
    project.reset();
    EXPECT_EQ(ReadBytes(exe.Path("tabulix.log")), (b + "\r\n" + a + "\r\n").toUtf8());
    project = MakeProject();
    EXPECT_EQ(project->History(), QStringList({b, a}));
}

// The fixed seed gives the same noise on every run. Each sample is written both as the history
// file and as a project, and a fresh project is made so that the history is read again from it.
TEST_F(ProjectFiles, GarbageFilesFallBackQuietly)
{
    QRandomGenerator random(2019);
    QByteArray noise(4096, '\0');
    for (char& byte : noise) {
        byte = static_cast<char>(random.bounded(256));
    }
    const QByteArray garbage[] = {
        noise,
        QByteArray(),
        QByteArray("\xFF\xFE\x00", 3), // a UTF-16 mark and half a character
        QByteArray("\xFE\xFF"),
        QByteArray("\x00Source=/a\r\n", 12),
        QByteArray(100000, '='),
        QByteArray("PK\x03\x04\x14\x00\x06\x00", 8), // the start of a workbook, not a project
    };
    for (const QByteArray& bytes : garbage) {
        WriteBytes(exe.Path("tabulix.log"), bytes);
        WriteBytes(exe.Path("g.batch-morvel"), bytes);
        project = MakeProject();
        // Whatever the history file holds, the entries offered are never empty strings.
        for (const QString& entry : project->History()) {
            EXPECT_FALSE(entry.isEmpty());
        }
        project->SetProjectFile(exe.Path("g.batch-morvel"));
        project->Open();
        // After opening the garbage, these three options still hold their defaults.
        EXPECT_EQ(project->ThreadsCount(), 1);
        EXPECT_EQ(project->IsOverwrite(), TpzOverwrite::Overwrite);
        EXPECT_TRUE(project->KeepTargetSubdirs());
    }
}

namespace {

// XDG_CONFIG_HOME pointed at a temporary folder while the test runs.
class UserFiles : public ::testing::Test {
protected:
    // The test reads the configuration folder from XDG_CONFIG_HOME, which points here while the
    // test runs.
    QTemporaryDir config;
    OpenedLinks opened;

    void SetUp() override
    {
        // Whether the variable was set is kept apart from its value, so TearDown can tell an unset
        // variable from an empty one.
        FHad = qEnvironmentVariableIsSet("XDG_CONFIG_HOME");
        FSaved = qgetenv("XDG_CONFIG_HOME");
        qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
    }
    void TearDown() override
    {
        if (FHad) {
            qputenv("XDG_CONFIG_HOME", FSaved);
        } else {
            qunsetenv("XDG_CONFIG_HOME");
        }
    }
    // The program's own files live in a "tabulix" subfolder of the configuration folder.
    QString Own(const QString& name) const { return config.filePath("tabulix/" + name); }

private:
    bool FHad = false;
    QByteArray FSaved;
};

} // namespace

// Folders that take no new file even for root stand in for a system folder: /proc, and a path
// running through a regular file. An installed program (its guide in the installed place)
// keeps out of its folder even where it could write there.
TEST_F(UserFiles, BesideAWritableProgramElseInTheConfigurationFolder)
{
    // FilesBaseFor keeps the executable's own name as the base. It returns the executable path
    // when the folder can take a file, and otherwise the same name under Own(). The "prefix"
    // layout with the guide in share/doc/tabulix counts as installed.
    TempExe exe;
    WriteBytes(exe.Path("file"), "");
    ASSERT_TRUE(QDir().mkpath(exe.Path("prefix/bin")));
    ASSERT_TRUE(QDir().mkpath(exe.Path("prefix/share/doc/tabulix")));
    WriteBytes(exe.Path("prefix/share/doc/tabulix/tabulix.html"), "guide");
    const struct {
        QString exeName;
        QString base;
    } cases[] = {
        {exe.Exe(), exe.Exe()},
        {"/proc/tabulix", Own("tabulix")},
        {exe.Path("file/renamed"), Own("renamed")},
        {exe.Path("prefix/bin/tabulix"), Own("tabulix")},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(TpzApp::FilesBaseFor(c.exeName), c.base) << c.exeName.toStdString();
    }
    // Asking for a base in the configuration folder creates that folder.
    EXPECT_TRUE(QFileInfo(Own("")).isDir()) << "the configuration folder is made";
    // Only the file the test wrote is left in the folder, so testing whether the folder can be
    // written leaves no file behind.
    EXPECT_EQ(QDir(exe.Folder()).entryList(QDir::Hidden | QDir::Files), QStringList({"file"}))
        << "the probe leaves nothing behind";
    EXPECT_TRUE(QDir(exe.Path("prefix/bin"))
                    .isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
}

// For an executable under /proc, the default project, the store and, at shutdown, the history all
// use the configuration folder.
TEST_F(UserFiles, AnInstalledProgramKeepsItsFilesInTheConfigurationFolder)
{
    ASSERT_TRUE(QDir().mkpath(Own("")));
    WriteBytes(Own("tabulix.batch-morvel"), "Source=/in/*.xls?\r\n");
    {
        TpzProcess process("/proc/tabulix", "");
        ASSERT_TRUE(process.StartUp());
        EXPECT_EQ(pzProject->ProjectFile(), Own("tabulix.batch-morvel"));
        EXPECT_EQ(pzProject->SettingsLines(), QStringList({"Source=/in/*.xls?"}));
        EXPECT_EQ(pzInfo->StoreFile(), Own("tabulix.ext"));
    }
    EXPECT_EQ(ReadBytes(Own("tabulix.log")), Own("tabulix.batch-morvel").toUtf8() + "\r\n");
    // Constructing a second process, without StartUp, reads back the store the first one wrote at
    // shutdown.
    TpzProcess again("/proc/tabulix", "");
    EXPECT_EQ(pzInfo->StoreValue("R"), "2") << "the store was written and read back";
}

// An installed program whose home cannot be written said two lines on every run, -P runs
// included: one line says it for both files.
TEST_F(UserFiles, AConfigurationFolderThatCannotBeWrittenIsSaidOnce)
{
    // The configuration path runs through a regular file, so its tabulix folder cannot be created.
    WriteBytes(config.filePath("file"), "");
    qputenv("XDG_CONFIG_HOME", config.filePath("file/config").toLocal8Bit());
    TpzProcess process("/proc/tabulix", "-P:Source=/in/*.xls?,Target=/out,PureConsole=1");
    ASSERT_TRUE(process.StartUp());
    const QString folder = config.filePath("file/config/tabulix/");
    // HistoryFile still names the path in the folder that cannot be made, and SaveState holds one
    // message covering both the history and the counters.
    EXPECT_EQ(pzProject->HistoryFile(), folder + "tabulix.log");
    EXPECT_EQ(TpzProcess::SaveState(),
              QStringList{"Cannot keep the recent projects and usage counters in \"" + folder +
                          "\": No such file or directory"});
}

// Built without SetShortName, the history file is the executable path plus ".log". Blank and
// whitespace-only lines are hidden from History() but kept on disk. The new entry goes first, and
// CRLF is added after the last line.
TEST(History, EveryLineTheUserHadIsWrittenBack)
{
    TempExe exe;
    const QString file = exe.Exe() + ".log";
    WriteBytes(file,
               "/p/a.batch-morvel\r\n\r\n/p/tab\there.batch-morvel\r\n  \r\n/p/b.batch-morvel");
    {
        TpzProject project(exe.Exe());
        project.SetProjectExt(".batch-morvel");
        // The menu shows the entries, not the blank lines.
        EXPECT_EQ(project.History(), QStringList({"/p/a.batch-morvel", "/p/tab\there.batch-morvel",
                                                  "/p/b.batch-morvel"}));
        project.SetProjectFile("/p/new.batch-morvel");
        project.AddToHistory();
    }
    EXPECT_EQ(ReadBytes(file), "/p/new.batch-morvel\r\n/p/a.batch-morvel\r\n\r\n"
                               "/p/tab\there.batch-morvel\r\n  \r\n/p/b.batch-morvel\r\n");
}

// The disk is filled after the project has read the old history, so only the write of the new
// history fails.
TEST(History, AFullDiskKeepsTheOldHistoryAndSaysSo)
{
    SmallDisk disk;
    if (!disk.Mounted()) {
        GTEST_SKIP() << "mounting a small tmpfs needs root";
    }
    const QString exe = QString::fromStdString(disk.Path()) + "/tabulix";
    WriteBytes(exe + ".log", "/p/a.batch-morvel\r\n");
    {
        TpzProject project(exe);
        disk.Fill();
        project.SetProjectFile("/p/" + QString(300, u'b') + ".batch-morvel");
        project.AddToHistory();
        try {
            project.WriteHistory();
            FAIL() << "written on a full disk";
        } catch (const Exception& e) {
            EXPECT_TRUE(e.Message().contains(exe + ".log")) << e.what();
        }
    }
    // After the project is gone the file still holds only the old line, so neither the failed
    // write nor leaving the scope replaced it.
    EXPECT_EQ(ReadBytes(exe + ".log"), "/p/a.batch-morvel\r\n");
}
