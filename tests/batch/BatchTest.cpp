/*
 * Tests the batch: the normalising of file addresses, the failure and success counters, items
 * added by hand, the threaded search with its mask, RegExt filter, sharding, order and limits, and
 * the hand-out of items to workers through NextNode. Items and SearchAll read the listed names
 * between LockList and UnlockList; SearchTest holds a TestProcess and in/ and out/ folders under
 * its root; DeepTree builds folder chains too long to reach by path; ScriptedBatch replaces the
 * search with one the test releases item by item.
 */
#include "BatchTestSupport.h"
#include "batch/pzBatch.h"
#include "platform/DirListing.h"
#include "platform/Exception.h"
#include "platform/FileNames.h"

#include <QDir>
#include <QFile>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <map>
#include <set>
#include <thread>
#include <unistd.h>

using testsupport::TestProcess;
using testsupport::WriteFile;

namespace {

// The names are copied while the list is held between LockList and UnlockList, so the caller works
// on its own copy of the strings.
QStringList Items(TpzBatch& batch)
{
    QStringList names;
    const auto& list = batch.LockList();
    for (const TpzNode* node : list) {
        names.append(node->FileName);
    }
    batch.UnlockList();
    return names;
}

// Search returns before the listing ends; WaitFor waits for it, so the names read afterwards are
// the whole listing.
QStringList SearchAll(const QString& source, const QString& target, bool subfolders)
{
    TpzBatch batch;
    batch.Search(source, target, subfolders, testsupport::ProjectSearchOptions());
    batch.WaitFor();
    EXPECT_TRUE(batch.SearchDone());
    return Items(batch);
}

// ------------------------------------------------------------------------------------------

struct NormalizeCase {
    const char* In;
    const char* Out;
};

class NormalizePathRule : public testing::TestWithParam<NormalizeCase> {};

TEST_P(NormalizePathRule, FileAddressesBecomeLocalPaths)
{
    EXPECT_EQ(TpzBatch::NormalizePath(QString::fromUtf8(GetParam().In)),
              QString::fromUtf8(GetParam().Out));
}

INSTANTIATE_TEST_SUITE_P(
    Table, NormalizePathRule,
    testing::Values(NormalizeCase{"file:///home/a/b.xls", "/home/a/b.xls"},
                    NormalizeCase{"file://localhost/home/a.xls", "/home/a.xls"},
                    NormalizeCase{"file://LocalHost/x", "/x"},
                    NormalizeCase{"file:///data/my%20book.xls", "/data/my book.xls"},
                    NormalizeCase{"file:///data/%C3%A4%3F.xls", "/data/\u00e4?.xls"},
                    NormalizeCase{"file:/x/y.xls", "/x/y.xls"},
                    NormalizeCase{"file:rel/y.xls", "rel/y.xls"}, NormalizeCase{"file:", ""},
                    NormalizeCase{"file:///", ""}, NormalizeCase{"/data/a.xls", "/data/a.xls"},
                    NormalizeCase{"FILE:///data/a.xls", "FILE:///data/a.xls"},
                    NormalizeCase{"", ""}));

// A host other than localhost throws, and the message quotes the host so the user sees which one
// was refused.
TEST(NormalizePathTest, AnotherHostIsAClearError)
{
    try {
        TpzBatch::NormalizePath(QStringLiteral("file://server/share/a.xls"));
        FAIL() << "no error";
    } catch (const Exception& e) {
        EXPECT_TRUE(e.Message().contains(QStringLiteral("\"server\""))) << e.what();
    }
}

// ------------------------------------------------------------------------------------------

TEST(BatchCounters, FailuresCountEveryReportMessagesOnceIgnoringCase)
{
    // Failures counts all three calls, while Messages keeps each text once, compared without case,
    // in the spelling and order of its first report.
    TpzBatch batch;
    batch.AddFailure(QStringLiteral("Access denied"));
    batch.AddFailure(QStringLiteral("ACCESS DENIED"));
    batch.AddFailure(QStringLiteral("Disk full"));
    batch.AddSuccess();
    EXPECT_EQ(batch.Failures(), 3);
    EXPECT_EQ(batch.Successes(), 1);
    EXPECT_EQ(batch.Messages(), (QStringList{"Access denied", "Disk full"}));
}

// Refuses every file; installed through the global pzMatch for one test only.
class RefuseAll : public TpzMatchBase {
public:
    bool Matches(const QString&, const QString&) override { return false; }
};

TEST(BatchAddFile, RefusedFileMakesNoItemButCompletesTheList)
{
    RefuseAll refuse;
    // pzMatch is shared by every test, so it is reset right after AddFile.
    pzMatch.store(&refuse);
    TpzBatch batch;
    int added = 0;
    batch.OnAddNode = [&](TpzBatch*, TpzNode*) { ++added; };
    batch.AddFile(QStringLiteral("/data/a.xls"));
    pzMatch.store(nullptr);
    // A refused file still marks the list complete, so NextNode returns null at once instead of
    // waiting, and the batch counts as exhausted.
    EXPECT_EQ(batch.Count(), 0);
    EXPECT_EQ(added, 0);
    EXPECT_TRUE(batch.SearchDone());
    EXPECT_EQ(batch.NextNode(), nullptr);
    EXPECT_TRUE(batch.Exhausted());
}

TEST(BatchAddFile, ItemsKeepTheTextAndTheirIndex)
{
    TpzBatch batch;
    std::vector<TpzNode*> seen;
    batch.OnAddNode = [&](TpzBatch* b, TpzNode* n) {
        EXPECT_EQ(b, &batch);
        seen.push_back(n);
    };
    // AddFile keeps the text as given, an address included, and numbers items from 0 in order of
    // adding.
    batch.AddFile(QStringLiteral("https://host/a.xls"));
    batch.AddFile(QStringLiteral("/b.xls"));
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[1]->Index, 1);
    EXPECT_EQ(seen[0]->FileName, "https://host/a.xls");
    EXPECT_EQ(seen[0]->Status, StatusRunning);
    // A batch filled by hand never starts its search.
    TestProcess process;
    WriteFile(process.Root() + "in/x.xls");
    // On a hand-filled batch Search still stores the mask but lists nothing, so Count stays 2
    // though in/x.xls matches.
    batch.Search(process.Root() + "in/*.xls", process.Root() + "out", false,
                 testsupport::ProjectSearchOptions());
    batch.WaitFor();
    EXPECT_EQ(batch.Count(), 2);
    EXPECT_EQ(batch.Mask(), "*.xls");
}

// ------------------------------------------------------------------------------------------

class SearchTest : public testing::Test {
protected:
    TestProcess Process;
    // Process is declared first, so it exists before In and Out read its root.
    QString In = Process.Root() + "in/";
    QString Out = Process.Root() + "out/";
};

TEST_F(SearchTest, StoresFolderAndMaskAndCreatesTheTarget)
{
    TpzBatch batch;
    batch.Search(In + "*.xls?", Out + "deep/er", true, testsupport::ProjectSearchOptions());
    batch.WaitFor();
    EXPECT_EQ(batch.SourceFolder(), In);
    EXPECT_EQ(batch.Mask(), "*.xls?");
    EXPECT_EQ(batch.TargetFolder(), Out + "deep/er");
    EXPECT_TRUE(batch.Subdirs());
    // Search makes the whole target path, both missing levels included.
    EXPECT_TRUE(QFileInfo(Out + "deep/er").isDir());
    // The missing source folder lists nothing, and the search is still done.
    EXPECT_EQ(batch.Count(), 0);
    EXPECT_TRUE(batch.SearchDone());
}

TEST_F(SearchTest, ShardsSplitTheListingWithoutOverlapAndKeepOneTargetTogether)
{
    QStringList all;
    // Sixty files spread over four folders, k % 4 choosing d0 to d3.
    for (int k = 0; k < 60; ++k) {
        all.append(In + QStringLiteral("d%1/b%2.xlsx").arg(k % 4).arg(k));
    }
    // Two sources of one target (d0/same.txt): always in one shard.
    all.append(In + "d0/same.xls");
    all.append(In + "d0/same.xlsx");
    for (const QString& path : all) {
        WriteFile(path);
    }
    QStringList together;
    for (int index = 0; index < 4; ++index) {
        TpzBatch batch;
        // Each of the four batches lists the same tree as shard index of 4.
        batch.SetShard(TpzShard(index, 4), true);
        batch.Search(In + "*.xls?", Out, true, testsupport::ProjectSearchOptions());
        batch.WaitFor();
        const QStringList items = Items(batch);
        // Listed counts every file found before the split, here all 62; Count only the shard's own
        // items.
        EXPECT_EQ(batch.Listed(), all.size());
        EXPECT_EQ(batch.Count(), items.size());
        EXPECT_GT(items.size(), 0) << index;
        EXPECT_EQ(items.contains(In + "d0/same.xls"), items.contains(In + "d0/same.xlsx"));
        for (qsizetype i = 0; i < items.size(); ++i) {
            EXPECT_EQ(testsupport::Item(batch, static_cast<int>(i))->Index,
                      i); // numbered within the shard
        }
        together += items;
    }
    together.sort();
    all.sort();
    // After sorting, a file kept by two shards would show as an extra entry and a dropped one as a
    // gap.
    EXPECT_EQ(together, all); // each listed file in exactly one shard
}

TEST_F(SearchTest, EmptyTargetIsRefused)
{
    TpzBatch batch;
    // The empty target throws from Search itself, and the search is not marked done.
    EXPECT_THROW(batch.Search(In + "*.xls", QString(), false, {}), Exception);
    EXPECT_FALSE(batch.SearchDone());
}

TEST_F(SearchTest, SourceWithoutFolderListsTheCurrentFolder)
{
    WriteFile(In + "a.xls");
    const QString before = QDir::currentPath();
    // The working folder is restored before the check, so a failing expectation cannot leave later
    // tests running in In.
    ASSERT_TRUE(QDir::setCurrent(In));
    const QStringList items = SearchAll(QStringLiteral("*.xls?"), Out, false);
    QDir::setCurrent(before);
    // A source without a folder yields bare names, as the mask found them.
    EXPECT_EQ(items, QStringList{"a.xls"});
}

TEST_F(SearchTest, SourceEndingInDelimiterListsNothing)
{
    WriteFile(In + "a.xls");
    // A source ending in a delimiter names a folder and no mask, and lists nothing even with
    // sub-folders.
    EXPECT_TRUE(SearchAll(In, Out, true).isEmpty());
}

TEST_F(SearchTest, WalksDepthFirstInNameOrderWithTheFilesOfAFolderFirst)
{
    // Made in an order of their own: the file system's order must not show through.
    for (const char* name : {"sub2/f.xls", "z.XLS", "sub/deeper/x/y.xlsm", "b.xlsx",
                             "Sub/deeper/d.xls", "sub2/e.xls", "Sub/c.xls", "a.xls", "_u.xls"}) {
        WriteFile(In + name);
    }
    // A folder's files come before its sub-folders; names compare as upper case, so "_" follows
    // "Z", and names equal that way ("Sub", "sub") fall back to their bytes.
    const QStringList expected{In + "a.xls",
                               In + "b.xlsx",
                               In + "z.XLS",
                               In + "_u.xls", // "_" sorts after the letters, as upper case
                               In + "Sub/c.xls",
                               In + "Sub/deeper/d.xls",
                               In + "sub/deeper/x/y.xlsm", // "Sub" and "sub" by their bytes
                               In + "sub2/e.xls",
                               In + "sub2/f.xls"};
    EXPECT_EQ(SearchAll(In + "*.xls?", Out, true), expected);
    // Without sub-folders only the folder's own files.
    EXPECT_EQ(SearchAll(In + "*.xls?", Out, false), expected.mid(0, 4));
}

TEST_F(SearchTest, HiddenOwnerAndLinkedEntries)
{
    for (const char* name :
         {"book.xlsx", "~$book.xlsx", ".hidden.xls", ".git/in-hidden.xls", "sub/s.xls"}) {
        WriteFile(In + name);
    }
    WriteFile(Process.Root() + "elsewhere/linked.xls");
    // A link to a folder outside In: its file never appears, so linked folders are not walked.
    ASSERT_EQ(symlink((Process.Root() + "elsewhere").toUtf8().constData(),
                      (In + "link").toUtf8().constData()),
              0);
    // A link to a file is listed under the link's own name.
    ASSERT_EQ(
        symlink((In + "book.xlsx").toUtf8().constData(), (In + "alias.xls").toUtf8().constData()),
        0);
    QFile::setPermissions(In + "sub/s.xls", QFile::ReadOwner); // read-only is listed too

    const auto listed = [&] {
        const QStringList items = SearchAll(In + "*.xls?", Out, true);
        return std::set<QString>(items.begin(), items.end());
    };
    // "~$" names and files inside a dot-folder are left out whatever the setting; ".hidden.xls"
    // goes only once SkipHidden is set.
    EXPECT_EQ(listed(), (std::set<QString>{In + "book.xlsx", In + ".hidden.xls", In + "alias.xls",
                                           In + "sub/s.xls"}));
    // listed builds the options anew on each call, so this setting applies to the second listing.
    Process.Set("SkipHidden", "True");
    EXPECT_EQ(listed(), (std::set<QString>{In + "book.xlsx", In + "alias.xls", In + "sub/s.xls"}));
}

TEST_F(SearchTest, RegExtFiltersTheFullPath)
{
    for (const char* name : {"x.xls", "report2019.xls", "2019/y.xls", "2019/z.doc"}) {
        WriteFile(In + name);
    }
    // RegExt is searched anywhere in the full path, so the folder "2019" lets y.xls in; the mask
    // still keeps z.doc out.
    Process.Set("RegExt", "2019");
    TpzBatch batch;
    batch.Search(In + "*.xls?", Out, true, testsupport::ProjectSearchOptions());
    batch.WaitFor();
    const QStringList items = Items(batch);
    EXPECT_EQ(std::set<QString>(items.begin(), items.end()),
              (std::set<QString>{In + "report2019.xls", In + "2019/y.xls"}));
    EXPECT_EQ(batch.RegExt(), "2019");
}

TEST_F(SearchTest, ARegExtThatDoesNotCompileStopsTheSearchBeforeAnythingIsListed)
{
    WriteFile(In + "x.xls");
    // Each message is the fixed prefix followed by the expression engine's own error text.
    for (const auto& [regExt, message] :
         std::vector<std::pair<QString, QString>>{{"(", "Expected ')' in regular expression"},
                                                  {"[a", "Expected ']' in regular expression"},
                                                  {"*x", "Unexpected quantifier"}}) {
        TpzBatch batch;
        try {
            batch.Search(In + "*.xls", Out, false, {regExt, false});
            ADD_FAILURE() << "no error for " << regExt.toStdString();
        } catch (const Exception& e) {
            EXPECT_EQ(e.Message(), QStringLiteral("The RegExt expression \"%1\" cannot be used, "
                                                  "so nothing was converted: %2")
                                       .arg(regExt, message));
        }
        // WaitFor still returns after the refused search, and nothing has been listed.
        batch.WaitFor();
        EXPECT_EQ(batch.Count(), 0) << regExt.toStdString();
    }
}

TEST_F(SearchTest, AMaskOfManyWildcardsInARowListsWhatItMatches)
{
    // Written out one by one, the "*" used to be a choice each that the engine backtracked
    // over: every path was left out at its matching limit, and thousands held the listing.
    WriteFile(In + "a.xls");
    WriteFile(In + "b.xlsx");
    // Both counts list only a.xls: the run of stars acts as one "*", and b.xlsx fails the ".xls"
    // ending.
    for (const int stars : {80, 4100}) {
        EXPECT_EQ(SearchAll(In + QString(stars, u'*') + ".xls", Out, false),
                  QStringList{In + "a.xls"})
            << stars;
    }
}

TEST_F(SearchTest, AMaskThatCannotBeMatchedStopsTheSearchBeforeAnythingIsListed)
{
    WriteFile(In + "x.xls");
    QString manyStars;
    // The loop runs MaxMaskStars + 1 times, one separate "*" past the limit.
    for (int i = 0; i <= TpzBatch::MaxMaskStars; ++i) {
        manyStars += "*x";
    }
    const QString tooLong =
        "it is longer than a file name can be (255 characters, a run of \"*\" counted as one)";
    // Length counts each run of "*" as one character: 256 "x" plus "*" is 257, "a" plus 300 "?" is
    // 301, 200 "x", 60 "?" and "**" are 261, all over 255.
    for (const auto& [mask, reason] : std::vector<std::pair<QString, QString>>{
             {manyStars, "it holds more than 16 separate \"*\", too many for the file filter to "
                         "test"},
             {QString(256, u'x') + "*", tooLong},
             // "?" may match nothing at the end of a name, but the listing takes no such mask.
             {"a" + QString(300, u'?'), tooLong},
             {QString(200, u'x') + QString(60, u'?') + "**", tooLong}}) {
        EXPECT_EQ(TpzBatch::MaskError(In + mask),
                  "The mask \"" + mask + "\" cannot be used, so nothing was converted: " + reason);
        TpzBatch batch;
        EXPECT_THROW(batch.Search(In + mask, Out, false, testsupport::ProjectSearchOptions()),
                     Exception);
        batch.WaitFor();
        EXPECT_EQ(batch.Count(), 0);
    }
    // The bounds themselves still list.
    QString sixteen;
    // Exactly MaxMaskStars separate "*" is still accepted.
    for (int i = 0; i < TpzBatch::MaxMaskStars; ++i) {
        sixteen += "*x";
    }
    EXPECT_EQ(TpzBatch::MaskError(In + sixteen + ".xls"), "");
    // The 4100 stars count as one, so the mask is short and has just three separate "*".
    EXPECT_EQ(TpzBatch::MaskError(In + QString(4100, u'*') + "?*?.xls"), "");
    EXPECT_EQ(TpzBatch::MaskError(In + QString(255, u'x')), "");
    // 254 "?" and one run of stars make exactly 255, the largest length accepted.
    EXPECT_EQ(TpzBatch::MaskError(In + QString(254, u'?') + QString(4000, u'*')), "");
    EXPECT_EQ(TpzBatch::MaskError(In + "*.xls?"), "");
}

// Folders nested below `root` past what a path may hold, made and removed a level at a time
// through descriptors (the system refuses the whole path); each level holds a.xls.
class DeepTree {
public:
    // Each level is made and opened relative to the previous level's descriptor and given an
    // a.xls, so no call ever passes more than one name.
    DeepTree(const QString& root, int levels, const QString& name)
        : FRoot(root), FLevels(levels), FName(name.toUtf8())
    {
        int at = ::open(FRoot.toUtf8().constData(), O_RDONLY | O_DIRECTORY);
        for (int i = 0; i < FLevels && at >= 0; ++i) {
            EXPECT_EQ(::mkdirat(at, FName.constData(), 0755), 0);
            const int next = ::openat(at, FName.constData(), O_RDONLY | O_DIRECTORY);
            ::close(at);
            at = next;
            const int file = ::openat(at, "a.xls", O_WRONLY | O_CREAT, 0644);
            EXPECT_GE(file, 0);
            ::close(file);
        }
        ::close(at);
    }
    // Remove goes down to the deepest level first, since AT_REMOVEDIR removes only an empty
    // folder.
    ~DeepTree() { Remove(::open(FRoot.toUtf8().constData(), O_RDONLY | O_DIRECTORY), 0); }
    DeepTree(const DeepTree&) = delete;
    DeepTree& operator=(const DeepTree&) = delete;

private:
    void Remove(int at, int level)
    {
        if (level < FLevels) {
            Remove(::openat(at, FName.constData(), O_RDONLY | O_DIRECTORY), level + 1);
            ::unlinkat(at, FName.constData(), AT_REMOVEDIR);
        }
        // Level 0 is the root, which holds no a.xls of the tree.
        if (level > 0) {
            ::unlinkat(at, "a.xls", 0);
        }
        ::close(at);
    }

    QString FRoot;
    int FLevels;
    QByteArray FName;
};

TEST_F(SearchTest, AFolderWhosePathIsTooLongIsReportedNotDropped)
{
    QDir().mkpath(In);
    const QString name(200, u'd');
    const DeepTree tree(In, 24, name); // 24 levels of 201 bytes: past 4,096 at the 20th
    std::vector<std::pair<QString, QString>> leftOut;
    TpzBatch batch;
    batch.OnLeftOut = [&](TpzBatch*, const QString& path, const QString& message) {
        leftOut.emplace_back(path, message);
    };
    batch.Search(In + "*.xls", Out, true, testsupport::ProjectSearchOptions());
    batch.WaitFor();
    QString folder = In;
    QStringList expected;
    // Expected are the files of each folder whose encoded path, trailing "/" included, stays below
    // MaxPathBytes; the first folder past it is the one reported.
    while (platform::EncodeFileName(folder + name + "/").size() < TpzBatch::MaxPathBytes) {
        folder += name + "/";
        expected.append(folder + "a.xls");
    }
    EXPECT_EQ(Items(batch), expected);
    ASSERT_EQ(leftOut.size(), 1u);
    EXPECT_EQ(leftOut[0].first, folder + name + "/");
    EXPECT_EQ(leftOut[0].second,
              "Not listed: the folder's path is longer than the system allows (4096 bytes)");
    // The left-out folder also counts as one failure.
    EXPECT_EQ(batch.Failures(), 1);
}

TEST_F(SearchTest, APathOnWhichTheFilterHitsTheMatchingLimitIsLeftOutAndReported)
{
    // Nested repetition on a long run of one letter: the engine gives up long before it could
    // tell whether the path matches.
    const QString slow = In + QString(40, u'a') + "!.xls";
    WriteFile(slow);
    WriteFile(In + "b.xls");
    TpzBatch batch;
    std::vector<std::pair<QString, QString>> leftOut;
    batch.OnLeftOut = [&](TpzBatch*, const QString& path, const QString& message) {
        leftOut.emplace_back(path, message);
    };
    // b.xls matches through the second alternative, so only the slow path is lost.
    batch.Search(In + "*.xls", Out, false, {"(a+)+x|b\\.xls$", false});
    batch.WaitFor();
    EXPECT_EQ(Items(batch), QStringList{In + "b.xls"});
    ASSERT_EQ(leftOut.size(), 1u);
    EXPECT_EQ(leftOut[0].first, slow);
    EXPECT_EQ(leftOut[0].second,
              "Not listed: the file filter could not be tested on this path (Out of stack space)");
    EXPECT_EQ(batch.Failures(), 1);
}

TEST_F(SearchTest, APathTheFilterCouldNotTestIsReportedByTheOneShardThatKeepsIt)
{
    for (int k = 0; k < 8; ++k) {
        // Eight slow paths, one in each folder d0 to d7, spread across the shards.
        WriteFile(In + QStringLiteral("d%1/").arg(k) + QString(40, u'a') + "!.xls");
    }
    int reports = 0;
    int failures = 0;
    for (int index = 0; index < 4; ++index) {
        TpzBatch batch;
        batch.SetShard(TpzShard(index, 4), true);
        batch.OnLeftOut = [&](TpzBatch*, const QString&, const QString&) { ++reports; };
        batch.Search(In + "*.xls", Out, true, {"(a+)+x", false});
        batch.WaitFor();
        EXPECT_EQ(batch.Count(), 0);
        failures += batch.Failures();
    }
    // Each slow path is reported and counted once across the four shards, not once per shard.
    EXPECT_EQ(reports, 8);
    EXPECT_EQ(failures, 8);
}

TEST_F(SearchTest, TerminationStopsAfterTheEntryInHand)
{
    for (int i = 0; i < 200; ++i) {
        WriteFile(In + QStringLiteral("f%1.xls").arg(i));
    }
    WriteFile(In + "sub/late.xls");
    TpzBatch batch;
    batch.OnAddNode = [](TpzBatch* b, TpzNode* n) {
        if (n->Index == 4) {
            b->Terminate();
        }
    };
    batch.Search(In + "*.xls", Out, true, testsupport::ProjectSearchOptions());
    batch.WaitFor();
    EXPECT_TRUE(batch.SearchDone());
    EXPECT_EQ(batch.Count(), 5);
    int handed = 0;
    while (batch.NextNode() != nullptr) {
        ++handed;
    }
    EXPECT_EQ(handed, 5);
}

TEST_F(SearchTest, AnErrorOfTheAddEventEndsTheSearchButMarksItDone)
{
    for (int i = 0; i < 20; ++i) {
        WriteFile(In + QStringLiteral("f%1.xls").arg(i));
    }
    TpzBatch batch;
    // The exception ends the search after the first item, which stays listed; SearchDone still
    // holds, so NextNode callers are not left waiting.
    batch.OnAddNode = [](TpzBatch*, TpzNode*) { throw Exception(QStringLiteral("receiver")); };
    batch.Search(In + "*.xls", Out, false, testsupport::ProjectSearchOptions());
    batch.WaitFor();
    EXPECT_TRUE(batch.SearchDone());
    EXPECT_EQ(batch.Count(), 1);
}

TEST_F(SearchTest, DestroyingTheBatchEndsARunningSearch)
{
    for (int d = 0; d < 20; ++d) {
        for (int i = 0; i < 20; ++i) {
            WriteFile(In + QStringLiteral("d%1/f%2.xls").arg(d).arg(i));
        }
    }
    std::atomic<int> added{0};
    {
        TpzBatch batch;
        batch.OnAddNode = [&](TpzBatch*, TpzNode*) { ++added; };
        batch.Search(In + "*.xls", Out, true, testsupport::ProjectSearchOptions());
        // Waits until the search is surely running, then lets the batch go out of scope
        // mid-listing; the test finishes only if the destructor ends the search.
        while (added.load() == 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    // Never started: destruction lists nothing.
    TpzBatch idle;
    EXPECT_EQ(idle.Count(), 0);
}

// ------------------------------------------------------------------------------------------

// A batch whose search adds the items the test hands it, when the test says so.
class ScriptedBatch : public TpzBatch {
public:
    std::atomic<int> Release{0};
    std::atomic<bool> Finish{false};

protected:
    // Replaces the folder walk: Finish is read before the items are added, so everything released
    // before Finish was set is still added before returning.
    void Execute() override
    {
        int added = 0;
        for (;;) {
            const bool finish = Finish.load();
            while (added < Release.load()) {
                Add(QStringLiteral("/in/%1.xls").arg(added++));
            }
            if (finish) {
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
};

TEST(NextNodeTest, WaitsWhileTheSearchListsThenEndsWhenItIsDone)
{
    TestProcess process;
    ScriptedBatch batch;
    batch.Search(process.Root() + "in/*.xls", process.Root() + "out", false,
                 testsupport::ProjectSearchOptions());
    std::atomic<TpzNode*> got{nullptr};
    // The worker blocks in NextNode; still null after 20 ms shows it is waiting, not returning
    // early.
    std::thread worker([&] { got.store(batch.NextNode()); });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(got.load(), nullptr); // still waiting for an item
    batch.Release.store(1);
    worker.join();
    ASSERT_NE(got.load(), nullptr);
    EXPECT_EQ(got.load()->Index, 0);
    // Not exhausted while the search has not finished, since more items may come.
    EXPECT_FALSE(batch.Exhausted());
    batch.Release.store(2);
    batch.Finish.store(true);
    TpzNode* second = batch.NextNode();
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->Index, 1);
    // Both items are out and the search is done, so NextNode returns null at once.
    EXPECT_EQ(batch.NextNode(), nullptr);
    EXPECT_TRUE(batch.Exhausted());
}

TEST(NextNodeTest, ConcurrentWorkersGetEveryItemOnceInListOrder)
{
    TestProcess process;
    ScriptedBatch batch;
    batch.Search(process.Root() + "in/*.xls", process.Root() + "out", false,
                 testsupport::ProjectSearchOptions());
    constexpr int Total = 3000;
    std::vector<std::vector<int>> taken(4);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            // A null from NextNode ends a worker only once the search is done and every item is
            // handed out.
            while (TpzNode* node = batch.NextNode()) {
                taken[t].push_back(node->Index);
            }
        });
    }
    // Items arrive while the workers are already asking.
    for (int i = 1; i <= Total; i += 7) {
        batch.Release.store(i);
        std::this_thread::yield();
    }
    batch.Release.store(Total);
    batch.Finish.store(true);
    for (auto& t : threads) {
        t.join();
    }
    std::vector<int> seen(Total, 0);
    for (const auto& list : taken) {
        // Each worker's indexes rise, since items are handed out in list order.
        EXPECT_TRUE(std::is_sorted(list.begin(), list.end()));
        for (int index : list) {
            ++seen[index];
        }
    }
    // Every index seen exactly once: none lost and none handed out twice.
    EXPECT_EQ(std::count(seen.begin(), seen.end(), 1), Total);
    EXPECT_TRUE(batch.Exhausted());
}

} // namespace
