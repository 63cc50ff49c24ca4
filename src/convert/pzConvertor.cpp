#include "convert/pzConvertor.h"

#include "convert/TpzOptions.h"
#include "platform/ClassRegistry.h"
#include "platform/Exception.h"
#include "platform/FileNames.h"
#include "platform/Paths.h"
#include "platform/Wording.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QThread>
#include <algorithm>
#include <condition_variable>
#include <deque>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

std::atomic<int32_t> RunningWorkers{0};

namespace {
std::mutex WorkersEndedLock;
std::condition_variable WorkersEnded;
} // namespace

bool WaitForRunningWorkers(std::chrono::milliseconds timeout)
{
    std::unique_lock guard(WorkersEndedLock);
    return WorkersEnded.wait_for(guard, timeout, [] { return RunningWorkers.load() <= 0; });
}

// ------------------------------------------------------------------------------------------
// The registry of converter classes

namespace {

platform::ClassRegistry<TpzConvertorFactory>& TheRegistry()
{
    static platform::ClassRegistry<TpzConvertorFactory> registry;
    return registry;
}

// Workers of a converter class that this program does not have: every item fails with a
// message that says so, and the run still lists and reports every file.
class TpzMissingConvertor : public TpzConvertor {
public:
    TpzMissingConvertor(TpzBatch* batch, int32_t count, TpzNodeEvent onNodeDone, QString name)
        : TpzConvertor(batch, count, std::move(onNodeDone)), FName(std::move(name))
    {}

protected:
    void Convert(TpzBatch* batch, TpzNode* node) override
    {
        const QString message =
            FName.isEmpty() ? wording::noConverterNamed() : wording::noSuchConverter(FName);
        node->ResultText = message;
        node->Status = StatusFailure;
        batch->AddFailure(message);
    }

private:
    QString FName;
};

QString ProjectConverterClass()
{
    return pzOptions != nullptr ? pzOptions->ConverterClass() : QString();
}

// The factory for the project's converter class, or one of missing-class workers.
TpzConvertorFactory ProjectFactory()
{
    const QString name = ProjectConverterClass();
    if (TpzConvertorFactory factory = FindConvertorClass(name)) {
        return factory;
    }
    return [name](TpzBatch* batch, int32_t count, TpzNodeEvent onNodeDone) {
        return std::make_shared<TpzMissingConvertor>(batch, count, std::move(onNodeDone), name);
    };
}

const bool BaseRegistered = [] {
    RegisterConvertorClass<TpzConvertor>(QStringLiteral("TpzConvertor"));
    return true;
}();

} // namespace

void RegisterConvertorClass(const QString& name, TpzConvertorFactory factory)
{
    TheRegistry().Register(name, std::move(factory));
}

void UnregisterConvertorClass(const QString& name)
{
    TheRegistry().Unregister(name);
}

TpzConvertorFactory FindConvertorClass(const QString& name)
{
    return TheRegistry().Find(name);
}

// ------------------------------------------------------------------------------------------
// Calls on the main thread

namespace {

// The calls are queued under a standard mutex and the Qt event only wakes the main thread up,
// so every hand-over between the threads goes through a lock that thread checkers can see. A
// worker never waits for its call: the main thread may itself be waiting for the workers.
// They are never destroyed: a worker that reported its end may still be leaving
// notify_all() while the process exits, and a condition variable torn down under it is a race.
std::mutex& gQueueLock = *new std::mutex;
// A call was queued, or a worker reported its end.
std::condition_variable& gQueueChanged = *new std::condition_variable;
std::deque<std::function<void()>>& gQueue = *new std::deque<std::function<void()>>;

class MainThreadDispatcher : public QObject {
protected:
    void customEvent(QEvent* /*event*/) override { RunPendingMainThreadCalls(); }
};

QPointer<MainThreadDispatcher> gDispatcher; // guarded by gQueueLock

QObject* Dispatcher(QCoreApplication* app)
{
    std::lock_guard guard(gQueueLock);
    if (gDispatcher.isNull()) {
        auto* dispatcher = new MainThreadDispatcher;
        if (QThread::currentThread() == app->thread()) {
            dispatcher->setParent(app);
        } else {
            dispatcher->moveToThread(app->thread());
        }
        gDispatcher = dispatcher;
    }
    return gDispatcher.data();
}

bool OnMainThread()
{
    const QCoreApplication* app = QCoreApplication::instance();
    return app == nullptr || QThread::currentThread() == app->thread();
}

} // namespace

void PostToMainThread(std::function<void()> fn)
{
    QCoreApplication* app = QCoreApplication::instance();
    if (app == nullptr || QThread::currentThread() == app->thread()) {
        fn();
        return;
    }
    QObject* receiver = Dispatcher(app);
    auto* wake = new QEvent(QEvent::User);
    // Posting under the same lock keeps Qt's own queue, whose lock the thread checker cannot
    // see, from being grown by two workers at once in its eyes. The waiters are woken under it
    // too: once the main thread can take the call, this thread touches nothing shared any more.
    std::lock_guard guard(gQueueLock);
    gQueue.push_back(std::move(fn));
    QCoreApplication::postEvent(receiver, wake);
    gQueueChanged.notify_all();
}

void RunPendingMainThreadCalls()
{
    for (;;) {
        std::function<void()> call;
        {
            std::lock_guard guard(gQueueLock);
            if (gQueue.empty()) {
                return;
            }
            call = std::move(gQueue.front());
            gQueue.pop_front();
        }
        call();
    }
}

// ------------------------------------------------------------------------------------------
// TpzConvertor

TpzConvertor::TpzConvertor(TpzBatch* batch, int32_t count, TpzNodeEvent onNodeDone)
    : TpzWorkBase(batch), FOnNodeDone(std::move(onNodeDone)), FCount(std::min(count, MaxWorkers))
{
    // The chain is made of the project's class, whatever class this worker is. It is built in
    // a loop rather than by each worker making the next: a worker made with a count of 1 makes
    // no other, and is then given its place's count. The count is compared before it is
    // lowered, so that no count (the lowest integer included) can overflow into a long chain.
    TpzConvertorFactory factory;
    TpzConvertor* last = this;
    for (int32_t rest = FCount; rest > 1;) {
        --rest;
        if (!factory) {
            factory = ProjectFactory();
        }
        std::shared_ptr<TpzConvertor> next = factory(batch, 1, FOnNodeDone);
        next->FCount = rest;
        last->FNext = std::move(next);
        last = last->FNext.get();
    }
}

TpzConvertor::~TpzConvertor()
{
    // Letting go of the links one by one: a chain freed link by link through its members'
    // destructors would go as deep into the stack as it is long.
    std::shared_ptr<TpzConvertor> next = std::move(FNext);
    while (next && next.use_count() == 1) {
        std::shared_ptr<TpzConvertor> after = std::move(next->FNext);
        next = std::move(after);
    }
}

std::shared_ptr<TpzConvertor> TpzConvertor::CreateWorkers(TpzBatch* batch, const QString& target,
                                                          TpzNodeEvent onNodeDone)
{
    batch->SetTargetFolder(TpzBatch::NormalizePath(target));
    const int count = pzOptions != nullptr ? pzOptions->ThreadsCount() : 1;
    if (QCoreApplication* app = QCoreApplication::instance(); app != nullptr && OnMainThread()) {
        Dispatcher(app); // made here so that it belongs to the main thread from the start
    }
    return ProjectFactory()(batch, count, std::move(onNodeDone));
}

void TpzConvertor::Start()
{
    for (TpzConvertor* w = this; w != nullptr; w = w->FNext.get()) {
        w->Resume();
    }
}

void TpzConvertor::Stop()
{
    try {
        std::vector<TpzConvertor*> chain;
        for (TpzConvertor* w = this; w != nullptr; w = w->FNext.get()) {
            chain.push_back(w);
        }
        // The last one first, as the chain has always been stopped.
        for (auto w = chain.rbegin(); w != chain.rend(); ++w) {
            (*w)->Terminate();
        }
    } catch (...) {
    }
}

void TpzConvertor::SetOnFinish(const TpzEvent& event)
{
    for (TpzConvertor* w = this; w != nullptr; w = w->FNext.get()) {
        std::lock_guard guard(w->FFinishLock);
        w->FOnFinish = event;
    }
}

TpzEvent TpzConvertor::OnFinish() const
{
    std::lock_guard guard(FFinishLock);
    return FOnFinish;
}

void TpzConvertor::Process()
{
    struct ClaimGuard {
        TpzConvertor* Self;
        ~ClaimGuard() { Self->ReleaseClaims(); }
    } guard{this};
    try {
        Convert(Batch(), Node());
    } catch (...) {
        // The item boundary: whatever escaped the conversion, of whatever kind, is this item's
        // failure, and the item is still reported like any other.
        FailItem(Node(), CurrentExceptionMessage());
    }
    ReleaseClaims();
    if (FOnNodeDone) {
        FOnNodeDone(Batch(), Node());
    }
}

void TpzConvertor::Convert(TpzBatch* /*batch*/, TpzNode* /*node*/) {}

void TpzConvertor::EndWork()
{
    const TpzEvent finish = OnFinish();
    if (!finish) {
        ReportEnd();
        return;
    }
    // The notice runs on the main thread, and this worker does not wait for it. The call holds
    // the worker, so the chain's links stay valid until the end has been reported.
    std::shared_ptr<TpzConvertor> self = std::static_pointer_cast<TpzConvertor>(shared_from_this());
    PostToMainThread([self = std::move(self), finish] {
        try {
            finish();
        } catch (...) {
            // The end is reported whatever the notice did.
        }
        self->ReportEnd();
    });
}

void TpzConvertor::ReportEnd()
{
    QList<TpzNode*>& list = Batch()->LockList();
    (void)list;
    {
        // Under the waiters' lock too, so that a waiter cannot miss the last decrement.
        std::lock_guard ended(WorkersEndedLock);
        RunningWorkers.fetch_sub(1, std::memory_order_acq_rel);
        WorkersEnded.notify_all();
    }
    Batch()->UnlockList();
    std::lock_guard guard(gQueueLock);
    FEndReported.store(true, std::memory_order_release);
    gQueueChanged.notify_all();
}

bool TpzConvertor::ChainEnded() const
{
    for (const TpzConvertor* w = this; w != nullptr; w = w->FNext.get()) {
        if (!w->FEndReported.load(std::memory_order_acquire)) {
            return false;
        }
    }
    return true;
}

void TpzConvertor::WaitForChain()
{
    const bool serve = OnMainThread();
    for (;;) {
        if (serve) {
            RunPendingMainThreadCalls();
        }
        std::unique_lock guard(gQueueLock);
        if (ChainEnded()) {
            return;
        }
        // Woken by a queued call or a reported end; the time limit only guards against a
        // wake-up lost to a queue served elsewhere.
        gQueueChanged.wait_for(guard, std::chrono::milliseconds(50),
                               [&] { return (serve && !gQueue.empty()) || ChainEnded(); });
    }
}

void TpzConvertor::ReleaseClaims()
{
    for (const QString& path : std::as_const(FClaims)) {
        Batch()->ReleaseTarget(path);
    }
    FClaims.clear();
}

namespace {

bool StatPath(const QString& path, struct stat& st)
{
    return ::stat(platform::EncodeFileName(path).constData(), &st) == 0;
}

// A file (not a folder) at path, following symbolic links.
bool FileExistsAt(const QString& path)
{
    struct stat st {};
    return StatPath(path, st) && !S_ISDIR(st.st_mode);
}

bool SameFile(const QString& a, const QString& b)
{
    struct stat sa {};
    struct stat sb {};
    return StatPath(a, sa) && StatPath(b, sb) && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

} // namespace

QString TpzConvertor::TargetExtension() const
{
    return pzOptions != nullptr ? pzOptions->TargetExt() : QString();
}

QString TpzConvertor::TargetPath(TpzBatch* batch, TpzNode* node)
{
    ReleaseClaims(); // a second call for the same item starts afresh
    const QString fileName = node->FileName;
    const QString sourceFolder = batch->SourceFolder();
    const bool keepSubdirs = pzOptions == nullptr || pzOptions->KeepTargetSubdirs();

    // 1-2: the name relative to the source folder, with the characters that cannot stand in a
    // name of the target made harmless: ":" for shares of other systems, "\" as the foreign
    // delimiter. The shards split the listing by the same name (TpzShard).
    const QString r = RelativeTargetName(fileName, sourceFolder, keepSubdirs);

    // 3-5: in the target folder, with the target extension.
    QString p = batch->TargetFolder() + r;
    const QString ext = TargetExtension();
    if (!ext.isEmpty()) {
        p = platform::ChangeFileExt(p, ext);
    }
    p = AdjustTarget(p);

    // 6: the folder, created with its parents. A folder that cannot be made is reported, and
    // the item goes on to fail at its save. One reached through another user's link (a shared
    // target where "sub" points at a folder of theirs) fails the item: its text would land in
    // a folder of that user's choosing.
    const QString d = platform::ExtractFilePath(p);
    if (!d.isEmpty()) {
        QString foreignLink;
        if (!platform::ForceDirectoriesBelow(batch->TargetFolder(), d, &foreignLink)) {
            if (!foreignLink.isEmpty()) {
                const QString message = wording::foreignLinkInTarget(foreignLink);
                node->ResultText = message;
                node->Status = StatusFailure;
                batch->AddFailure(message);
                return {};
            }
            if (!platform::IsFolder(d)) {
                batch->AddFailure(wording::createDirFailed(d));
            }
        }
    }

    // Nothing may ever write over the source it reads: a workbook that already carries the
    // target extension, converted into its own folder, would be destroyed by its own save.
    const auto checked = [&](const QString& result) -> QString {
        if (SameFile(result, fileName)) {
            const QString message = wording::targetIsSource(result);
            node->ResultText = message;
            node->Status = StatusFailure;
            batch->AddFailure(message);
            return {};
        }
        return result;
    };

    // 7-8: the overwrite policy, tested while this worker holds the path.
    batch->ClaimTarget(p);
    FClaims.append(p);
    if (!FileExistsAt(p)) {
        return checked(p);
    }
    const TpzOverwrite policy =
        pzOptions != nullptr ? pzOptions->IsOverwrite() : TpzOverwrite::Overwrite;
    switch (policy) {
    case TpzOverwrite::Skip:
        node->Status = StatusSuccess;
        batch->AddSkipped();
        return {};
    case TpzOverwrite::Rename: {
        const QString shortName = pzOptions != nullptr ? pzOptions->ShortName() : QString();
        const QString second = d + u'-' + shortName + u'-' + platform::ExtractFileName(p);
        batch->ClaimTarget(second);
        FClaims.append(second);
        return checked(second);
    }
    case TpzOverwrite::Overwrite:
        break;
    }
    return checked(p);
}

void TpzConvertor::DeleteTarget(const QString& target)
{
    platform::RemoveFile(target);
}

void TpzConvertor::AfterConvert(TpzBatch* /*batch*/, TpzNode* node, const QString& target)
{
    const QString source = node->FileName;
    if (pzOptions == nullptr) {
        return;
    }
    if (pzOptions->KeepFileTime()) {
        try {
            CopyFileTime(source, target);
        } catch (...) {
        }
    }
    const bool deleted = pzOptions->DeleteSource() && platform::RemoveFile(source);
    const QString suffix = pzOptions->RenameSource();
    if (!suffix.isEmpty() && !deleted) {
        // An older renamed copy is kept.
        platform::RenameWithoutReplacing(source, source + suffix);
    }
}

void CopyFileTime(const QString& source, const QString& target)
{
    const int in = ::open(platform::EncodeFileName(source).constData(), O_RDONLY | O_CLOEXEC);
    if (in < 0) {
        return;
    }
    const int out = ::open(platform::EncodeFileName(target).constData(), O_WRONLY | O_CLOEXEC);
    if (out >= 0) {
        struct stat st {};
        if (::fstat(in, &st) == 0) {
            const struct timespec times[2] = {st.st_atim, st.st_mtim};
            ::futimens(out, times);
        }
        ::close(out);
    }
    ::close(in);
}
