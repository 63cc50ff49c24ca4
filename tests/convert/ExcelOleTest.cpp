// TpzExcelOle and the calls of TpzMorvel, against a stand-in spreadsheet application that
// records every call: the instance per worker, the version, the open options, the order of the
// conversion's steps and every failure recorded on its item.

#include "MorvelTestSupport.h"
#include "core/TpzInfo.h"
#include "platform/automation/Automation.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <gtest/gtest.h>
#include <mutex>
#include <set>
#include <thread>

using namespace automation;
using namespace morveltest;

namespace {

// What the stand-in does, and what it was asked.
struct Fake {
    // Lock guards Calls, Threads and Created, because several worker threads can reach the same
    // Fake at once; Record, TakeCalls and MakeFakeApp all take it.
    std::mutex Lock;
    // Calls holds every invocation as one "name args" string, in the order the calls happened;
    // TakeCalls empties it, so each case of a looping test sees only its own calls.
    QStringList Calls;
    // Threads holds the id of each thread that recorded a call; a single-worker run must leave
    // exactly one id here, and it must not be the test's thread.
    std::set<std::thread::id> Threads;
    // Created counts each time MakeFakeApp runs, that is, how many applications the workers
    // started.
    int Created = 0;

    // VersionValue is what the application's Version returns; tests set it to a string, number or
    // unparsable value to drive TpzExcelOle::ParseVersion and what follows from the result.
    Variant VersionValue{"16.0"};
    bool VersionFails = false;
    bool CloseFails = false;
    bool SaveFails = false;
    // OpenFailsFor is matched with endsWith, so "a.xls" fails only the path ending in it; an empty
    // value turns the failure off.
    QString OpenFailsFor; // a file name whose Open fails
    bool HasVBProject = false;
    bool HasVBProjectFails = false;
    // Path is returned for the application's Path property; the macro test expects AppExePath to
    // be this folder with "/EXCEL.EXE" appended.
    QString Path{"/opt/spreadsheet"};

    // Record appends the call and notes the calling thread under one lock, so the order in Calls
    // matches the order the calls arrived, whichever worker made them.
    void Record(const QString& call)
    {
        std::lock_guard guard(Lock);
        Calls.append(call);
        Threads.insert(std::this_thread::get_id());
    }
    QStringList TakeCalls()
    {
        std::lock_guard guard(Lock);
        // std::exchange returns the recorded list and leaves an empty one in its place under the
        // same lock, so no call is lost between the read and the reset.
        return std::exchange(Calls, {});
    }
};

// The automation objects reach the current test's Fake through gFake; SetUp sets it and TearDown
// clears it, so it is valid only while an ExcelOle test runs.
Fake* gFake = nullptr;

// Describe renders the arguments as "Type:value" joined by bare commas, with "<missing>" for an
// omitted optional argument; e.g. ("x.txt", missing, false) gives
// "String:x.txt,<missing>,Boolean:False", and the tests' expected strings must match this form
// exactly.
QString Describe(std::span<const Variant> args)
{
    QStringList parts;
    for (const Variant& a : args) {
        parts.append(a.IsMissing() ? QStringLiteral("<missing>")
                                   : VarTypeName(a.Type()) + u':' + a.ToString());
    }
    return parts.join(u',');
}

// WriteTarget serves SaveAs on both books and sheets; when SaveFails is set it throws before
// writing, so any old target left intact is left by the code under test, not by this helper.
void WriteTarget(std::span<const Variant> args)
{
    if (gFake->SaveFails) {
        throw AutomationError(DISP_E_EXCEPTION, QStringLiteral("the disk is full"));
    }
    // A successful save writes the literal "saved" to the path passed as the first argument, which
    // the tests then read back.
    WriteFile(Argument(args, 0).ToString(), "saved");
}

// FakeSheet is what Sheets and ActiveSheet return; its records start with its name, so "Sheet2
// SaveAs ..." or "ActiveSheet SaveAs ..." shows which sheet was asked to save.
class FakeSheet : public AutomationObject {
public:
    explicit FakeSheet(QString name) : FName(std::move(name)) {}
    Variant Invoke(const QString& name, InvokeKind, std::span<const Variant> args) override
    {
        // trimmed drops the trailing space left when the call has no arguments, e.g. "Book
        // ActiveSheet".
        gFake->Record((FName + u' ' + name + u' ' + Describe(args)).trimmed());
        if (name == u"SaveAs") {
            WriteTarget(args);
            return {};
        }
        // Any other member throws UnknownMember, so only the members handled above succeed.
        throw UnknownMember(name);
    }

private:
    QString FName;
};

// FakeBook is returned by each Open and keeps the opened path, so that Close can tell whether the
// source still existed at that moment.
class FakeBook : public AutomationObject {
public:
    explicit FakeBook(QString file) : FFile(std::move(file)) {}
    Variant Invoke(const QString& name, InvokeKind, std::span<const Variant> args) override
    {
        QString call = QStringLiteral("Book ") + name + u' ' + Describe(args);
        // The suffix added on Close lets the tests prove that source handling such as DeleteSource
        // happens only after the workbook is closed.
        if (name == u"Close") {
            // Whether the source is still there when its workbook closes.
            call += QFileInfo::exists(FFile) ? QStringLiteral(" (source present)")
                                             : QStringLiteral(" (source gone)");
        }
        // The call is recorded before any failure is thrown, so a failing Close or SaveAs still
        // appears in Calls.
        gFake->Record(call.trimmed());
        if (name == u"SaveAs") {
            WriteTarget(args);
            return {};
        }
        if (name == u"Close") {
            // With CloseFails the close throws after being recorded;
            // AFailingCloseDoesNotKeepTheWorkbookForTheNextItem then expects the next item to open
            // and save as usual.
            if (gFake->CloseFails) {
                throw AutomationError(E_FAIL);
            }
            return {};
        }
        if (name == u"Sheets") {
            // The sheet's name is "Sheet" plus the argument as text, e.g. Sheets(-3) yields
            // "Sheet-3", which the sheet tests match on.
            return std::make_shared<FakeSheet>(QStringLiteral("Sheet") +
                                               Argument(args, 0).ToString());
        }
        if (name == u"ActiveSheet") {
            return std::make_shared<FakeSheet>(QStringLiteral("ActiveSheet"));
        }
        if (name == u"HasVBProject") {
            if (gFake->HasVBProjectFails) {
                throw AutomationError(DISP_E_EXCEPTION, QStringLiteral("no access"));
            }
            // The bool converts to a Variant; with HasVBProjectFails set the call throws instead.
            return gFake->HasVBProject;
        }
        throw UnknownMember(name);
    }

private:
    QString FFile;
};

// FakeApp answers both as the application and as its Workbooks collection: Workbooks returns the
// same object, so Open is recorded here without a book prefix.
class FakeApp : public AutomationObject {
public:
    Variant Invoke(const QString& name, InvokeKind kind, std::span<const Variant> args) override
    {
        // Property writes are prefixed "put ", so a write such as "put DisplayAlerts
        // Boolean:False" is told apart from a read of the same name.
        gFake->Record(((kind == InvokeKind::Put ? QStringLiteral("put ") : QString()) + name +
                       u' ' + Describe(args))
                          .trimmed());
        if (name == u"Version") {
            if (gFake->VersionFails) {
                throw AutomationError(E_FAIL);
            }
            return gFake->VersionValue;
        }
        if (name == u"DisplayAlerts" || name == u"Quit" || name == u"Workbooks") {
            // This calls the class's own shared_from_this, which locks FSelf; it needs MakeFakeApp
            // to have set FSelf first.
            return name == u"Workbooks" ? Variant(std::shared_ptr<FakeApp>(shared_from_this()))
                                        : Variant();
        }
        if (name == u"Open") {
            const QString file = Argument(args, 0).ToString();
            // An empty OpenFailsFor never fails; otherwise only the file whose path ends with it
            // fails to open.
            if (!gFake->OpenFailsFor.isEmpty() && file.endsWith(gFake->OpenFailsFor)) {
                // The message carries the full path, and tests expect it verbatim as the item's
                // ResultText.
                throw AutomationError(DISP_E_EXCEPTION,
                                      QStringLiteral("Cannot open \"%1\": damaged").arg(file));
            }
            return std::make_shared<FakeBook>(file);
        }
        if (name == u"Path") {
            return gFake->Path;
        }
        throw UnknownMember(name);
    }

    // This is not std::enable_shared_from_this: it returns whatever FSelf still points to, or null
    // if FSelf was never set or has expired.
    std::shared_ptr<FakeApp> shared_from_this() { return FSelf.lock(); }
    // FSelf is weak, so the application does not keep itself alive through its own pointer.
    std::weak_ptr<FakeApp> FSelf;
};

// MakeFakeApp is the factory registered under ExcelProgID; it counts each start under the lock
// because workers on different threads may start applications at the same time.
std::shared_ptr<AutomationObject> MakeFakeApp()
{
    {
        std::lock_guard guard(gFake->Lock);
        ++gFake->Created;
    }
    auto app = std::make_shared<FakeApp>();
    // FSelf must be set before the application is handed out, or Workbooks would return an empty
    // pointer.
    app->FSelf = app;
    return app;
}

class ExcelOle : public ::testing::Test {
protected:
    // process holds the options the tests change with Set and the source and output folders
    // reached through In and Out.
    MorvelProcess process;
    Fake fake;
    TpzBatch batch;

    void SetUp() override
    {
        // gFake is set before the class is registered, so the first call of the factory already
        // finds the Fake.
        gFake = &fake;
        RegisterAutomationClass(ExcelProgID, MakeFakeApp);
    }
    void TearDown() override
    {
        // Unregistering before clearing gFake means no factory call can run against a null gFake.
        UnregisterAutomationClass(ExcelProgID);
        gFake = nullptr;
    }

    // Sources a.xls, b.xls ... in the source folder.
    QStringList Sources(int count)
    {
        QStringList files;
        for (int i = 0; i < count; ++i) {
            // QChar(u'a' + i) names the files in order: i = 0 gives a.xls, i = 1 gives b.xls.
            files.append(process.In(QString(QChar(u'a' + i)) + ".xls"));
            // The content is not a workbook; the fake never reads the file, it only checks that it
            // exists.
            WriteFile(files.last(), "book");
        }
        return files;
    }
    QString Save(const QString& source) const
    {
        // The expected SaveAs record: the target is the source's complete base name with ".txt" in
        // the output folder, e.g. a.xls gives Out("a.txt"), followed by the format argument.
        return QStringLiteral("Book SaveAs String:%1,Smallint:-4158")
            .arg(process.Out(QFileInfo(source).completeBaseName() + ".txt"));
    }
};

// Calls a test makes on a worker directly, on its own thread.
class Probe : public TpzMorvel {
public:
    using TpzExcelOle::CloseWorkbook;
    using TpzExcelOle::OpenWorkbook;
    using TpzMorvel::TpzMorvel;
};

} // namespace

TEST(ParseVersion, ReadsTheMajorVersion)
{
    struct Case {
        Variant Value;
        int32_t Expected;
    };
    // Strings and numbers both parse: "16.0" and 16.0 both give 16, and 160 also gives 16; empty,
    // non-numeric, null, missing and "1.2.3" all give 0.
    const std::vector<Case> cases = {
        {Variant("16.0"), 16}, {Variant("12.0"), 12},    {Variant("11.0"), 11},
        {Variant("19.0"), 19}, {Variant(16.0), 16},      {Variant(160), 16},
        {Variant(77), 77},     {Variant(78), 7},         {Variant("770"), 77},
        {Variant("16"), 16},   {Variant(""), 0},         {Variant("abc"), 0},
        {Variant(), 0},        {Variant::Null(), 0},     {Variant::Missing(), 0},
        {Variant("1.2.3"), 0}, {Variant(int16_t{9}), 9},
    };
    for (const Case& c : cases) {
        // The failure message names the variant's type and value, but prints "error" for error
        // variants instead of calling ToString on them.
        EXPECT_EQ(TpzExcelOle::ParseVersion(c.Value), c.Expected)
            << VarTypeName(c.Value.Type()).toStdString() << " "
            << (c.Value.IsError() ? std::string("error") : c.Value.ToString().toStdString());
    }
}

TEST_F(ExcelOle, OneApplicationPerWorkerStartedOnItsFirstItemAndQuitAtItsEnd)
{
    const QStringList files = Sources(2);
    Convert(batch, files, process.Out());
    // Two items share one application: it is started once, on the first item.
    EXPECT_EQ(fake.Created, 1);
    // Version and the application settings come once, then each item runs Workbooks, Open, SaveAs,
    // CalcNotice and Close in that order, and Quit comes once at the end.
    EXPECT_EQ(
        fake.TakeCalls(),
        (QStringList{"Version", "put DisplayAlerts Boolean:False", "put Recalc Integer:1",
                     "put CalcMemoryMB Integer:2048", "Workbooks",
                     "Open String:" + files[0] + ",<missing>,Boolean:False", Save(files[0]),
                     "Book CalcNotice", "Book Close Boolean:False (source present)", "Workbooks",
                     "Open String:" + files[1] + ",<missing>,Boolean:False", Save(files[1]),
                     "Book CalcNotice", "Book Close Boolean:False (source present)", "Quit"}));
    // Every call on the worker's own thread.
    ASSERT_EQ(fake.Threads.size(), 1u);
    // The one recorded thread is not the test's own, so the application is driven from the
    // worker's thread.
    EXPECT_NE(*fake.Threads.begin(), std::this_thread::get_id());
    EXPECT_EQ(batch.Successes(), 2);
    // A successful item's ResultText is the path of the target it wrote.
    EXPECT_EQ(Item(batch, 1)->ResultText, process.Out("b.txt"));
    EXPECT_EQ(ReadFile(process.Out("b.txt")), "saved");
    // "W" holds the major version read from "16.0".
    EXPECT_EQ(pzInfo->StoreValue("W"), "16");
}

TEST_F(ExcelOle, WorkersWithoutItemsStartNoApplication)
{
    // Three workers but one item: only the worker that gets an item starts an application, so
    // Created stays 1 and Quit appears once.
    process.Set("ThreadsCount", "3");
    Convert(batch, Sources(1), process.Out());
    EXPECT_EQ(fake.Created, 1);
    EXPECT_EQ(fake.TakeCalls().count("Quit"), 1);
    EXPECT_EQ(batch.Successes(), 1);
}

TEST_F(ExcelOle, OpenOptions)
{
    struct Case {
        const char* ReadOnly;
        const char* SkipPassword;
        QString Arguments; // after the file name
    };
    // "1", "True" and "true" all count as true, and "" and "0" as false; SkipPassword adds two
    // more Open arguments and turns on read-only even when ReadOnly is "0".
    const std::vector<Case> cases = {
        {"", "", ",<missing>,Boolean:False"},
        {"1", "", ",<missing>,Boolean:True"},
        {"True", "0", ",<missing>,Boolean:True"},
        // The dummy password opens read-only whatever ReadOnly says.
        {"0", "1", ",<missing>,Boolean:True,<missing>,Integer:73"},
        {"1", "true", ",<missing>,Boolean:True,<missing>,Integer:73"},
    };
    for (const Case& c : cases) {
        process.Set("ReadOnly", c.ReadOnly);
        process.Set("SkipPassword", c.SkipPassword);
        // A fresh batch for each case, and TakeCalls drains the calls, so every case checks only
        // its own Open.
        TpzBatch run;
        const QStringList files = Sources(1);
        Convert(run, files, process.Out());
        EXPECT_TRUE(fake.TakeCalls().contains("Open String:" + files[0] + c.Arguments))
            << c.ReadOnly << "/" << c.SkipPassword;
    }
}

TEST_F(ExcelOle, AVersionThatCannotBeReadStillTurnsAlertsOff)
{
    // Both a Version that throws and one that returns "unknown" must still be followed at once by
    // turning alerts off, and the item must succeed.
    for (const bool fails : {true, false}) {
        fake.VersionFails = fails;
        fake.VersionValue = Variant("unknown"); // parses as 0 when it is read
        TpzBatch run;
        Convert(run, Sources(1), process.Out());
        const QStringList calls = fake.TakeCalls();
        EXPECT_EQ(calls.mid(0, 2), (QStringList{"Version", "put DisplayAlerts Boolean:False"}));
        EXPECT_EQ(run.Successes(), 1);
        // No version, no "W": counting it up would record a version nobody ran.
        EXPECT_EQ(pzInfo->StoreValue("W"), "");
    }
}

TEST_F(ExcelOle, AnApplicationThatCannotBeCreatedFailsEveryItemAndIsTriedAgainEachTime)
{
    int attempts = 0;
    // A factory that always throws replaces the one from SetUp; the lambda captures attempts by
    // reference.
    RegisterAutomationClass(ExcelProgID, [&]() -> std::shared_ptr<AutomationObject> {
        ++attempts; // one worker: no lock needed
        throw AutomationError(REGDB_E_CLASSNOTREG);
    });
    Convert(batch, Sources(3), process.Out());
    // Three attempts for three items: a failed start is not remembered, and each item tries again.
    EXPECT_EQ(attempts, 3);
    EXPECT_EQ(batch.Failures(), 3);
    // The failure text is the system's message followed by the ProgID in quotes.
    EXPECT_EQ(Item(batch, 2)->ResultText, "Class not registered, ProgID: \"Excel.Application\"");

    // With no class registered at all, the failure message changes, and it is the batch's only
    // message.
    UnregisterAutomationClass(ExcelProgID);
    TpzBatch none;
    Convert(none, Sources(1), process.Out());
    EXPECT_EQ(Item(none, 0)->Status, StatusFailure);
    EXPECT_EQ(Item(none, 0)->ResultText, "Invalid class string, ProgID: \"Excel.Application\"");
    EXPECT_EQ(none.Messages(), QStringList{Item(none, 0)->ResultText});
}

TEST_F(ExcelOle, AFailingCloseDoesNotKeepTheWorkbookForTheNextItem)
{
    fake.CloseFails = true;
    const QStringList files = Sources(2);
    Convert(batch, files, process.Out());
    const QStringList calls = fake.TakeCalls();
    // The second file still opens and saves after the first Close threw, and both items count as
    // successes.
    EXPECT_TRUE(calls.contains("Open String:" + files[1] + ",<missing>,Boolean:False"));
    EXPECT_TRUE(calls.contains(Save(files[1])));
    EXPECT_EQ(batch.Successes(), 2);
}

TEST_F(ExcelOle, AFailedOpenLeavesTheOldTargetAndTheApplicationGoesOn)
{
    // Only a.xls fails to open; b.xls opens with the same application.
    fake.OpenFailsFor = "a.xls";
    WriteFile(process.Out("a.txt"), "old");
    const QStringList files = Sources(2);
    Convert(batch, files, process.Out());
    EXPECT_EQ(Item(batch, 0)->Status, StatusFailure);
    EXPECT_EQ(Item(batch, 0)->ResultText,
              QStringLiteral("Cannot open \"%1\": damaged").arg(files[0]));
    // The open failed before any save, so the old target keeps its content.
    EXPECT_EQ(ReadFile(process.Out("a.txt")), "old");
    EXPECT_EQ(Item(batch, 1)->Status, StatusSuccess);
    // The failed open does not restart the application: one was created for both items.
    EXPECT_EQ(fake.Created, 1);
    EXPECT_EQ(batch.Failures(), 1);
    EXPECT_EQ(batch.Successes(), 1);
}

TEST_F(ExcelOle, AFailedSaveKeepsTheOldTargetAndClosesTheWorkbook)
{
    fake.SaveFails = true;
    process.Set("DeleteSource", "1");
    WriteFile(process.Out("a.txt"), "old");
    const QStringList files = Sources(1);
    Convert(batch, files, process.Out());
    EXPECT_EQ(Item(batch, 0)->ResultText, "the disk is full");
    EXPECT_EQ(ReadFile(process.Out("a.txt")), "old"); // the save replaces it only when whole
    EXPECT_TRUE(QFileInfo::exists(files[0]));         // a failure never touches the source
    // Even after a failed save the workbook is closed, and the source is still there when it
    // closes.
    EXPECT_TRUE(fake.TakeCalls().contains("Book Close Boolean:False (source present)"));
}

TEST_F(ExcelOle, ASkippedItemStartsNothing)
{
    // With "skip" and an existing target, the item is not converted at all.
    process.Set("IsOverwrite", "skip");
    WriteFile(process.Out("a.txt"), "old");
    Convert(batch, Sources(1), process.Out());
    // Nothing is started, the item counts as a success with an empty result, yet it is not counted
    // in Successes.
    EXPECT_EQ(fake.Created, 0);
    EXPECT_EQ(Item(batch, 0)->Status, StatusSuccess);
    EXPECT_EQ(Item(batch, 0)->ResultText, "");
    EXPECT_EQ(batch.Successes(), 0);
    EXPECT_EQ(ReadFile(process.Out("a.txt")), "old");
}

TEST_F(ExcelOle, TheSourceIsHandledOnlyAfterItsWorkbookIsClosed)
{
    process.Set("DeleteSource", "1");
    const QStringList files = Sources(1);
    Convert(batch, files, process.Out());
    // The source existed when its workbook closed, and was deleted only after that.
    EXPECT_TRUE(fake.TakeCalls().contains("Book Close Boolean:False (source present)"));
    EXPECT_FALSE(QFileInfo::exists(files[0]));
    EXPECT_EQ(Item(batch, 0)->Status, StatusSuccess);
}

TEST_F(ExcelOle, TheSheetToSave)
{
    struct Case {
        const char* AllSheets;
        const char* Sheet;
        QStringList Calls; // after the Open
    };
    const QString target = process.Out("a.txt");
    const QString saveArgs = "String:" + target + ",Smallint:-4158";
    // An empty or true AllSheets saves the whole book; otherwise Sheet picks the sheet, where "0"
    // or a value that does not parse asks for the active one and "$10" is read as hexadecimal,
    // giving 16.
    const std::vector<Case> cases = {
        {"", "2", {"Book SaveAs " + saveArgs}},
        {"1", "2", {"Book SaveAs " + saveArgs}},
        {"0", "", {"Book ActiveSheet", "ActiveSheet SaveAs " + saveArgs}},
        {"False", "0", {"Book ActiveSheet", "ActiveSheet SaveAs " + saveArgs}},
        // Below 1 is a sheet number like any other, which the application refuses as it does one
        // past the last: only 0 (or no number) asks for the active sheet.
        {"0", "-3", {"Book Sheets Integer:-3", "Sheet-3 SaveAs " + saveArgs}},
        {"0", "abc", {"Book ActiveSheet", "ActiveSheet SaveAs " + saveArgs}},
        {"0", "2", {"Book Sheets Integer:2", "Sheet2 SaveAs " + saveArgs}},
        {"0", "$10", {"Book Sheets Integer:16", "Sheet16 SaveAs " + saveArgs}},
    };
    for (const Case& c : cases) {
        process.Set("AllSheets", c.AllSheets);
        process.Set("Sheet", c.Sheet);
        TpzBatch run;
        Convert(run, Sources(1), process.Out());
        const QStringList calls = fake.TakeCalls();
        // The first recorded Open marks where the expected calls begin; the calls before it are
        // the application's start-up.
        const qsizetype open = calls.indexOf(QRegularExpression("^Open .*"));
        ASSERT_GE(open, 0);
        EXPECT_EQ(calls.mid(open + 1, c.Calls.size()), c.Calls) << c.AllSheets << "/" << c.Sheet;
    }
}

TEST_F(ExcelOle, MacrosAndTheApplicationsProgram)
{
    struct Case {
        Variant Version;
        bool HasVBProject;
        bool Fails;
        bool Expected;
        bool Asked;
    };
    // With version 11 HasVBProject is never asked and macros are assumed; with 12 and 16 it is
    // asked, and if asking fails macros are assumed too.
    const std::vector<Case> cases = {
        {Variant("16.0"), false, false, false, true},
        {Variant("16.0"), true, false, true, true},
        {Variant("12.0"), false, true, true, true}, // the question fails: macros assumed
        {Variant("11.0"), false, false, true, false},
    };
    for (const Case& c : cases) {
        fake.VersionValue = c.Version;
        fake.HasVBProject = c.HasVBProject;
        fake.HasVBProjectFails = c.Fails;
        // Probe calls OpenWorkbook directly on the test's thread, without Convert, so HasMacros
        // can be read while the workbook is open.
        Probe probe(&batch, 1, nullptr);
        probe.OpenWorkbook(Sources(1)[0]);
        EXPECT_EQ(probe.HasMacros(), c.Expected) << c.Version.ToString().toStdString();
        EXPECT_EQ(fake.TakeCalls().contains("Book HasVBProject"), c.Asked);
        // AppExePath appends "/EXCEL.EXE" to the Path the application reports.
        EXPECT_EQ(probe.AppExePath(), "/opt/spreadsheet/EXCEL.EXE");
        // Each case closes its workbook, so the next case opens its own.
        probe.CloseWorkbook();
    }
}
