#include "batch/pzBatch.h"

#include "batch/VBScriptRegex.h"
#include "platform/DirListing.h"
#include "platform/Exception.h"
#include "platform/FileNames.h"
#include "platform/Paths.h"
#include "platform/ProcessInfo.h"
#include "platform/Wording.h"

#include <QDir>
#include <QFileInfo>
#include <QUrl>
#include <chrono>

std::atomic<bool> SkipOwnerFiles{false};
std::atomic<TpzMatchBase*> pzMatch{nullptr};

bool TpzMatchBase::Matches(const QString& /*fileName*/, const QString& /*pattern*/)
{
    return true;
}

bool TpzMatchBase::Test(const QString& fileName, const QString& pattern, QString& error)
{
    error.clear();
    return Matches(fileName, pattern);
}

QString TpzMatchBase::PatternError(const QString& /*pattern*/)
{
    return {};
}

QString WildcardToRegex(const QString& mask)
{
    QString out;
    out.reserve(mask.size() * 2 + 1);
    for (qsizetype i = 0; i < mask.size();) {
        const QChar c = mask[i];
        if (c == u'*' || c == u'?') {
            // A run of wildcards is one item of the expression: ".*.*" and ".?.*" mean ".*",
            // and k ".?" in a row mean ".{0,k}". Written out, each would be a choice the engine
            // backtracks over, and a few dozen of them make it try every way to split the path
            // (80 "*" left every file out at the matching limit; 4,100 held the listing for
            // minutes).
            qsizetype end = i;
            bool star = false;
            while (end < mask.size() && (mask[end] == u'*' || mask[end] == u'?')) {
                star = star || mask[end] == u'*';
                ++end;
            }
            const qsizetype count = end - i;
            if (star) {
                out += QStringLiteral(".*");
            } else if (count == 1) {
                out += QStringLiteral(".?");
            } else {
                out += QStringLiteral(".{0,%1}").arg(count);
            }
            i = end;
            continue;
        }
        switch (c.unicode()) {
        case u'.':
        case u'+':
        case u'^':
        case u'$':
        case u'(':
        case u')':
        case u'[':
        case u']':
        case u'{':
        case u'}':
            out += u'\\';
            out += c;
            break;
        default:
            out += c;
        }
        ++i;
    }
    out += u'$';
    return out;
}

QString RelativeTargetName(const QString& fileName, const QString& sourceFolder, bool keepSubdirs)
{
    // Characters are dropped, not compared: the listing put the source folder in front.
    QString r = keepSubdirs && !sourceFolder.isEmpty() ? fileName.mid(sourceFolder.size())
                                                       : platform::ExtractFileName(fileName);
    r.replace(u':', u'_');
    r.replace(u'\\', u'_');
    return r;
}

// ------------------------------------------------------------------------------------------
// TpzBatch

TpzBatch::TpzBatch() = default;

TpzBatch::~TpzBatch()
{
    Terminate();
    WaitFor();
    std::lock_guard guard(FLock);
    qDeleteAll(FItems);
    FItems.clear();
}

void TpzBatch::WaitFor()
{
    std::thread thread;
    {
        std::lock_guard guard(FLock);
        if (!FThread.joinable() || FThread.get_id() == std::this_thread::get_id()) {
            return;
        }
        thread = std::move(FThread);
    }
    thread.join();
}

QString TpzBatch::NormalizePath(const QString& path)
{
    if (!path.startsWith(QLatin1String("file:"))) {
        return path;
    }
    // The prefix goes as "^file:/*" would take it; what follows decides between a local path
    // ("file:///x", "file:/x", "file://localhost/x") and a remote host, which cannot be
    // reached from here.
    QString rest = VBScriptRegex::Regex::Replace(QStringLiteral("^file:/*"), path, QString());
    if (rest.isEmpty()) {
        return {};
    }
    const QStringView afterScheme = QStringView(path).mid(5);
    int slashes = 0;
    while (slashes < afterScheme.size() && afterScheme[slashes] == u'/') {
        ++slashes;
    }
    QString local;
    if (slashes == 2) {
        const qsizetype end = rest.indexOf(u'/');
        const QString host = end < 0 ? rest : rest.left(end);
        if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) != 0) {
            throw Exception(wording::fileAddressNamesHost(path, host));
        }
        local = end < 0 ? QStringLiteral("/") : rest.mid(end);
    } else if (slashes == 0) {
        local = rest; // "file:name" is relative to the current folder
    } else {
        local = u'/' + rest;
    }
    return QUrl::fromPercentEncoding(local.toUtf8());
}

QString TpzBatch::RegExtError(const QString& regExt)
{
    TpzMatchBase* matcher = pzMatch.load(std::memory_order_acquire);
    if (regExt.isEmpty() || matcher == nullptr) {
        return {};
    }
    const QString error = matcher->PatternError(regExt);
    if (error.isEmpty()) {
        return {};
    }
    return wording::regExtUnusable(regExt, error);
}

QString TpzBatch::MaskError(const QString& source)
{
    QString path;
    try {
        path = NormalizePath(source);
    } catch (const Exception&) {
        return {}; // an address of another host: the search says so
    }
    const QString mask = path.mid(path.lastIndexOf(u'/') + 1);
    // Counted as the listing and the expression see the mask: the listing takes a run of "*"
    // as one "*" (and lists nothing for a mask of more than twice a name's length), the
    // expression a run of wildcards holding a "*" as one ".*".
    qsizetype length = 0;
    qsizetype stars = 0;
    for (qsizetype i = 0; i < mask.size();) {
        if (mask[i] != u'*' && mask[i] != u'?') {
            ++length;
            ++i;
            continue;
        }
        bool star = false;
        while (i < mask.size() && (mask[i] == u'*' || mask[i] == u'?')) {
            if (mask[i] == u'?') {
                ++length;
            } else if (i == 0 || mask[i - 1] != u'*') {
                ++length;
            }
            star = star || mask[i] == u'*';
            ++i;
        }
        stars += star ? 1 : 0;
    }
    if (length > MaxNameLength) {
        return wording::maskUnusable(mask, wording::maskLongerThanAName(MaxNameLength));
    }
    if (stars > MaxMaskStars) {
        return wording::maskUnusable(mask, wording::maskHasTooManyStars(MaxMaskStars));
    }
    return {};
}

void TpzBatch::Search(const QString& source, const QString& target, bool subfolders,
                      const TpzSearchOptions& options)
{
    if (const QString error = RegExtError(options.RegExt); !error.isEmpty()) {
        throw Exception(error);
    }
    if (const QString error = MaskError(source); !error.isEmpty()) {
        throw Exception(error);
    }
    QString sourcePath = NormalizePath(source);
    const QString targetFolder = NormalizePath(target);
    if (targetFolder.isEmpty()) {
        throw Exception(wording::noTargetFolderGiven());
    }
    // A failure shows later, when the items are written into it.
    platform::ForceDirectories(targetFolder);
    const qsizetype slash = sourcePath.lastIndexOf(u'/');
    {
        std::lock_guard guard(FLock);
        FTargetFolder = targetFolder;
        FMask = sourcePath.mid(slash + 1);
        FMaskRegex = WildcardToRegex(FMask);
        FSourceFolder = sourcePath.left(slash + 1);
        FSubdirs = subfolders;
        FRegExt = options.RegExt;
        FSkipHidden = options.SkipHidden;
    }
    StartThread();
}

void TpzBatch::StartThread()
{
    std::lock_guard guard(FLock);
    if (FStarted || SearchDone()) {
        return;
    }
    FStarted = true;
    FThread = std::thread([this] {
        try {
            Execute();
        } catch (...) {
            // An error of an OnAddNode receiver ends the search; the list is still complete
            // as far as it goes, and the workers must not wait for more.
        }
        FSearchDone.store(true, std::memory_order_release);
    });
}

void TpzBatch::Execute()
{
    QString folder;
    QString mask;
    bool subdirs = false;
    bool skipHidden = false;
    {
        std::lock_guard guard(FLock);
        skipHidden = FSkipHidden;
        folder = FSourceFolder;
        mask = FMask;
        subdirs = FSubdirs;
    }
    SearchFolder(folder, mask, subdirs, skipHidden ? 0x1ED : 0x1EF);
}

void TpzBatch::SearchFolder(const QString& folder, const QString& mask, bool subfolders,
                            uint32_t allowed)
{
    using namespace DirListing;
    const bool skipOwner = SkipOwnerFiles.load(std::memory_order_relaxed);
    const WildcardMask files(mask);
    // One reading of the folder serves both passes: its files are listed as they come, and
    // its sub-folders are noted in the same order and searched afterwards, which gives the
    // order of a files pass followed by a folders pass at half the cost.
    std::vector<QString> folders;
    {
        Listing entries(folder, QStringLiteral("*"),
                        allowed | (subfolders ? uint32_t{faDirectory} : 0u));
        Entry entry;
        while (entries.Next(entry)) {
            if ((entry.Attr & faDirectory) != 0) {
                // Hidden folders are never searched, and a symbolic link to a folder is not
                // entered: it could lead back up the tree.
                if (subfolders && (entry.Attr & (faHidden | faSymLink)) == 0) {
                    folders.push_back(entry.Name);
                }
            } else if (files.Matches(entry.Name) && (entry.Attr & 0x1FF & ~allowed) == 0 &&
                       !(skipOwner && entry.Name.startsWith(QLatin1String("~$")))) {
                Add(folder + entry.Name);
            }
            if (Terminated()) {
                return;
            }
        }
    }
    for (const QString& name : folders) {
        const QString path = folder + name + u'/';
        if (platform::EncodeFileName(path).size() >= MaxPathBytes) {
            // The system takes no longer path: the folder could not even be opened, and its
            // files would go unlisted without a word.
            LeaveOut(path, wording::folderPathTooLong(MaxPathBytes));
            continue;
        }
        SearchFolder(path, mask, subfolders, allowed);
        if (Terminated()) {
            return;
        }
    }
}

void TpzBatch::AddFile(const QString& path)
{
    Add(path);
    FSearchDone.store(true, std::memory_order_release);
}

void TpzBatch::Add(const QString& path)
{
    if (!Accept(path)) {
        return;
    }
    TpzNode* node = nullptr;
    {
        std::lock_guard guard(FLock);
        ++FListed;
        if (!ShardKeeps(path)) {
            return;
        }
        node = new TpzNode(path, static_cast<int32_t>(FItems.size()));
        FItems.append(node);
    }
    // Lets the workers and the window run while a large tree is listed. A yield is a system
    // call here, and the scheduler shares the processors fairly without it, so one in a
    // small run of items is enough.
    if ((node->Index & 31) == 0) {
        std::this_thread::yield();
    }
    if (OnAddNode) {
        OnAddNode(this, node);
    }
}

bool TpzBatch::Accept(const QString& path)
{
    TpzMatchBase* matcher = Matcher();
    if (matcher == nullptr) {
        return true;
    }
    QString maskRegex;
    QString regExt;
    {
        std::lock_guard guard(FLock);
        maskRegex = FMaskRegex.isEmpty() ? QStringLiteral("$") : FMaskRegex;
        regExt = FRegExt;
    }
    QString error;
    bool r = matcher->Test(path, maskRegex, error);
    if (r && error.isEmpty() && !regExt.isEmpty()) {
        r = matcher->Test(path, regExt, error);
    }
    if (!error.isEmpty()) {
        // Neither listed nor silently dropped: a path the filter could not judge might be one
        // it was meant to spare (DeleteSource), so it is left out and reported.
        LeaveOut(path, wording::filterCouldNotBeTested(error));
        return false;
    }
    return r;
}

void TpzBatch::LeaveOut(const QString& path, const QString& message)
{
    // Reported by the one shard that would have converted it (every shard sees every path).
    {
        std::lock_guard guard(FLock);
        if (!ShardKeeps(path)) {
            return;
        }
    }
    AddFailure(message);
    if (OnLeftOut) {
        OnLeftOut(this, path, message);
    }
}

bool TpzBatch::ShardKeeps(const QString& path) const
{
    return !FShard.IsSet() || FShard.Keeps(TpzShard::Key(path, FSourceFolder, FShardKeepsSubdirs));
}

void TpzBatch::SetShard(const TpzShard& shard, bool keepTargetSubdirs)
{
    std::lock_guard guard(FLock);
    FShard = shard;
    FShardKeepsSubdirs = keepTargetSubdirs;
}

int TpzBatch::Count()
{
    std::lock_guard guard(FLock);
    return static_cast<int>(FItems.size());
}

TpzNode* TpzBatch::NextNode()
{
    for (;;) {
        // Noted before the list is looked at: an item appended just before the search ended
        // is then still seen by this round.
        const bool done = SearchDone();
        {
            std::lock_guard guard(FLock);
            if (FNextIndex < FItems.size()) {
                return FItems[FNextIndex++];
            }
        }
        if (done) {
            FExhausted.store(true, std::memory_order_release);
            return nullptr;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

void TpzBatch::AddSuccess()
{
    std::lock_guard guard(FLock);
    ++FSuccesses;
}

void TpzBatch::AddFailure(const QString& message)
{
    std::lock_guard guard(FLock);
    ++FFailures;
    if (!FMessages.contains(message, Qt::CaseInsensitive)) {
        FMessages.append(message);
    }
}

void TpzBatch::AddSkipped()
{
    std::lock_guard guard(FLock);
    ++FSkipped;
}

QList<TpzNode*>& TpzBatch::LockList()
{
    FLock.lock();
    return FItems;
}

void TpzBatch::UnlockList()
{
    FLock.unlock();
}

void TpzBatch::SetTargetFolder(const QString& folder)
{
    std::lock_guard guard(FLock);
    FTargetFolder = folder;
}

void TpzBatch::ClaimTarget(const QString& path)
{
    std::unique_lock guard(FClaimLock);
    FClaimChanged.wait(guard, [&] { return !FClaims.contains(path); });
    FClaims.append(path);
}

void TpzBatch::ReleaseTarget(const QString& path)
{
    {
        std::lock_guard guard(FClaimLock);
        FClaims.removeOne(path);
    }
    FClaimChanged.notify_all();
}

// ------------------------------------------------------------------------------------------
// TpzWorkBase

TpzWorkBase::TpzWorkBase(TpzBatch* batch) : FBatch(batch) {}

TpzWorkBase::~TpzWorkBase()
{
    if (!FThread.joinable()) {
        return;
    }
    if (FThread.get_id() == std::this_thread::get_id()) {
        // The last holder let go on the worker's own thread, at the very end of its body:
        // nothing of the object is touched after this.
        FThread.detach();
    } else {
        FThread.join();
    }
}

uint32_t TpzWorkBase::TickCount()
{
    return platform::TickCount();
}

void TpzWorkBase::Resume()
{
    if (FResumed.exchange(true)) {
        return;
    }
    // The thread holds the worker until its end-of-work is over.
    FThread = std::thread(&TpzWorkBase::ThreadMain, this, shared_from_this());
}

void TpzWorkBase::ThreadMain(std::shared_ptr<TpzWorkBase> self)
{
    try {
        Execute();
    } catch (...) {
        // Only the hand-out itself can get here (the loop catches each item's errors), and
        // then this worker cannot go on; it says so in the run's failures rather than vanish,
        // and the other workers carry on with the list.
        const QString message = CurrentExceptionMessage();
        try {
            FBatch->AddFailure(wording::workerStopped(message));
        } catch (...) {
        }
    }
    FNode = nullptr;
    try {
        EndWork();
    } catch (...) {
    }
    FFinished.store(true, std::memory_order_release);
    self.reset();
}

void TpzWorkBase::FailItem(TpzNode* node, const QString& message)
{
    const bool counted = node->Status == StatusFailure;
    node->Status = StatusFailure;
    node->ResultText = message;
    if (!counted) {
        FBatch->AddFailure(message);
    }
}

void TpzWorkBase::Execute()
{
    while (!Terminated()) {
        FNode = FBatch->NextNode();
        if (FNode == nullptr) {
            Terminate();
            return;
        }
        const uint32_t t0 = TickCount();
        try {
            Process();
        } catch (...) {
            // Whatever went wrong belongs to this item alone: it fails with the message and is
            // counted, and the worker goes on with the next one.
            FailItem(FNode, CurrentExceptionMessage());
        }
        FNode->Elapsed = ElapsedTicks(t0, TickCount());
    }
}
