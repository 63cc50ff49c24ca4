#pragma once

// The wording of the messages the program's own layers (not the spreadsheet engine, which has
// sheets/Messages.h) put before a user, kept in one place so that they speak alike and can be
// read together. Each function's comment shows the sentence it gives.

#include <QString>

namespace wording {

// Shard=<value> is not a shard: write Shard=i/n with 0 <= i < n (Shard=2/8 is the third of
// eight shards), or Shard=env/n to take i from the scheduler.
QString shardNotUnderstood(const QString& value);

// Shard=<value>: there must be at least one shard.
QString shardCountBelowOne(const QString& value);

// Shard=<value>: shard <i> does not exist, the <n> shards are numbered 0 to <n-1>.
QString shardIndexOutOfRange(const QString& value, qint64 index, qint64 count);

// Shard=<value> takes the shard number from JOB_COMPLETION_INDEX (Kubernetes) or
// SLURM_ARRAY_TASK_ID (Slurm), and neither is set: name the shard with Shard=i/<n>.
QString shardNoIndexInEnvironment(const QString& value, qint64 count);

// Shard=<value>: <variable>=<text> is not a shard number.
QString shardBadEnvironment(const QString& value, const QString& variable, const QString& text);

// Shard=<value> needs a Slurm array of exactly <n> tasks numbered one after the other (such as
// --array=0-<n-1>), and this one is <what>. To run some shards again, name each one:
// Shard=$SLURM_ARRAY_TASK_ID/<n>.
QString shardSlurmArrayMismatch(const QString& value, qint64 count, const QString& what);

// shard 3/8: kept 250 of 1000 listed files   (the shard's part of a console run's summary)
QString shardSummary(qint64 index, qint64 count, qint64 kept, qint64 listed);

// the window needs a display (none found: DISPLAY and WAYLAND_DISPLAY are not set or the display
// cannot be reached); a project with PureConsole=1 converts without one, for example tabulix
// -P:Source=DIR/*.xls?,Target=OUT,PureConsole=1
QString windowNeedsDisplay();

// Tabulix Converter: error   (the title of the box that shows an error no command handled)
QString errorBoxTitle();

// unknown error   (an error that carries no message of its own)
QString unknownError();

} // namespace wording
