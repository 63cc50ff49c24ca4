#pragma once

// One shard of a run. A scheduler (a Kubernetes Indexed Job, a Slurm array, GNU parallel)
// starts n copies of the program with one project; the copy with shard i keeps only the
// listed items whose key hashes to i modulo n. The hash is of bytes and fixed, so every copy,
// on any machine and at any run, makes the same split without speaking to the others, and the
// n copies together convert every listed file exactly once.
//
// The key is the item's target name relative to the target folder, without its extension:
// two sources that would write one target (a.xls and a.xlsx beside it, or two files of one
// name with KeepTargetSubdirs off) always fall into the same shard, where the run serialises
// them and applies the overwrite policy as a single run would. Hashing the source path instead
// would let two machines write one file at the same time.

#include <QByteArrayView>
#include <QString>
#include <cstdint>
#include <functional>
#include <optional>

class TpzShard {
public:
    // No shard: every item is kept.
    TpzShard() = default;
    // Shard index of count (0 <= index < count); the caller has checked the range.
    TpzShard(int32_t index, int32_t count) : FIndex(index), FCount(count) {}

    bool IsSet() const { return FCount > 0; }
    int32_t Index() const { return FIndex; }
    int32_t Count() const { return FCount; }

    // An environment variable's value, or none when it is not set.
    using Environment = std::function<std::optional<QString>(const char* name)>;
    static std::optional<QString> ProcessEnvironment(const char* name);

    // The project's Shard value: empty gives no shard; "i/n" gives shard i of n; "env/n" takes
    // i from JOB_COMPLETION_INDEX, else from SLURM_ARRAY_TASK_ID minus SLURM_ARRAY_TASK_MIN
    // (when set). Numbers are decimal; blanks around the value are ignored. Anything else
    // throws Exception with a message that names the value and says how to write it.
    static TpzShard Parse(const QString& value,
                          const Environment& environment = ProcessEnvironment);

    // FNV-1a, 64 bits (offset basis 0xcbf29ce484222325, prime 0x100000001b3). Written down so
    // that a shard's content never changes between versions or machines.
    static uint64_t Hash(QByteArrayView bytes);
    // The key of a listed file: its target name relative to the target folder (the rule of
    // RelativeTargetName), without the extension.
    static QString Key(const QString& fileName, const QString& sourceFolder, bool keepSubdirs);
    // True when the item of this key belongs to this shard (always, without a shard). The key
    // is hashed as the bytes the file system spells it with.
    bool Keeps(const QString& key) const;

    // "3-of-8", as it goes into file names.
    QString Name() const;
    // The file name with the shard before its extension: run.log gives run.3-of-8.log, run
    // gives run.3-of-8. Unchanged without a shard, and empty stays empty (no log file).
    QString Suffixed(const QString& fileName) const;

private:
    int32_t FIndex = 0;
    int32_t FCount = 0;
};
