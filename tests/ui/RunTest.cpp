// Runs from the window with the real spreadsheet engine on real workbooks: Convert, Search
// again after a complete run, Pause and Stop, several workers, the failure report, the
// unattended modes and closing during a run. Threaded: the label "threads" runs them under
// ThreadSanitizer too.

#include "UiTestSupport.h"
#include "batch/pzBatch.h"
#include "platform/Paths.h"
#include "platform/TextFile.h"
#include "ui/TpzActionButton.h"

#include <QFileInfo>
#include <semaphore>
#include <thread>

using namespace uitest;

namespace {

// The product's converter, held at the start of every item until the test lets it go, so
// that Pause, Stop and the workers' ends happen at a known item.
std::counting_semaphore<1 << 20> Gate{0};
std::atomic<int> GateWaiting{0};

class TpzGateMorvel : public TpzMorvel {
public:
    using TpzMorvel::TpzMorvel;

protected:
    void Convert(TpzBatch* batch, TpzNode* node) override
    {
        GateWaiting.fetch_add(1);
        Gate.acquire();
        GateWaiting.fetch_sub(1);
        TpzMorvel::Convert(batch, node);
    }
};

class RunTest : public WindowTest {
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        RegisterConvertorClass<TpzGateMorvel>(QStringLiteral("TpzGateMorvel"));
        In = Exe.Folder() + QStringLiteral("/in/");
        Out = Exe.Folder() + QStringLiteral("/out/");
        QDir().mkpath(In);
    }
    void TearDown() override
    {
        Gate.release(1 << 16); // nobody stays held
        WindowTest::TearDown();
        while (Gate.try_acquire()) {
        }
    }
    // Copies a sample workbook (or a fixture) into the source folder.
    void Put(const QString& from, const QString& name) { QFile::copy(from, In + name); }
    void PutSamples()
    {
        for (const QString& name : QDir(SamplesDir).entryList({"*.xls", "*.xlsx"}, QDir::Files)) {
            Put(SamplesDir + name, name);
        }
    }
    // The window on a project given as -P: settings.
    TpzFrmMain& OpenOn(const QString& extra = QString())
    {
        QString settings = QStringLiteral("-P:Source=%1*.xls?;Target=%2").arg(In, Out);
        if (!extra.isEmpty()) {
            settings += u';' + extra;
        }
        return Open(settings);
    }
    // Lets n held items go on, one by one as workers reach the gate.
    static void Let(int n) { Gate.release(n); }
    int Done() const
    {
        int done = 0;
        for (const QString& row : Rows()) {
            done += row.startsWith(QStringLiteral("[Running]")) ? 0 : 1;
        }
        return done;
    }
    QString In;
    QString Out;
};

bool IsIdle(TpzFrmMain& w)
{
    auto* create = w.findChild<TpzActionButton*>(QStringLiteral("bCreate"));
    auto* start = w.findChild<TpzActionButton*>(QStringLiteral("bSearchConvert"));
    // (Qt reports an invisible action as disabled, so Start's own state cannot be read.)
    return w.Running() == 0 && create->Action() == w.aConvert && w.aConvert->isEnabled() &&
           w.aSearch->isEnabled() && start->Action() == w.aSearchConvert && start->isHidden();
}

} // namespace

TEST_F(RunTest, ConvertListsFirstThenConvertsEverySample)
{
    PutSamples();
    TpzFrmMain& w = OpenOn();
    w.show();
    w.aConvert->trigger();
    ASSERT_TRUE(WaitForIdle());
    EXPECT_TRUE(IsIdle(w));
    const QStringList rows = Rows();
    const int samples = QDir(In).entryList(QDir::Files).size();
    ASSERT_EQ(rows.size(), samples);
    for (const QString& row : rows) {
        EXPECT_TRUE(row.startsWith(QStringLiteral("[Success] => ") + In)) << row.toStdString();
        const QString target = row.section(QStringLiteral(" => "), 2);
        EXPECT_TRUE(QFileInfo(target).isFile()) << target.toStdString();
        EXPECT_TRUE(target.startsWith(Out));
    }
    // Names in case-insensitive order, as listed.
    QStringList sorted = rows;
    std::sort(sorted.begin(), sorted.end(), [](const QString& a, const QString& b) {
        return a.compare(b, Qt::CaseInsensitive) < 0;
    });
    EXPECT_EQ(rows, sorted);
    EXPECT_EQ(Counter("C"), QStringLiteral("1"));
    EXPECT_EQ(Counter("A"), QString::number(samples));
    EXPECT_EQ(Counter("S"), QString::number(samples));
    EXPECT_TRUE(Links.Links().isEmpty()); // no failure, no report

    // The next Convert after a complete run lists the source again.
    QFile::remove(In + QStringLiteral("readxl-clippy-xls.xls"));
    w.aConvert->trigger();
    ASSERT_TRUE(WaitForIdle());
    EXPECT_EQ(Rows().size(), samples - 1);
}

TEST_F(RunTest, AFileListPickedByHandIsReplacedByTheSourceAfterItsRun)
{
    PutSamples();
    TpzFrmMain& w = OpenOn();
    Answers.push_back(QStringList{In + QStringLiteral("tabulix-texts.xlsx")});
    w.bSourceFileClick();
    Source()->setText(In + QStringLiteral("*.xls?"));
    w.aConvert->trigger();
    ASSERT_TRUE(WaitForIdle());
    ASSERT_EQ(Rows().size(), 1);
    EXPECT_TRUE(Rows().first().startsWith(QStringLiteral("[Success]")));
    w.aConvert->trigger();
    ASSERT_TRUE(WaitForIdle());
    EXPECT_EQ(Rows().size(), QDir(In).entryList(QDir::Files).size());
}

TEST_F(RunTest, FailuresAreReportedOnceAndCountedEach)
{
    // Sheet 9 exists in none of them: a, b and d (whose only sheet is damaged, which the
    // missing sheet stops before) fail with one message, c with another (it has more sheets).
    Put(SamplesDir + QStringLiteral("tabulix-texts.xlsx"), QStringLiteral("a.xlsx"));
    Put(SamplesDir + QStringLiteral("tabulix-texts.xlsx"), QStringLiteral("b.xlsx"));
    Put(SamplesDir + QStringLiteral("tabulix-orders.xlsx"), QStringLiteral("c.xlsx"));
    Put(FixturesDir + QStringLiteral("broken-sheet.xlsx"), QStringLiteral("d.xlsx"));
    TpzFrmMain& w = OpenOn(QStringLiteral("AllSheets=0;Sheet=9"));
    w.aConvert->trigger();
    ASSERT_TRUE(WaitForIdle());
    const QStringList rows = Rows();
    ASSERT_EQ(rows.size(), 4);
    for (const QString& row : rows) {
        EXPECT_TRUE(row.startsWith("[Failure] => " + In)) << row.toStdString();
        EXPECT_FALSE(row.section(" => ", 2).isEmpty()) << row.toStdString();
    }
    EXPECT_EQ(rows[0].section(" => ", 2), rows[1].section(" => ", 2));
    EXPECT_NE(rows[0].section(" => ", 2), rows[2].section(" => ", 2));
    EXPECT_EQ(Counter("F"), QStringLiteral("4"));
    ASSERT_EQ(Links.Links().size(), 1);
    const QString link = Links.Links().first();
    EXPECT_TRUE(link.contains(QStringLiteral("a=err"))) << link.toStdString();
    EXPECT_EQ(link.count(QStringLiteral("does%20not%20exist")), 2) << link.toStdString();
    // A failed row is shown in the failure colour with the failure image.
    const QModelIndex failed = w.Model()->index(0, TpzResultModel::ResultColumn);
    EXPECT_TRUE(w.Model()->data(failed, Qt::ForegroundRole).isValid());
    EXPECT_EQ(w.Model()->At(0).Status, StatusFailure);
}

TEST_F(RunTest, AFormulaLeftUncalculatedIsNoticedInTheTooltipAndTheExport)
{
    Put(QStringLiteral(TABULIX_SOURCE_DIR "/tests/sheets/recalc/fixtures/openpyxl_features.xlsx"),
        QStringLiteral("features.xlsx"));
    TpzFrmMain& w = OpenOn();
    w.aConvert->trigger();
    Let(1);
    ASSERT_TRUE(WaitForIdle());
    w.Model()->Publish();
    const QStringList lines = w.Model()->ExportLines();
    ASSERT_EQ(lines.size(), 2) << lines.join('\n').toStdString();
    EXPECT_TRUE(lines[0].startsWith("[Success] => " + In + "features.xlsx => "));
    EXPECT_TRUE(lines[1].startsWith("Notice => " + In + "features.xlsx => "));
    EXPECT_TRUE(lines[1].contains(QStringLiteral("NOSUCHFUNCTION"))) << lines[1].toStdString();
    // The list shows the result; its tooltip the notice below it.
    const QModelIndex result = w.Model()->index(0, TpzResultModel::ResultColumn);
    EXPECT_FALSE(w.Model()->data(result, Qt::DisplayRole).toString().contains(u"NOSUCHFUNCTION"));
    EXPECT_TRUE(w.Model()->data(result, Qt::ToolTipRole).toString().contains(u"NOSUCHFUNCTION"));
}

TEST_F(RunTest, PauseKeepsTheRowsAndConvertGoesOnWithTheNextItem)
{
    const QString sample = SamplesDir + QStringLiteral("tabulix-texts.xlsx");
    for (int i = 0; i < 100; ++i) {
        Put(sample, QStringLiteral("b%1.xlsx").arg(i, 3, 10, QChar(u'0')));
    }
    TpzFrmMain& w = OpenOn(QStringLiteral("RunAndClose=0"));
    pzProject->SetConverterClass(QStringLiteral("TpzGateMorvel"));
    w.aConvert->trigger();
    EXPECT_EQ(Find<TpzActionButton>("bCreate")->Action(), w.aPause);
    EXPECT_EQ(Find<TpzActionButton>("bSearchConvert")->Action(), w.aStop);
    EXPECT_TRUE(w.aPause->isEnabled());
    EXPECT_TRUE(w.aStop->isEnabled());
    EXPECT_FALSE(w.aConvert->isEnabled());
    EXPECT_FALSE(w.aSearch->isEnabled());
    Let(3);
    ASSERT_TRUE(WaitUntil([&] { return Done() == 3 && GateWaiting.load() == 1; }));
    w.aPause->trigger(); // the worker holds item 4
    EXPECT_FALSE(w.aPause->isEnabled());
    EXPECT_FALSE(w.aStop->isEnabled());
    EXPECT_EQ(Find<TpzActionButton>("bCreate")->Action(), w.aPause);
    Let(1);
    ASSERT_TRUE(WaitForIdle());
    EXPECT_TRUE(IsIdle(w));
    EXPECT_EQ(Done(), 4); // the item in hand was finished
    const QStringList before = Rows();
    const TpzBatch* batch = w.Batch();
    ASSERT_EQ(before.size(), 100);

    Let(1 << 10);
    w.aConvert->trigger();
    ASSERT_TRUE(WaitForIdle());
    EXPECT_EQ(w.Batch(), batch); // resumed, not listed again
    const QStringList after = Rows();
    EXPECT_EQ(Done(), 100);
    EXPECT_EQ(after.mid(0, 4), before.mid(0, 4));
    EXPECT_EQ(Counter("C"), QStringLiteral("2"));
}

TEST_F(RunTest, StopDropsTheBatchAndConvertListsAgain)
{
    PutSamples();
    TpzFrmMain& w = OpenOn();
    pzProject->SetConverterClass(QStringLiteral("TpzGateMorvel"));
    w.aConvert->trigger();
    Let(1);
    ASSERT_TRUE(WaitUntil([&] { return Done() == 1 && GateWaiting.load() == 1; }));
    w.aStop->trigger();
    EXPECT_TRUE(w.Stopped());
    Let(1);
    ASSERT_TRUE(WaitForIdle());
    EXPECT_TRUE(IsIdle(w));
    EXPECT_EQ(w.Batch(), nullptr);
    EXPECT_EQ(Done(), 2); // the list stays on screen until the next one

    Let(1 << 10);
    w.aConvert->trigger();
    ASSERT_TRUE(WaitForIdle());
    EXPECT_EQ(Done(), QDir(In).entryList(QDir::Files).size());
}

TEST_F(RunTest, CommandsComeBackOnlyAfterTheLastWorkerEnds)
{
    for (const char* name : {"a.xlsx", "b.xlsx", "c.xlsx"}) {
        Put(SamplesDir + QStringLiteral("tabulix-texts.xlsx"), QString::fromLatin1(name));
    }
    TpzFrmMain& w = OpenOn(QStringLiteral("ThreadsCount=3"));
    pzProject->SetConverterClass(QStringLiteral("TpzGateMorvel"));
    w.aConvert->trigger();
    EXPECT_EQ(w.Running(), 3);
    ASSERT_TRUE(WaitUntil([&] { return GateWaiting.load() == 3; }));
    for (int left = 2; left >= 1; --left) {
        Let(1);
        ASSERT_TRUE(WaitUntil([&] { return w.Running() == left; }));
        EXPECT_FALSE(w.aConvert->isEnabled()) << left;
        EXPECT_EQ(Find<TpzActionButton>("bCreate")->Action(), w.aPause) << left;
    }
    Let(1);
    ASSERT_TRUE(WaitForIdle());
    EXPECT_TRUE(IsIdle(w));
    EXPECT_EQ(Done(), 3);
}

TEST_F(RunTest, RunAndCloseWritesTheLogAndCloses)
{
    PutSamples();
    const QString log = Exe.Folder() + QStringLiteral("/run.log");
    TpzFrmMain& w = OpenOn(QStringLiteral("RunAndClose=1;LogFile=") + log);
    w.show();
    ASSERT_TRUE(WaitUntil([&] { return !w.isVisible(); }));
    const QStringList lines = platform::ReadTextFile(log);
    EXPECT_EQ(lines.size(), QDir(In).entryList(QDir::Files).size());
    for (const QString& line : lines) {
        EXPECT_TRUE(line.startsWith(QStringLiteral("[Success] => "))) << line.toStdString();
    }
}

// The end of the process writes the history again: a list written there would be lost, and
// the history damaged first.
TEST_F(RunTest, RunAndCloseRefusesALogThatIsTheHistory)
{
    PutSamples();
    const QString history = platform::ChangeFileExt(Exe.Exe(), QStringLiteral(".log"));
    platform::WriteTextFile(history, {QStringLiteral("/p/a.batch-morvel")});
    TpzFrmMain& w = OpenOn(QStringLiteral("RunAndClose=1;LogFile=") + history);
    ASSERT_EQ(pzProject->HistoryFile(), history);
    w.show();
    ASSERT_TRUE(WaitUntil([&] { return !w.isVisible(); }));
    EXPECT_EQ(Errors, QStringList{"The log file \"" + history +
                                  "\" is one of the program's own files (its recent projects or "
                                  "usage counters), which the program writes again at its end"});
    EXPECT_EQ(platform::ReadTextFile(history).value(0), "/p/a.batch-morvel");
}

TEST_F(RunTest, DaemonRepeatsFromTheEventLoopUntilStop)
{
    Put(SamplesDir + QStringLiteral("tabulix-texts.xlsx"), QStringLiteral("a.xlsx"));
    const QString log = Exe.Folder() + QStringLiteral("/daemon.log");
    TpzFrmMain& w = OpenOn(QStringLiteral("Daemon=20;LogFile=") + log);
    pzProject->SetConverterClass(QStringLiteral("TpzGateMorvel"));
    w.show(); // the first show starts the first run
    for (int run = 1; run <= 3; ++run) {
        ASSERT_TRUE(WaitUntil([&] { return GateWaiting.load() == 1; })) << run;
        EXPECT_EQ(Counter("C"), QString::number(run));
        if (run < 3) {
            Let(1);
            // The log is written as the run ends, before the wait for the next run. The wait is
            // short, so the next run may have begun before this thread looks again: waiting
            // for Running() == 0 could miss the moment.
            ASSERT_TRUE(WaitUntil([&] { return QFile::exists(log); })) << run;
            QFile::remove(log);
        }
    }
    w.aStop->trigger();
    Let(1);
    ASSERT_TRUE(WaitForIdle());
    EXPECT_TRUE(QFile::exists(log)); // the stopped run is logged too
    EXPECT_TRUE(w.isVisible());
    // No repetition is pending: a Convert now is the user's own.
    QTest::qWait(100);
    EXPECT_EQ(Counter("C"), QStringLiteral("3"));
    EXPECT_EQ(w.Running(), 0);
}

TEST_F(RunTest, ClosingDuringARunFinishesTheItemInHand)
{
    for (int i = 0; i < 5; ++i) {
        Put(SamplesDir + QStringLiteral("tabulix-orders.xlsx"), QStringLiteral("o%1.xlsx").arg(i));
    }
    TpzFrmMain& w = OpenOn(QStringLiteral("ThreadsCount=2"));
    pzProject->SetConverterClass(QStringLiteral("TpzGateMorvel"));
    w.show();
    w.aConvert->trigger();
    ASSERT_TRUE(WaitUntil([&] { return GateWaiting.load() == 2; }));
    // Two items are in hand; they are let go only while the window is already closing.
    std::thread release([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        Let(2);
    });
    w.close();
    release.join();
    EXPECT_EQ(w.Running(), 0);
    const QStringList written = QDir(Out).entryList(QDir::Files);
    EXPECT_EQ(written.size(), 2);
    for (const QString& name : written) {
        EXPECT_GT(QFileInfo(Out + name).size(), 0) << name.toStdString();
    }
    Window.reset(); // frees the batch: nothing waits any more
}
