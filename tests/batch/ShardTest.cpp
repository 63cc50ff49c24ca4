// The shard of a run: how Shard= is read (with the schedulers' variables), the fixed hash, the
// key two items share when they would write one target, and the log file's name.

#include "batch/TpzShard.h"
#include "platform/Exception.h"

#include <QFile>
#include <gtest/gtest.h>
#include <map>
#include <string>

namespace {

// One row of the table. Index -1 marks a value Parse must refuse by throwing an Exception whose
// message contains MessagePart. Index 0 with Count 0 means the run has no shard.
struct ParseCase {
    const char* Value;
    std::map<std::string, QString> Environment;
    int Index; // -1: the value is refused
    int Count;
    const char* MessagePart; // refused: a part of the message
};

class ShardParse : public testing::TestWithParam<ParseCase> {};

TEST_P(ShardParse, ReadsTheValueAndTheSchedulersVariables)
{
    const ParseCase& c = GetParam();
    // Parse reads variables through this callback, so each row brings its own environment. A name
    // missing from the row's map reads as unset (nullopt), not as an empty value.
    const auto environment = [&](const char* name) -> std::optional<QString> {
        const auto it = c.Environment.find(name);
        return it == c.Environment.end() ? std::nullopt : std::optional<QString>(it->second);
    };
    // A refused row must throw, so reaching ADD_FAILURE means the value was taken. Only Exception
    // is caught, so an exception of any other type escapes and fails the test.
    if (c.Index < 0) {
        try {
            TpzShard::Parse(QString::fromUtf8(c.Value), environment);
            ADD_FAILURE() << c.Value << " was taken";
        } catch (const Exception& e) {
            EXPECT_TRUE(e.Message().contains(QString::fromUtf8(c.MessagePart)))
                << e.Message().toStdString();
        }
        return;
    }
    const TpzShard shard = TpzShard::Parse(QString::fromUtf8(c.Value), environment);
    // IsSet follows the count. "" and blanks give 0/0, the whole listing, while "0/1" counts as
    // set even though its one shard keeps every key.
    EXPECT_EQ(shard.IsSet(), c.Count > 0);
    EXPECT_EQ(shard.Index(), c.Index);
    EXPECT_EQ(shard.Count(), c.Count);
}

// A Slurm array launched as --array=1-8 with task id 7. The minimum 1 is subtracted from the id,
// so the row below expects shard 6 of 8.
const std::map<std::string, QString> Slurm8{{"SLURM_ARRAY_TASK_ID", "7"},
                                            {"SLURM_ARRAY_TASK_MIN", "1"},
                                            {"SLURM_ARRAY_TASK_MAX", "8"},
                                            {"SLURM_ARRAY_TASK_COUNT", "8"}};

// The "env/" rows take the index from the environment. When both JOB_COMPLETION_INDEX and
// SLURM_ARRAY_TASK_ID are set, the first wins, giving 3 rather than 0. Values outside the int
// range, such as 9999999999, hex such as 0x1, and extra parts are all refused as "not a shard".
INSTANTIATE_TEST_SUITE_P(
    Table, ShardParse,
    testing::Values(
        ParseCase{"", {}, 0, 0, ""}, // no shard: the whole listing
        ParseCase{"  ", {}, 0, 0, ""}, ParseCase{"0/1", {}, 0, 1, ""},
        ParseCase{"3/8", {}, 3, 8, ""}, ParseCase{" 7 / 8 ", {}, 7, 8, ""},
        ParseCase{"8/8", {}, -1, 0, "shard 8 does not exist, the 8 shards are numbered 0 to 7"},
        ParseCase{"0/0", {}, -1, 0, "at least one shard"},
        ParseCase{"-1/8", {}, -1, 0, "is not a shard"},
        ParseCase{"a/8", {}, -1, 0, "Shard=a/8 is not a shard"},
        ParseCase{"3", {}, -1, 0, "is not a shard"},
        ParseCase{"3/8/2", {}, -1, 0, "is not a shard"},
        ParseCase{"0x1/8", {}, -1, 0, "is not a shard"},
        ParseCase{"1/9999999999", {}, -1, 0, "is not a shard"},
        // Kubernetes first, then Slurm.
        ParseCase{"env/4", {{"JOB_COMPLETION_INDEX", "2"}}, 2, 4, ""},
        ParseCase{"ENV/4", {{"JOB_COMPLETION_INDEX", "3"}, {"SLURM_ARRAY_TASK_ID", "0"}}, 3, 4, ""},
        ParseCase{"env/4", {{"JOB_COMPLETION_INDEX", "4"}}, -1, 0, "shard 4 does not exist"},
        ParseCase{"env/4",
                  {{"JOB_COMPLETION_INDEX", "x"}},
                  -1,
                  0,
                  "JOB_COMPLETION_INDEX=x is not a shard number"},
        ParseCase{"env/4", {{"SLURM_ARRAY_TASK_ID", "3"}}, 3, 4, ""},
        ParseCase{"env/8", Slurm8, 6, 8, ""}, // --array=1-8
        ParseCase{"env/4", {}, -1, 0, "neither is set: name the shard with Shard=i/4"},
        ParseCase{"env/0", {{"JOB_COMPLETION_INDEX", "0"}}, -1, 0, "at least one shard"},
        // Some shards run again as --array=3,6: their ids are no shard numbers once the
        // minimum is subtracted, so the run refuses instead of converting shard 0 twice.
        ParseCase{"env/8",
                  {{"SLURM_ARRAY_TASK_ID", "6"},
                   {"SLURM_ARRAY_TASK_MIN", "3"},
                   {"SLURM_ARRAY_TASK_MAX", "6"},
                   {"SLURM_ARRAY_TASK_COUNT", "2"}},
                  -1,
                  0,
                  "an array of 2 tasks"},
        ParseCase{"env/8",
                  {{"SLURM_ARRAY_TASK_ID", "4"},
                   {"SLURM_ARRAY_TASK_MIN", "3"},
                   {"SLURM_ARRAY_TASK_MAX", "6"}},
                  -1,
                  0,
                  "numbered 3 to 6"}));

// The empty input yields the 64-bit offset basis unchanged, so these values pin the hash exactly.
// Any change to it would reassign files that earlier runs had already split.
TEST(ShardHash, IsFnv1aOf64Bits)
{
    // The published test values of FNV-1a: a change here would move files between shards.
    EXPECT_EQ(TpzShard::Hash(""), 0xcbf29ce484222325ULL);
    EXPECT_EQ(TpzShard::Hash("a"), 0xaf63dc4c8601ec8cULL);
    EXPECT_EQ(TpzShard::Hash("foobar"), 0x85944171f73967e8ULL);
    // A name is hashed as its bytes on the file system.
    EXPECT_EQ(TpzShard::Hash(QFile::encodeName(QStringLiteral("sub/r\u00e9al"))),
              0xf28737d3c7ea0399ULL);
    // The two answers agree with the hash taken modulo the count. 0xf28737d3c7ea0399 ends in hex
    // 9, and 9 mod 8 is 1. foobar's hash ends in 8, and 8 mod 8 is 0.
    EXPECT_TRUE(TpzShard(1, 8).Keeps(QStringLiteral("sub/r\u00e9al")));
    EXPECT_TRUE(TpzShard(0, 8).Keeps(QStringLiteral("foobar")));
}

struct KeyCase {
    const char* FileName;
    const char* SourceFolder;
    bool KeepSubdirs;
    const char* Key;
};

class ShardKey : public testing::TestWithParam<KeyCase> {};

// The key drops the extension, so a.xls and a.xlsx, which would write one target, land in one
// shard. Without KeepSubdirs only the base name remains. ":" turns into "_", and a web source with
// an empty folder keeps just its name.
TEST_P(ShardKey, IsTheTargetNameWithoutItsExtension)
{
    const KeyCase& c = GetParam();
    EXPECT_EQ(TpzShard::Key(QString::fromUtf8(c.FileName), QString::fromUtf8(c.SourceFolder),
                            c.KeepSubdirs),
              QString::fromUtf8(c.Key));
}

INSTANTIATE_TEST_SUITE_P(Table, ShardKey,
                         testing::Values(KeyCase{"/in/sub/a.xlsx", "/in/", true, "sub/a"},
                                         KeyCase{"/in/sub/a.xls", "/in/", true,
                                                 "sub/a"}, // one target, one shard
                                         KeyCase{"/in/sub/a.xlsx", "/in/", false, "a"},
                                         KeyCase{"/in/a.b.xlsm", "/in/", true, "a.b"},
                                         KeyCase{"/in/x.y/book", "/in/", true, "x.y/book"},
                                         KeyCase{"/in/c:d.xls", "/in/", true, "c_d"},
                                         // A web source: no folder, its name.
                                         KeyCase{"https://host/f/b.xlsx", "", true, "b"}));

// For 1 to 7 shards, each of 500 keys spread over 13 folders must be kept by exactly one shard,
// and every shard must get at least one key. ASSERT_EQ stops at the first key that is kept by no
// shard or by two.
TEST(ShardSplit, EveryKeyFallsIntoExactlyOneShard)
{
    for (int count = 1; count <= 7; ++count) {
        std::vector<int> perShard(count, 0);
        for (int k = 0; k < 500; ++k) {
            const QString key = QStringLiteral("folder%1/book%2").arg(k % 13).arg(k);
            int owners = 0;
            for (int index = 0; index < count; ++index) {
                if (TpzShard(index, count).Keeps(key)) {
                    ++owners;
                    ++perShard[index];
                }
            }
            ASSERT_EQ(owners, 1) << key.toStdString() << " in " << count << " shards";
        }
        for (int index = 0; index < count; ++index) {
            EXPECT_GT(perShard[index], 0) << index << " of " << count;
        }
    }
    // A default-constructed shard keeps every key, which is what a run without Shard= needs.
    EXPECT_TRUE(TpzShard().Keeps(QStringLiteral("anything")));
}

struct SuffixCase {
    const char* FileName;
    const char* Suffixed;
};

class ShardLogName : public testing::TestWithParam<SuffixCase> {};

// ".3-of-8" goes before the last extension of the file name only. A dot in a folder (/out.d/run)
// does not count. A leading-dot name like ".log" counts as having no extension, so the tag is
// appended after it. "a.tar.gz" splits at the last dot.
TEST_P(ShardLogName, TakesTheShardBeforeTheExtension)
{
    EXPECT_EQ(TpzShard(3, 8).Suffixed(QString::fromUtf8(GetParam().FileName)),
              QString::fromUtf8(GetParam().Suffixed));
}

INSTANTIATE_TEST_SUITE_P(Table, ShardLogName,
                         testing::Values(SuffixCase{"run.log", "run.3-of-8.log"},
                                         SuffixCase{"/out/run.log", "/out/run.3-of-8.log"},
                                         SuffixCase{"/out/run", "/out/run.3-of-8"},
                                         SuffixCase{"/out.d/run", "/out.d/run.3-of-8"},
                                         SuffixCase{"/out/.log", "/out/.log.3-of-8"},
                                         SuffixCase{"a.tar.gz", "a.tar.3-of-8.gz"},
                                         SuffixCase{"", ""}));

// Without a shard the log name is returned as given, so unsharded runs keep their log file.
TEST(ShardLogName, UnchangedWithoutAShard)
{
    EXPECT_EQ(TpzShard().Suffixed(QStringLiteral("run.log")), QStringLiteral("run.log"));
}

} // namespace
