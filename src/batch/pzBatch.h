#pragma once

// One run's work list: the batch with its search thread, the work items, the worker thread base
// and the file-name filter.

#include "batch/TpzShard.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

class TpzBatch;
class TpzNode;

enum : int32_t { StatusRunning = 0, StatusSuccess = 1, StatusFailure = 2 };

// The item event: OnAddNode of the batch and OnNodeDone of the workers.
using TpzNodeEvent = std::function<void(TpzBatch*, TpzNode*)>;

// Leaves out files whose names begin with "~$" (the owner files the spreadsheet application
// keeps beside an open workbook). Off until the product's start-up switches it on.
extern std::atomic<bool> SkipOwnerFiles;

// Turns a DOS wildcard mask into a regular expression that must match the end of a full path.
QString WildcardToRegex(const QString& mask);

// The name a listed file's target gets below the target folder, before its extension is
// changed: the path relative to the source folder (only the file name when keepSubdirs is
// false or there is no source folder), with ":" and "\" made "_" since they cannot stand in a
// name of the target. The conversion names its targets by it, and the shards split by it.
QString RelativeTargetName(const QString& fileName, const QString& sourceFolder, bool keepSubdirs);

// The file-name matcher: the base accepts everything; TpzMatch tests a regular expression.
class TpzMatchBase {
public:
    virtual ~TpzMatchBase() = default;
    virtual bool Matches(const QString& fileName, const QString& pattern);
    // Like Matches, but a test that could not be made (the expression engine's matching limit)
    // answers false with error set to why, so that it is never taken for a match or a miss.
    // The base calls Matches and never fails.
    virtual bool Test(const QString& fileName, const QString& pattern, QString& error);
    // Why pattern cannot be used (the expression error table's text); empty when it can. The
    // base takes every pattern.
    virtual QString PatternError(const QString& pattern);
};

// The process-wide matcher used by every batch's filter; none (every path passes) until
// start-up creates it.
extern std::atomic<TpzMatchBase*> pzMatch;

// One listed source file. Owned by its batch.
class TpzNode {
public:
    TpzNode(const QString& fileName, int32_t index) : Index(index), FileName(fileName) {}

    int32_t Status = StatusRunning;
    int32_t Index;
    QString FileName;
    QString ResultText;
    // Besides the result, what the user should know of the item: formulas the engine could
    // not calculate. Empty for most.
    QString Notice;
    int32_t Elapsed = 0;
};

// The two options the search reads: the extra expression every listed path must match
// (RegExt, empty for none) and whether hidden files are left out (SkipHidden). The front end
// passes the project's values to Search.
struct TpzSearchOptions {
    QString RegExt;
    bool SkipHidden = false;
};

class TpzBatch {
public:
    TpzBatch();
    virtual ~TpzBatch();
    TpzBatch(const TpzBatch&) = delete;
    TpzBatch& operator=(const TpzBatch&) = delete;

    // Stores the normalised folders, the mask and the options, creates the target folder and
    // starts the search thread (once per batch). Throws Exception for an empty target, a
    // target folder that cannot be made, a "file:" address that names another host or a
    // RegExt that is not a valid expression (RegExtError), before anything is listed. The
    // front ends pass the project's SearchOptions() (TpzOptions).
    void Search(const QString& source, const QString& target, bool subfolders,
                const TpzSearchOptions& options);

    // Keeps only the items of one shard; set before Search or AddFile. keepTargetSubdirs is
    // the project's KeepTargetSubdirs, which decides which items share a target (TpzShard).
    void SetShard(const TpzShard& shard, bool keepTargetSubdirs);
    TpzShard Shard() { return Locked(FShard); }
    // Every item the filter accepted, kept by the shard or not (Count without a shard).
    int Listed() { return Locked(FListed); }

    // Adds one file by hand and marks the list complete.
    void AddFile(const QString& path);
    // Filters and appends one item (when its shard is this batch's), then tells OnAddNode.
    void Add(const QString& path);
    virtual bool Accept(const QString& path);
    TpzMatchBase* Matcher() const { return pzMatch.load(std::memory_order_acquire); }

    int Count();
    bool Exhausted() const { return FExhausted.load(std::memory_order_acquire); }
    bool SearchDone() const { return FSearchDone.load(std::memory_order_acquire); }

    // Hands out the next item in list order, each exactly once; waits in 1 ms steps while the
    // search still lists. None when the list is drained and the search is done.
    TpzNode* NextNode();

    void AddSuccess();
    void AddFailure(const QString& message);
    // An item left unconverted because its target exists and the policy says skip. It counts
    // neither as a success nor as a failure; the front ends show it in their summary.
    void AddSkipped();

    // The batch lock, re-entrant. It guards the list, the hand-out cursor, the counters and the
    // messages; the window and the worker chain use it for their own shared state too.
    QList<TpzNode*>& LockList();
    void UnlockList();

    // Why regExt cannot filter a run, in a sentence that names it and gives the expression
    // error table's text ("... Expected ')' in regular expression"); empty when it can (or is
    // empty, or there is no matcher). A run with such a filter must not start: it would list
    // everything or nothing, and with DeleteSource the sources it was meant to spare go.
    static QString RegExtError(const QString& regExt);

    // Why the mask of source (the name part after its last "/") cannot list a run, in a
    // sentence that names it; empty when it can. A mask longer than a name can be (a run of
    // "*" counted as one) matches nothing, and one with more than MaxMaskStars separate "*" gives
    // an expression that the engine cannot test on a long path within its matching limit, so every
    // file would be left out. Either is said before anything is listed.
    static QString MaskError(const QString& source);
    static constexpr qsizetype MaxNameLength = 255; // bytes in a name, so characters at most
    static constexpr qsizetype MaxMaskStars = 16;
    // The longest path the system opens (PATH_MAX, its terminating NUL included): a folder
    // whose path reaches it is reported as left out instead of being searched.
    static constexpr qsizetype MaxPathBytes = 4096;

    // A "file:" address as a local path; other texts unchanged.
    static QString NormalizePath(const QString& path);

    // Asks the search to end after the entry in hand.
    void Terminate() { FTerminated.store(true, std::memory_order_release); }
    bool Terminated() const { return FTerminated.load(std::memory_order_acquire); }
    // Waits until the search thread (if it was started) has ended.
    void WaitFor();

    // Totals, read by the front ends (under the lock, so they may be read at any time).
    int32_t Successes() { return Locked(FSuccesses); }
    int32_t Failures() { return Locked(FFailures); }
    int32_t Skipped() { return Locked(FSkipped); }
    QStringList Messages() { return Locked(FMessages); }

    // The run's settings, guarded by the batch lock since a second Search may replace them
    // while workers read them.
    QString SourceFolder() { return Locked(FSourceFolder); }
    QString Mask() { return Locked(FMask); }
    QString TargetFolder() { return Locked(FTargetFolder); }
    void SetTargetFolder(const QString& folder);
    bool Subdirs() { return Locked(FSubdirs); }
    QString RegExt() { return Locked(FRegExt); }
    bool SkipHidden() { return Locked(FSkipHidden); }

    // Set before the items are added (the window sets it before Search); it is called on the
    // thread that added the item, outside the lock.
    TpzNodeEvent OnAddNode;
    // Told of a path that the filter could not test (the expression engine's matching limit):
    // it is left out of the list, counted as a failure with message, and passed here so that
    // the front end can show it. Set before Search; called on the search thread.
    std::function<void(TpzBatch*, const QString& path, const QString& message)> OnLeftOut;

    // Two workers never write one target at the same time: a worker claims the target path it
    // is about to test and write, waiting while another worker holds it, and releases it when
    // its item is done. The second worker then finds the first one's file and applies the
    // overwrite policy to it.
    void ClaimTarget(const QString& path);
    void ReleaseTarget(const QString& path);

protected:
    // The thread body: the source search.
    virtual void Execute();
    void SearchFolder(const QString& folder, const QString& mask, bool subfolders,
                      uint32_t allowed);

private:
    void StartThread();
    // A copy of one of the fields below, taken under the batch lock.
    template <class T> T Locked(const T& field)
    {
        std::lock_guard guard(FLock);
        return field;
    }
    // Whether the shard keeps the path (every path without a shard); under the batch lock.
    bool ShardKeeps(const QString& path) const;
    // Leaves a path out of the list as a failure with message, told to OnLeftOut.
    void LeaveOut(const QString& path, const QString& message);

    std::recursive_mutex FLock;
    QList<TpzNode*> FItems;
    int FNextIndex = 0;
    int32_t FSuccesses = 0;
    int32_t FFailures = 0;
    int32_t FSkipped = 0;
    QStringList FMessages;
    QString FSourceFolder;
    QString FMask;
    QString FMaskRegex;
    QString FTargetFolder;
    bool FSubdirs = false;
    QString FRegExt;
    bool FSkipHidden = false;
    TpzShard FShard;
    bool FShardKeepsSubdirs = true;
    int FListed = 0;

    std::atomic<bool> FSearchDone{false};
    std::atomic<bool> FExhausted{false};
    std::atomic<bool> FTerminated{false};
    bool FStarted = false;
    std::thread FThread;

    std::mutex FClaimLock;
    std::condition_variable FClaimChanged;
    QStringList FClaims;
};

// The worker thread base: takes the batch's items one after another and runs Process on each.
//
// A worker is created suspended and runs after Resume. It ends when the batch has no more work
// or after Terminate, which it looks at only between items. When its loop ends it runs EndWork
// on its own thread, then drops the reference its thread held. Workers are owned through
// shared_ptr (the chain and the front end hold them), so a worker that has ended is still a
// valid object for anyone who holds it, and is freed when the last holder lets go.
class TpzWorkBase : public std::enable_shared_from_this<TpzWorkBase> {
public:
    explicit TpzWorkBase(TpzBatch* batch);
    virtual ~TpzWorkBase();
    TpzWorkBase(const TpzWorkBase&) = delete;
    TpzWorkBase& operator=(const TpzWorkBase&) = delete;

    // Leaves the suspended state (once).
    void Resume();
    void Terminate() { FTerminated.store(true, std::memory_order_release); }
    bool Terminated() const { return FTerminated.load(std::memory_order_acquire); }
    // True once the loop and EndWork are over.
    bool Finished() const { return FFinished.load(std::memory_order_acquire); }

    TpzBatch* Batch() const { return FBatch; }
    TpzNode* Node() const { return FNode; }

    // The duration between two tick readings, right across a wrap of the 32-bit tick count.
    static int32_t ElapsedTicks(uint32_t t0, uint32_t t1)
    {
        return static_cast<int32_t>(static_cast<uint32_t>(t1 - t0));
    }

protected:
    // The thread body: the item loop.
    virtual void Execute();
    // The per-item step; the base does nothing. Anything it throws fails the item (FailItem)
    // and the loop goes on with the next one.
    virtual void Process() {}
    // Records the item as failed with message and counts the failure, unless the item was
    // counted as failed already.
    void FailItem(TpzNode* node, const QString& message);
    // Runs on the worker's own thread once its loop has ended, whatever the reason. Subclasses
    // release their per-thread resources here and then call the inherited version.
    virtual void EndWork() {}
    // The millisecond tick count used to time items.
    virtual uint32_t TickCount();

private:
    void ThreadMain(std::shared_ptr<TpzWorkBase> self);

    TpzBatch* FBatch;
    TpzNode* FNode = nullptr;
    std::atomic<bool> FTerminated{false};
    std::atomic<bool> FFinished{false};
    std::atomic<bool> FResumed{false};
    std::thread FThread;
};
