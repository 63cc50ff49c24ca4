#pragma once

#include <QString>
#include <QStringList>
#include <memory>
#include <mutex>

class TpzBatch;
class TpzNode;
class TpzConvertor;
class TpzShard;
namespace platform {
class FileReplacement;
}

// The console runner: converts the current project once, without a window. Created empty at
// start-up and freed at program end; it runs at most one run per process.
//
// With standard error on a terminal it shows one progress line while the run goes on and a
// one-line summary at the end; otherwise it prints nothing, and the log file, the converted
// files and the usage counters are the only traces of a run.
//
// The result lines go to a temporary file beside LogFile as the items end, and that file takes
// the log's name when the run is over: a run killed part-way leaves its record there, and the
// old log stays until a whole new one is written (platform::FileReplacement).
class TpzMain {
public:
    TpzMain();
    ~TpzMain();
    TpzMain(const TpzMain&) = delete;
    TpzMain& operator=(const TpzMain&) = delete;

    // The whole console run; returns the process's exit code when it is over: 0 after a run,
    // 2 when the project cannot be run (no Source, no Target, a web Source without a Target, a
    // web address as Target, a RegExt that is not a valid expression, a mask that cannot
    // match, a Shard that is not one): a message on standard error says which, and nothing is
    // converted. A Source folder that does not exist, or an address of a scheme that cannot be
    // fetched, is said on standard error and the run goes on (listing nothing). A log file that
    // cannot be written raises Exception naming it, after the usage counters were saved; the old
    // log file is then kept.
    int Run();
    // The item-done event of the workers: appends the item's result line, on a worker thread.
    void LogItem(TpzBatch* batch, TpzNode* item);
    // A path the file filter could not test, left out of the list: a "Failure" line of its own
    // in the log, on the search thread.
    void LogLeftOut(const QString& path, const QString& message);
    // The report at the end of the run: usage counters, failure notice, log file.
    void EndRun();

    // The project's LogFile, with the shard before its extension when the run is a shard
    // (run.log becomes run.3-of-8.log), so that the shards of one job never write one file.
    static QString LogFileName(const TpzShard& shard);

    // The result line of an item: status word, source and result, joined by " => ".
    static QString ResultLine(const TpzNode& item);
    // The messages as one comma text: a message holding a blank, a control character, a ","
    // or a double quote, or an empty one, goes in double quotes with inner quotes doubled.
    static QString CommaText(const QStringList& messages);

    // The run's totals as the summary line says them: "3 converted, 1 skipped, 0 failed". A
    // skipped item (its target exists and IsOverwrite is skip) is neither converted nor failed.
    QString Summary() const;

    TpzBatch* Batch() const { return FBatch.get(); }
    QStringList Log() const;

private:
    // Opens the temporary file beside the log file that takes the result lines as items end.
    void OpenLog(const QString& logFile);
    // Keeps one result line and writes it to the log's temporary file; every line of the log,
    // an item's or a left-out path's, goes through here. The caller holds FLogLock.
    void AppendLine(const QString& line);
    void ShowProgress();

    std::unique_ptr<TpzBatch> FBatch;
    std::shared_ptr<TpzConvertor> FWorkers;
    mutable std::mutex FLogLock;
    QStringList FLog;
    // The log's temporary file while the run goes on (guarded by FLogLock); null when there is
    // no log file, or writing it failed and EndRun is to write the whole log again.
    std::unique_ptr<platform::FileReplacement> FLogFile;
    QString FLogName;
    QString FLastFile;      // guarded by FLogLock, for the progress line
    qsizetype FNotices = 0; // notice lines in FLog (guarded by FLogLock)
    bool FProgress = false;
    int FProgressWidth = 0;
};
