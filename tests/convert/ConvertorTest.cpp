/*
 * Tests the converter chain. TpzConvertor::CreateWorkers builds a linked chain of workers sized by
 * the project's ThreadsCount; each link takes items from a TpzBatch, computes a target path below
 * the target folder, writes the target, then deletes or renames the source as the settings say.
 * TestProcess gives each test a fresh root folder and its own project settings; RunChain runs a
 * chain to its end and returns the items done; TpzTestConvertor writes "converted <source path>"
 * into a .txt target and can delay its writes and count overlapping ones. A test that starts a
 * chain itself sets RunningWorkers to the chain's count first, because the end of the run is seen
 * as that count falling to zero.
 */
#include "BatchTestSupport.h"
#include "convert/pzConvertor.h"
#include "core/TpzProject.h"
#include "platform/Exception.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QThread>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <limits>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using testsupport::Item;
using testsupport::ReadFile;
using testsupport::RunChain;
using testsupport::TestProcess;
using testsupport::TpzTestConvertor;
using testsupport::WriteFile;

namespace {

// Writes `count` workbooks in/0.xls, in/1.xls, ... below the process's folder and lists them in
// the batch, in that order.
void AddWorkbooks(const TestProcess& process, TpzBatch& batch, int count)
{
    // Index i of the batch is in/i.xls, so tests can match item i with its target out/i.txt.
    for (int i = 0; i < count; ++i) {
        const QString path = process.Root() + QStringLiteral("in/%1.xls").arg(i);
        WriteFile(path);
        batch.AddFile(path);
    }
}

// Starts a chain over the batch that counts in `done` the items it ends, and returns once
// `until` of them have ended, the chain still running for the test to stop. prepare, when
// given, sees the head before the start.
std::shared_ptr<TpzConvertor> StartUntilDone(TpzBatch& batch, const QString& target,
                                             std::atomic<int>& done, int until,
                                             const std::function<void(TpzConvertor&)>& prepare = {})
{
    // The callback runs once for each ended item. done is captured by reference, so the caller
    // must keep it alive until the chain has stopped.
    auto head =
        TpzConvertor::CreateWorkers(&batch, target, [&done](TpzBatch*, TpzNode*) { ++done; });
    if (prepare) {
        prepare(*head);
    }
    // Set before Start, so no worker can decrement the count before it holds the chain's size.
    RunningWorkers.store(head->Count());
    head->Start();
    // No timeout: if fewer than `until` items ever end, the test hangs.
    while (done.load() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return head;
}

// ------------------------------------------------------------------------------------------

std::vector<int> Descending(int from)
{
    std::vector<int> counts;
    for (int n = from; n >= 1; --n) {
        counts.push_back(n);
    }
    return counts;
}

// Each link's Count, read going down the chain. "4" gives 4,3,2,1, counts above 64 are capped to
// 64, "$" marks hex, and zero or negative values give a single link holding the value as read.
TEST(ChainTest, CountsAndClassesFollowThreadsCount)
{
    TestProcess process;
    TpzBatch batch;
    // The ends of the integers among them: the lowest once overflowed into 2^31 workers.
    constexpr int kLowest = std::numeric_limits<int>::min();
    for (const auto& [threads, expected] :
         std::vector<std::pair<QString, std::vector<int>>>{{"1", {1}},
                                                           {"4", {4, 3, 2, 1}},
                                                           {"0", {0}},
                                                           {"-3", {-3}},
                                                           {"50000", Descending(64)},
                                                           {"-2147483648", {kLowest}},
                                                           {"-$80000000", {kLowest}},
                                                           {"-2147483647", {kLowest + 1}},
                                                           {"2147483647", Descending(64)},
                                                           {"$7FFFFFFF", Descending(64)}}) {
        process.Set("ThreadsCount", threads);
        // Every link, the head included, must be of the class the project names, which TestProcess
        // makes TpzTestConvertor.
        auto head = TpzConvertor::CreateWorkers(&batch, process.Root() + "out/", nullptr);
        std::vector<int> counts;
        for (auto w = head; w; w = w->Next()) {
            counts.push_back(w->Count());
            EXPECT_NE(std::dynamic_pointer_cast<TpzTestConvertor>(w), nullptr);
        }
        EXPECT_EQ(counts, expected) << threads.toStdString();
    }
    // The chain is made of the project's class even below a head of another class.
    auto head = std::make_shared<TpzConvertor>(&batch, 2, nullptr);
    EXPECT_EQ(std::dynamic_pointer_cast<TpzTestConvertor>(head), nullptr);
    EXPECT_NE(std::dynamic_pointer_cast<TpzTestConvertor>(head->Next()), nullptr);
}

TEST(ChainTest, CreateWorkersNormalisesTheTarget)
{
    TestProcess process;
    TpzBatch batch;
    // A file URL is turned into a local path: the scheme is dropped, %20 becomes a space, and the
    // trailing slash is kept.
    TpzConvertor::CreateWorkers(&batch, "file:///data/my%20out/", nullptr);
    EXPECT_EQ(batch.TargetFolder(), "/data/my out/");
}

TEST(ChainTest, AClassThatIsNotBuiltInFailsEachItemClearly)
{
    TestProcess process;
    // Every item fails with a text that quotes the unknown class name. Failures counts both items,
    // but the message is recorded once.
    pzProject->SetConverterClass("TpzNoSuchConverter");
    TpzBatch batch;
    batch.AddFile(process.Root() + "a.xls");
    batch.AddFile(process.Root() + "b.xls");
    const auto result = RunChain(batch, process.Root() + "out/");
    ASSERT_EQ(result.Done.size(), 2u);
    EXPECT_EQ(Item(batch, 0)->Status, StatusFailure);
    EXPECT_TRUE(Item(batch, 1)->ResultText.contains("\"TpzNoSuchConverter\""));
    EXPECT_EQ(batch.Failures(), 2);
    EXPECT_EQ(batch.Messages().size(), 1);
}

// ------------------------------------------------------------------------------------------

struct TargetCase {
    const char* Source; // below the source folder "Data/"
    // KeepTargetSubdirs as text: "True" keeps the path below the source folder.
    const char* Keep;
    const char* Exists; // a file made below the target folder first, or ""
    // IsOverwrite as text. "skip", in any case, leaves an existing target alone; "False" and "0"
    // pick the second name; "True" and "" overwrite.
    const char* Overwrite;
    const char* Expected; // below the target folder "Out/", or "" for none
};

class TargetPathRule : public testing::TestWithParam<TargetCase> {};

TEST_P(TargetPathRule, FollowsTheExamples)
{
    const auto& c = GetParam();
    TestProcess process;
    const QString data = process.Root() + "Data/";
    const QString out = process.Root() + "Out/";
    process.Set("KeepTargetSubdirs", c.Keep);
    process.Set("IsOverwrite", c.Overwrite);
    if (*c.Exists != 0) {
        WriteFile(out + c.Exists, "old");
    }
    TpzBatch batch;
    // The search fixes the source folder as Data/. WaitFor makes sure it has ended before
    // TargetPath cuts that folder from the source path.
    batch.Search(data + "*.xls?", out, false, testsupport::ProjectSearchOptions());
    batch.WaitFor();
    // "!" stands for a folder beside the source folder whose name is as long as its name.
    QString source = QString::fromUtf8(c.Source);
    // "Dat2/" is as long as "Data/", so cutting the source folder's length still leaves
    // "other/x.xls".
    source = source.startsWith(u'!') ? process.Root() + "Dat2/" + source.mid(1) : data + source;
    TpzNode node(source, 0);
    auto worker = std::make_shared<TpzTestConvertor>(&batch, 1, nullptr);
    const QString result = worker->TargetPath(&batch, &node);
    EXPECT_EQ(result, *c.Expected == 0 ? QString() : out + c.Expected);
    // A skipped target returns an empty path and marks the item a success with no text, and
    // nothing is counted. Otherwise the item stays Running for the conversion that follows.
    EXPECT_EQ(node.Status, *c.Expected == 0 ? StatusSuccess : StatusRunning);
    EXPECT_TRUE(node.ResultText.isEmpty());
    if (!result.isEmpty()) {
        // TargetPath has already made the folder the target goes into.
        EXPECT_TRUE(QFileInfo(QFileInfo(result).path()).isDir());
    }
    EXPECT_EQ(batch.Successes() + batch.Failures(), 0);
}

// Example: a.b.xls with a.b.txt already present and IsOverwrite False gives -morvel-a.b.txt. Only
// the last extension is replaced.
INSTANTIATE_TEST_SUITE_P(
    Table, TargetPathRule,
    testing::Values(TargetCase{"jan.xls", "True", "", "True", "jan.txt"},
                    TargetCase{"jan.xls", "False", "", "skip", "jan.txt"},
                    TargetCase{"2019/q1/feb.xlsx", "True", "", "True", "2019/q1/feb.txt"},
                    TargetCase{"2019/q1/feb.xlsx", "False", "", "True", "feb.txt"},
                    TargetCase{"a.b.xls", "True", "a.b.txt", "False", "-morvel-a.b.txt"},
                    // The second name is not tested again.
                    TargetCase{"a.xls", "True", "a.txt", "0", "-morvel-a.txt"},
                    TargetCase{"jan.xls", "True", "jan.txt", "skip", ""},
                    TargetCase{"jan.xls", "True", "jan.txt", "SKIP", ""},
                    TargetCase{"jan.xls", "True", "jan.txt", "True", "jan.txt"},
                    TargetCase{"jan.xls", "True", "jan.txt", "", "jan.txt"},
                    // ":" and the foreign delimiter become "_".
                    TargetCase{"a:b\\c.xls", "True", "", "True", "a_b_c.txt"},
                    // A path outside the source folder still loses as many characters.
                    TargetCase{"!other/x.xls", "True", "", "True", "other/x.txt"},
                    // No extension: the target extension is appended.
                    TargetCase{"noext", "True", "", "True", "noext.txt"}));

// With no Search the source folder is empty, so only the file name is kept below the target
// folder.
TEST(TargetPathTest, EmptySourceFolderGivesTheBareName)
{
    TestProcess process;
    TpzBatch batch;
    batch.SetTargetFolder(process.Root() + "Out/");
    TpzNode node("/some/where/book.xlsx", 0);
    auto worker = std::make_shared<TpzTestConvertor>(&batch, 1, nullptr);
    EXPECT_EQ(worker->TargetPath(&batch, &node), process.Root() + "Out/book.txt");
}

// "blocker" is a file, so blocker/sub/ cannot be made. TargetPath still returns the path; the
// batch counts one failure with a "CreateDir Failed" message naming the folder.
TEST(TargetPathTest, AFolderThatCannotBeMadeIsReportedAndTheItemGoesOn)
{
    TestProcess process;
    WriteFile(process.Root() + "blocker", "a file where a folder should be");
    TpzBatch batch;
    batch.SetTargetFolder(process.Root() + "blocker/");
    TpzNode node(process.Root() + "in/sub/book.xls", 0);
    batch.Search(process.Root() + "in/*.xls", process.Root() + "blocker/", false,
                 testsupport::ProjectSearchOptions());
    batch.WaitFor();
    auto worker = std::make_shared<TpzTestConvertor>(&batch, 1, nullptr);
    const QString target = worker->TargetPath(&batch, &node);
    EXPECT_EQ(target, process.Root() + "blocker/sub/book.txt");
    EXPECT_EQ(batch.Failures(), 1);
    EXPECT_EQ(batch.Messages(),
              QStringList{"CreateDir Failed: " + process.Root() + "blocker/sub/"});
}

// A shared target where another user made "sub" a link to a folder of theirs (or of a victim's):
// the text would land there. Such a link, at the target folder or at any folder below it, fails
// the item; the user's own links are followed as before.
TEST(TargetPathTest, AnotherUsersLinkInTheTargetFailsTheItem)
{
    struct Case {
        const char* Link;   // below the target folder "out/", or "" for the folder itself
        const char* Source; // below "in/"
        const char* Named;  // the link the message names, below the root
    };
    const Case cases[] = {
        {"sub", "sub/book.xls", "out/sub"},
        {"sub/deeper", "sub/deeper/book.xls", "out/sub/deeper"},
        {"", "book.xls", "out"},
    };
    // The first pass makes the links as the test user, and they are followed with no failure. The
    // second pass needs root to make them as nobody; without root GTEST_SKIP ends the test after
    // the first pass.
    for (const bool planted : {false, true}) {
        if (planted && ::geteuid() != 0) {
            GTEST_SKIP() << "planting a link as another user needs root";
        }
        for (const auto& c : cases) {
            TestProcess process;
            const QString root = process.Root();
            const QString victim = root + "victim";
            ASSERT_TRUE(QDir().mkpath(victim));
            ASSERT_TRUE(QDir().mkpath(root + "out/sub"));
            // Mode 01777 makes each folder world-writable with the sticky bit, as a shared folder
            // would be, so another user may place links in it.
            for (const QString& shared : {root, root + "out", root + "out/sub"}) {
                ASSERT_EQ(::chmod(QFile::encodeName(shared).constData(), 01777), 0);
            }
            const QString link = QDir::cleanPath(root + "out/" + c.Link);
            // Clears whatever stands at the link's place so ln -s can make the link there. For the
            // "" case that is the out folder itself, since cleanPath drops the trailing slash.
            QDir(link).removeRecursively();
            // In the planted pass setpriv runs ln as nobody/nogroup, so the link is owned by a
            // user other than the one running the test.
            const std::string plant = std::string(planted ? "setpriv --reuid=nobody "
                                                            "--regid=nogroup --clear-groups "
                                                          : "") +
                                      "ln -s '" + victim.toStdString() + "' '" +
                                      link.toStdString() + "'";
            ASSERT_EQ(std::system(plant.c_str()), 0) << plant;
            TpzBatch batch;
            batch.SetTargetFolder(root + "out/");
            batch.Search(root + "in/*.xls", root + "out/", false,
                         testsupport::ProjectSearchOptions());
            batch.WaitFor();
            TpzNode node(root + "in/" + c.Source, 0);
            auto worker = std::make_shared<TpzTestConvertor>(&batch, 1, nullptr);
            const QString target = worker->TargetPath(&batch, &node);
            if (!planted) {
                EXPECT_EQ(target, root + "out/" + QString(c.Source).replace(".xls", ".txt"));
                EXPECT_EQ(batch.Failures(), 0) << c.Source;
                continue;
            }
            const QString message = "Nothing is written through \"" + root + c.Named +
                                    "\": it is a symbolic link that another user made in the "
                                    "target folder";
            EXPECT_EQ(target, QString()) << c.Source;
            EXPECT_EQ(node.Status, StatusFailure);
            EXPECT_EQ(node.ResultText, message);
            EXPECT_EQ(batch.Messages(), QStringList{message});
            // The victim folder must stay empty: nothing, not even a folder, is made through the
            // link.
            EXPECT_EQ(QDir(victim).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
                      QStringList())
                << c.Source;
        }
    }
}

// ------------------------------------------------------------------------------------------

TEST(ConvertRunTest, ATargetThatIsItsOwnSourceFailsAndLeavesTheSourceAlone)
{
    // The target folder is the source folder, so notes.txt would be its own target. That item
    // fails and the file keeps its content, while other.xls still converts to other.txt.
    TestProcess process;
    const QString folder = process.Root() + "books/";
    WriteFile(folder + "notes.txt", "precious");
    WriteFile(folder + "other.xls", "book");
    TpzBatch batch;
    batch.AddFile(folder + "notes.txt");
    batch.AddFile(folder + "other.xls");
    const auto result = RunChain(batch, folder);
    ASSERT_EQ(result.Done.size(), 2u);
    EXPECT_EQ(ReadFile(folder + "notes.txt"), "precious");
    EXPECT_EQ(Item(batch, 0)->Status, StatusFailure);
    EXPECT_TRUE(Item(batch, 0)->ResultText.contains("source file itself"));
    EXPECT_EQ(Item(batch, 1)->Status, StatusSuccess);
    EXPECT_EQ(batch.Failures(), 1);
    EXPECT_EQ(batch.Successes(), 1);
}

TEST(ConvertRunTest, TwoItemsWithOneTargetAreNeverWrittenAtOnce)
{
    // jan.xls and jan.xlsx share the target jan.txt. With two workers and a 30 ms write delay, any
    // two writes to it at once would be counted, and none may happen under either policy.
    for (const char* policy : {"False", "True"}) {
        TestProcess process;
        process.Set("ThreadsCount", "2");
        process.Set("IsOverwrite", policy);
        const QString in = process.Root() + "in/";
        const QString out = process.Root() + "out/";
        WriteFile(in + "jan.xls");
        WriteFile(in + "jan.xlsx");
        // These settings are static and shared. They are reset before the run and the delay is
        // cleared after it, so they do not carry into later tests.
        TpzTestConvertor::OverlappingWrites.store(0);
        TpzTestConvertor::WriteDelayMs.store(30);
        TpzBatch batch;
        batch.Search(in + "*.xls?", out, false, testsupport::ProjectSearchOptions());
        const auto result = RunChain(batch, out);
        TpzTestConvertor::WriteDelayMs.store(0);
        EXPECT_EQ(TpzTestConvertor::OverlappingWrites.load(), 0) << policy;
        EXPECT_EQ(batch.Successes(), 2) << policy;
        if (QString(policy) == "False") {
            // The second one found the first one's file and took the second name.
            EXPECT_TRUE(QFileInfo::exists(out + "jan.txt"));
            EXPECT_TRUE(QFileInfo::exists(out + "-morvel-jan.txt"));
        }
    }
}

// The missing source fails with a text naming it, and the next item still converts.
TEST(ConvertRunTest, AMissingSourceFailsThatItemAndTheRunGoesOn)
{
    TestProcess process;
    const QString in = process.Root() + "in/";
    WriteFile(in + "b.xls");
    TpzBatch batch;
    batch.AddFile(in + "gone.xls");
    batch.AddFile(in + "b.xls");
    RunChain(batch, process.Root() + "out/");
    EXPECT_EQ(Item(batch, 0)->Status, StatusFailure);
    EXPECT_TRUE(Item(batch, 0)->ResultText.contains("gone.xls"));
    EXPECT_EQ(Item(batch, 1)->Status, StatusSuccess);
}

TEST(ConvertRunTest, AnErrorOfAnyKindFailsItsItemWhichIsStillReported)
{
    TestProcess process;
    process.Set("ThreadsCount", "2");
    const QString in = process.Root() + "in/";
    // A workbook whose content starts with THROW: is expected to fail with the rest of the text,
    // reported as an unexpected error, while the workbook between the two still converts.
    WriteFile(in + "a.xls", "THROW:no more handles");
    WriteFile(in + "b.xls");
    WriteFile(in + "c.xls", "THROW:no more handles");
    TpzBatch batch;
    for (const char* name : {"a.xls", "b.xls", "c.xls"}) {
        batch.AddFile(in + name);
    }
    const auto result = RunChain(batch, process.Root() + "out/");
    EXPECT_EQ(result.Done.size(), 3u);
    EXPECT_EQ(Item(batch, 0)->Status, StatusFailure);
    EXPECT_EQ(Item(batch, 0)->ResultText, "Unexpected error: no more handles");
    EXPECT_EQ(Item(batch, 1)->Status, StatusSuccess);
    EXPECT_EQ(Item(batch, 2)->Status, StatusFailure);
    EXPECT_EQ(batch.Failures(), 2);
    EXPECT_EQ(batch.Successes(), 1);
}

// 50000 is capped to 64 links. With only 3 items most links find nothing to do, yet all of them
// end, and RunningWorkers returns to zero.
TEST(ConvertRunTest, FiftyThousandThreadsAskedForRunOnTheCappedPool)
{
    TestProcess process;
    process.Set("ThreadsCount", "50000");
    TpzBatch batch;
    AddWorkbooks(process, batch, 3);
    const auto result = RunChain(batch, process.Root() + "out/");
    EXPECT_EQ(result.Done.size(), 3u);
    EXPECT_EQ(batch.Successes(), 3);
    EXPECT_EQ(RunningWorkers.load(), 0);
}

struct AfterCase {
    const char* Delete;
    const char* Rename;
    bool SourceStays;
    bool RenamedExists;
};

class AfterConvertRule : public testing::TestWithParam<AfterCase> {};

TEST_P(AfterConvertRule, DeletesOrRenamesTheSource)
{
    const auto& c = GetParam();
    TestProcess process;
    process.Set("DeleteSource", c.Delete);
    process.Set("RenameSource", c.Rename);
    const QString src = process.Root() + "in/a.xls";
    WriteFile(src);
    TpzBatch batch;
    batch.AddFile(src);
    RunChain(batch, process.Root() + "out/");
    EXPECT_EQ(Item(batch, 0)->Status, StatusSuccess);
    EXPECT_EQ(QFileInfo::exists(src), c.SourceStays);
    EXPECT_EQ(QFileInfo::exists(src + ".done"), c.RenamedExists);
}

// Deleting wins over renaming: with both set, the source is gone and no .done copy exists.
INSTANTIATE_TEST_SUITE_P(Table, AfterConvertRule,
                         testing::Values(AfterCase{"False", "", true, false},
                                         AfterCase{"True", "", false, false},
                                         AfterCase{"False", ".done", false, true},
                                         AfterCase{"True", ".done", false, false}));

// An existing .done copy is not replaced. The source keeps its content, so the rename did not take
// place.
TEST(AfterConvertTest, AnEarlierRenamedCopyIsNeverReplaced)
{
    TestProcess process;
    process.Set("RenameSource", ".done");
    const QString src = process.Root() + "in/a.xls";
    WriteFile(src, "new");
    WriteFile(src + ".done", "archived");
    TpzBatch batch;
    batch.AddFile(src);
    RunChain(batch, process.Root() + "out/");
    EXPECT_EQ(ReadFile(src + ".done"), "archived");
    EXPECT_EQ(ReadFile(src), "new");
}

TEST(AfterConvertTest, KeepFileTimeCopiesAccessAndWriteTimes)
{
    TestProcess process;
    process.Set("KeepFileTime", "True");
    const QString src = process.Root() + "in/a.xls";
    WriteFile(src);
    // times[0] is the access time and times[1] the modification time. The nanosecond parts check
    // that sub-second precision is copied too.
    const struct timespec times[2] = {{1000000000, 250}, {1100000000, 500}};
    ASSERT_EQ(utimensat(AT_FDCWD, src.toUtf8().constData(), times, 0), 0);
    TpzBatch batch;
    batch.AddFile(src);
    RunChain(batch, process.Root() + "out/");
    struct stat st {};
    ASSERT_EQ(stat((process.Root() + "out/a.txt").toUtf8().constData(), &st), 0);
    EXPECT_EQ(st.st_mtim.tv_sec, 1100000000);
    EXPECT_EQ(st.st_mtim.tv_nsec, 500);
    // Reading the workbook may have moved its access time on; the target gets the one the
    // source had when the times were copied.
    struct stat source {};
    ASSERT_EQ(stat(src.toUtf8().constData(), &source), 0);
    EXPECT_EQ(st.st_atim.tv_sec, source.st_atim.tv_sec);
    EXPECT_EQ(st.st_atim.tv_nsec, source.st_atim.tv_nsec);
}

// A missing source leaves the target's time unchanged, and a missing target is not created.
TEST(CopyFileTimeTest, AMissingFileChangesNothing)
{
    TestProcess process;
    const QString target = process.Root() + "t.txt";
    WriteFile(target);
    struct stat before {};
    stat(target.toUtf8().constData(), &before);
    CopyFileTime(process.Root() + "missing", target);
    CopyFileTime(target, process.Root() + "missing-too");
    struct stat after {};
    stat(target.toUtf8().constData(), &after);
    EXPECT_EQ(before.st_mtim.tv_sec, after.st_mtim.tv_sec);
    EXPECT_EQ(before.st_mtim.tv_nsec, after.st_mtim.tv_nsec);
    EXPECT_FALSE(QFileInfo::exists(process.Root() + "missing-too"));
}

// ------------------------------------------------------------------------------------------

// Counts how often each item is processed, with nothing else to do per item.
class CountingConvertor : public TpzConvertor {
public:
    using TpzConvertor::TpzConvertor;
    // Points to a vector owned by the test and indexed by item index. It is set before the run and
    // cleared after; its elements are atomic because four workers increment them at once.
    static std::vector<std::atomic<int>>* Seen;

protected:
    // Replaces the whole conversion, with no target path and no files, and records the success on
    // the batch itself.
    void Convert(TpzBatch* batch, TpzNode* node) override
    {
        ++(*Seen)[static_cast<size_t>(node->Index)];
        node->Status = StatusSuccess;
        batch->AddSuccess();
    }
};
std::vector<std::atomic<int>>* CountingConvertor::Seen = nullptr;

TEST(ChainRunTest, FourWorkersProcessTenThousandItemsExactlyOnce)
{
    TestProcess process;
    // Registering the class under a name and naming it in the project makes CreateWorkers build
    // CountingConvertor links. It is unregistered after the run.
    RegisterConvertorClass<CountingConvertor>("CountingConvertor");
    pzProject->SetConverterClass("CountingConvertor");
    process.Set("ThreadsCount", "4");
    constexpr int Total = 10000;
    std::vector<std::atomic<int>> seen(Total);
    CountingConvertor::Seen = &seen;
    TpzBatch batch;
    for (int i = 0; i < Total; ++i) {
        batch.AddFile(QStringLiteral("/in/%1.xls").arg(i));
    }
    const auto result = RunChain(batch, process.Root() + "out/");
    CountingConvertor::Seen = nullptr;
    UnregisterConvertorClass("CountingConvertor");
    EXPECT_EQ(result.Done.size(), size_t(Total));
    EXPECT_EQ(batch.Successes(), Total);
    EXPECT_EQ(batch.Failures(), 0);
    // Counts items seen exactly once; a missed or repeated item keeps the total below Total.
    int once = 0;
    for (const auto& s : seen) {
        once += s.load() == 1 ? 1 : 0;
    }
    EXPECT_EQ(once, Total);
    EXPECT_EQ(RunningWorkers.load(), 0);
}

TEST(ChainRunTest, OnFinishRunsOnTheMainThreadOncePerWorkerBeforeItsCountGoes)
{
    TestProcess process;
    process.Set("ThreadsCount", "3");
    TpzBatch batch;
    AddWorkbooks(process, batch, 6);
    int calls = 0;
    int onMain = 0;
    int firstSaw = -1;
    // The handler is set on the head only, yet it runs once for each of the three workers. Its
    // first call still sees RunningWorkers at 3, so each worker's end is reported before its count
    // is taken off.
    RunChain(batch, process.Root() + "out/", [&](TpzConvertor& head) {
        head.SetOnFinish([&] {
            if (calls++ == 0) {
                firstSaw = RunningWorkers.load();
            }
            onMain += QThread::currentThread() == QCoreApplication::instance()->thread() ? 1 : 0;
        });
    });
    EXPECT_EQ(calls, 3);
    EXPECT_EQ(onMain, 3);
    EXPECT_EQ(firstSaw, 3);
    EXPECT_EQ(batch.Successes(), 6);
}

TEST(ChainRunTest, AWindowClosingDuringARunStopsAndWaitsForTheWorkersWithoutADeadlock)
{
    // The main thread stops the chain and waits without serving its event loop, while every
    // worker still has its end notice to deliver to that very thread.
    TestProcess process;
    process.Set("ThreadsCount", "3");
    TpzTestConvertor::WriteDelayMs.store(10);
    TpzBatch batch;
    AddWorkbooks(process, batch, 60);
    std::atomic<int> done{0};
    int finished = 0;
    int finishedOnMain = 0;
    int countAtFirstFinish = -1;
    auto head = StartUntilDone(batch, process.Root() + "out/", done, 3, [&](TpzConvertor& first) {
        first.SetOnFinish([&] {
            if (finished++ == 0) {
                countAtFirstFinish = RunningWorkers.load();
            }
            finishedOnMain += QThread::currentThread() == QCoreApplication::instance()->thread();
        });
    });
    // Stop comes after three items have ended. WaitForChain returns only once every worker has
    // ended and its OnFinish has run here on the main thread.
    head->Stop();
    head->WaitForChain();
    TpzTestConvertor::WriteDelayMs.store(0);

    EXPECT_EQ(finished, 3);
    EXPECT_EQ(finishedOnMain, 3);
    EXPECT_EQ(countAtFirstFinish, 3) << "the end is reported before the count drops";
    EXPECT_EQ(RunningWorkers.load(), 0);
    // Every item that was started was finished, its target whole; no other target exists.
    int targets = 0;
    // Each item either finished, with a whole target holding "converted <source>", or is still
    // Running with no target at all. Fewer than 60 targets shows that Stop cut the run short.
    for (int i = 0; i < 60; ++i) {
        const TpzNode* node = Item(batch, i);
        const QString target = process.Root() + QStringLiteral("out/%1.txt").arg(i);
        if (node->Status == StatusSuccess) {
            ++targets;
            EXPECT_EQ(ReadFile(target), "converted " + node->FileName.toUtf8());
        } else {
            EXPECT_EQ(node->Status, StatusRunning);
            EXPECT_FALSE(QFileInfo::exists(target)) << target.toStdString();
        }
    }
    EXPECT_EQ(targets, done.load());
    EXPECT_LT(targets, 60);
    head->WaitForChain(); // a chain that has ended: returns at once
}

TEST(ChainRunTest, StopAndOnFinishOnAChainThatHasEndedTouchNoFreedWorker)
{
    TestProcess process;
    process.Set("ThreadsCount", "4");
    TpzBatch batch;
    batch.AddFile(process.Root() + "missing.xls");
    // One missing source makes the single item fail. The chain's four workers then end while the
    // test still holds the head.
    auto head = TpzConvertor::CreateWorkers(&batch, process.Root() + "out/", nullptr);
    RunningWorkers.store(head->Count());
    head->Start();
    while (RunningWorkers.load() > 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // Stop and SetOnFinish come after every worker has ended; each link, still reachable through
    // Next, reports Terminated.
    head->Stop();
    head->SetOnFinish([] {});
    for (auto w = head; w; w = w->Next()) {
        EXPECT_TRUE(w->Terminated());
    }
    EXPECT_EQ(batch.Failures(), 1);
}

TEST(ChainRunTest, StopLetsTheItemsInHandFinishAndStartsNoOther)
{
    TestProcess process;
    process.Set("ThreadsCount", "2");
    // With two workers and 20 ms writes, Stop lands while items are still in hand.
    TpzTestConvertor::WriteDelayMs.store(20);
    TpzBatch batch;
    AddWorkbooks(process, batch, 40);
    std::atomic<int> done{0};
    auto head = StartUntilDone(batch, process.Root() + "out/", done, 2);
    head->Stop();
    while (RunningWorkers.load() > 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // The head is released before the list is read.
    head.reset();
    TpzTestConvertor::WriteDelayMs.store(0);
    // Every item that was started was finished and reported; the rest were never started.
    int started = 0;
    for (int i = 0; i < 40; ++i) {
        const TpzNode* node = Item(batch, i);
        if (node->Status != StatusRunning) {
            ++started;
        }
    }
    // Every item no longer Running was reported through done and counted as a success, and fewer
    // than 40 shows that no new item began after Stop.
    EXPECT_EQ(started, done.load());
    EXPECT_EQ(batch.Successes(), done.load());
    EXPECT_LT(done.load(), 40);
}

} // namespace
