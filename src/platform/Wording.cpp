#include "platform/Wording.h"

namespace wording {

QString shardNotUnderstood(const QString& value)
{
    return QStringLiteral("Shard=%1 is not a shard: write Shard=i/n with 0 <= i < n (Shard=2/8 "
                          "is the third of eight shards), or Shard=env/n to take i from the "
                          "scheduler")
        .arg(value);
}

QString shardCountBelowOne(const QString& value)
{
    return QStringLiteral("Shard=%1: there must be at least one shard").arg(value);
}

QString shardIndexOutOfRange(const QString& value, qint64 index, qint64 count)
{
    return QStringLiteral("Shard=%1: shard %2 does not exist, the %3 shards are numbered 0 to %4")
        .arg(value)
        .arg(index)
        .arg(count)
        .arg(count - 1);
}

QString shardNoIndexInEnvironment(const QString& value, qint64 count)
{
    return QStringLiteral("Shard=%1 takes the shard number from JOB_COMPLETION_INDEX "
                          "(Kubernetes) or SLURM_ARRAY_TASK_ID (Slurm), and neither is set: "
                          "name the shard with Shard=i/%2")
        .arg(value)
        .arg(count);
}

QString shardBadEnvironment(const QString& value, const QString& variable, const QString& text)
{
    return QStringLiteral("Shard=%1: %2=%3 is not a shard number").arg(value, variable, text);
}

QString shardSlurmArrayMismatch(const QString& value, qint64 count, const QString& what)
{
    return QStringLiteral("Shard=%1 needs a Slurm array of exactly %2 tasks numbered one after "
                          "the other (such as --array=0-%3), and this one is %4. To run some "
                          "shards again, name each one: Shard=$SLURM_ARRAY_TASK_ID/%2")
        .arg(value)
        .arg(count)
        .arg(count - 1)
        .arg(what);
}

QString shardSummary(qint64 index, qint64 count, qint64 kept, qint64 listed)
{
    return QStringLiteral("shard %1/%2: kept %3 of %4 listed files")
        .arg(index)
        .arg(count)
        .arg(kept)
        .arg(listed);
}

QString windowNeedsDisplay()
{
    return QStringLiteral("the window needs a display (none found: DISPLAY and WAYLAND_DISPLAY "
                          "are not set or the display cannot be reached); a project with "
                          "PureConsole=1 converts without one, for example "
                          "tabulix -P:Source=DIR/*.xls?,Target=OUT,PureConsole=1");
}

QString errorBoxTitle()
{
    return QStringLiteral("Tabulix Converter: error");
}

QString unknownError()
{
    return QStringLiteral("unknown error");
}

} // namespace wording
