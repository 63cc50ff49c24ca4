/*
 * Turns the project's Shard value into one shard and decides which listed files that shard keeps.
 * Parse checks the text and builds an index and count; for "env/n" the index comes from scheduler
 * variables, read through the Environment callback so it can be swapped out. Key gives a file's
 * target-relative name without its extension, and Keeps hashes that name's file-system bytes with
 * FNV-1a, modulo the count. Suffixed puts Name into log file names, so the shards of one run never
 * write one file.
 */
#include "batch/TpzShard.h"

#include "batch/pzBatch.h"
#include "platform/Exception.h"
#include "platform/Paths.h"
#include "platform/Wording.h"

#include <QFile>

namespace {

// A decimal number of at most nine digits (so it fits a shard count), or none.
std::optional<int32_t> ParseNumber(QStringView text)
{
    text = text.trimmed();
    // At most nine digits, so the largest value, 999,999,999, stays under the int32 limit of
    // 2,147,483,647 and the loop below cannot overflow.
    if (text.isEmpty() || text.size() > 9) {
        return std::nullopt;
    }
    int32_t value = 0;
    for (const QChar c : text) {
        if (c < u'0' || c > u'9') {
            return std::nullopt;
        }
        value = value * 10 + (c.unicode() - u'0');
    }
    return value;
}

// The shard number a scheduler gives this copy, for Shard=env/count.
int32_t IndexFromEnvironment(const QString& value, int32_t count,
                             const TpzShard::Environment& environment)
{
    const auto number = [&](const char* name) -> std::optional<int32_t> {
        const std::optional<QString> text = environment(name);
        if (!text) {
            return std::nullopt;
        }
        // A variable that is set but is not a number throws instead of counting as unset, so a bad
        // value never falls back to another source of the index.
        const std::optional<int32_t> parsed = ParseNumber(*text);
        if (!parsed) {
            throw Exception(wording::shardBadEnvironment(value, QString::fromLatin1(name), *text));
        }
        return parsed;
    };

    // JOB_COMPLETION_INDEX wins when both it and the Slurm variables are set.
    if (const std::optional<int32_t> index = number("JOB_COMPLETION_INDEX")) {
        return *index;
    }
    const std::optional<int32_t> task = number("SLURM_ARRAY_TASK_ID");
    if (!task) {
        throw Exception(wording::shardNoIndexInEnvironment(value, count));
    }
    // Task ids are shard numbers only when the array is the whole job, numbered one after the
    // other: a run of some shards again (--array=3,6) starts at 3, and subtracting its minimum
    // would convert shard 0 a second time and shard 6 never. That is refused, not guessed at.
    const std::optional<int32_t> minimum = number("SLURM_ARRAY_TASK_MIN");
    const std::optional<int32_t> maximum = number("SLURM_ARRAY_TASK_MAX");
    const std::optional<int32_t> tasks = number("SLURM_ARRAY_TASK_COUNT");
    if (tasks && *tasks != count) {
        throw Exception(
            wording::shardSlurmArrayMismatch(value, count, wording::slurmArrayOfTasks(*tasks)));
    }
    // Example: MIN 3, MAX 6, count 4 passes (6 - 3 + 1 = 4), and task 5 becomes shard 2.
    if (minimum && maximum && *maximum - *minimum + 1 != count) {
        throw Exception(wording::shardSlurmArrayMismatch(
            value, count, wording::slurmTasksNumbered(*minimum, *maximum)));
    }
    // Without SLURM_ARRAY_TASK_MIN the task id is taken as the shard number.
    return minimum ? *task - *minimum : *task;
}

} // namespace

std::optional<QString> TpzShard::ProcessEnvironment(const char* name)
{
    if (!qEnvironmentVariableIsSet(name)) {
        return std::nullopt;
    }
    return qEnvironmentVariable(name);
}

TpzShard TpzShard::Parse(const QString& value, const Environment& environment)
{
    const QString text = value.trimmed();
    if (text.isEmpty()) {
        return {};
    }
    const qsizetype slash = text.indexOf(u'/');
    if (slash < 0) {
        throw Exception(wording::shardNotUnderstood(value));
    }
    const QStringView first = QStringView(text).left(slash).trimmed();
    const std::optional<int32_t> count = ParseNumber(QStringView(text).mid(slash + 1));
    const bool fromEnvironment = first.compare(u"env", Qt::CaseInsensitive) == 0;
    // For env, 0 stands in here, so the check below tests only the count; the real index is read
    // once the count is known to be valid.
    const std::optional<int32_t> given =
        fromEnvironment ? std::optional<int32_t>(0) : ParseNumber(first);
    if (!count || !given) {
        throw Exception(wording::shardNotUnderstood(value));
    }
    // A count of 0 would be a modulo by zero in Keeps, and IsSet takes 0 to mean no shard.
    if (*count < 1) {
        throw Exception(wording::shardCountBelowOne(value));
    }
    const int32_t index =
        fromEnvironment ? IndexFromEnvironment(value, *count, environment) : *given;
    // This range check covers indexes from the environment too, which were not checked against the
    // count before.
    if (index < 0 || index >= *count) {
        throw Exception(wording::shardIndexOutOfRange(value, index, *count));
    }
    return {index, *count};
}

uint64_t TpzShard::Hash(QByteArrayView bytes)
{
    uint64_t hash = 0xcbf29ce484222325ULL;
    for (const char c : bytes) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 0x100000001b3ULL;
    }
    return hash;
}

QString TpzShard::Key(const QString& fileName, const QString& sourceFolder, bool keepSubdirs)
{
    return platform::ChangeFileExt(RelativeTargetName(fileName, sourceFolder, keepSubdirs),
                                   QString());
}

bool TpzShard::Keeps(const QString& key) const
{
    if (!IsSet()) {
        return true;
    }
    // encodeName hashes the bytes the file system uses, not the UTF-16 of the QString, so the
    // split follows the names the system stores.
    return Hash(QFile::encodeName(key)) % static_cast<uint64_t>(FCount) ==
           static_cast<uint64_t>(FIndex);
}

QString TpzShard::Name() const
{
    return QStringLiteral("%1-of-%2").arg(FIndex).arg(FCount);
}

QString TpzShard::Suffixed(const QString& fileName) const
{
    if (!IsSet() || fileName.isEmpty()) {
        return fileName;
    }
    // The extension as ChangeFileExt finds it: a dot inside the name, not its first character.
    const qsizetype nameStart = fileName.lastIndexOf(platform::PathDelimiter) + 1;
    // Example: "/a.b/run" has its last dot at 2, which is before nameStart 5, so the result is
    // "/a.b/run.3-of-8". A name such as ".cfg" has its dot at nameStart and is not split either.
    const qsizetype dot = fileName.lastIndexOf(u'.');
    const QString shard = u'.' + Name();
    if (dot > nameStart) {
        return fileName.left(dot) + shard + fileName.mid(dot);
    }
    return fileName + shard;
}
