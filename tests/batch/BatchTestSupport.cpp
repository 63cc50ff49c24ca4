/*
 * Implements the batch-test helpers: file writing and reading, a blocking run of the converter
 * worker chain, a fixture that sets the process globals and restores them, and the test converter.
 * RunChain builds the chain with a completion callback that records each node under a mutex. It
 * then sets the global RunningWorkers count from the chain's size, starts the head and pumps the
 * Qt event loop until that count reaches zero. TestProcess installs the registered test converter
 * as the project's converter class and captures shell opens in a locked list. The converter tracks
 * the targets being written in a shared multiset to count overlapping writes.
 */
#include "BatchTestSupport.h"

#include "core/TpzProject.h"
#include "platform/Exception.h"
#include "platform/ShellOpen.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>
#include <set>
#include <stdexcept>
#include <thread>

namespace testsupport {

void WriteFile(const QString& path, const QByteArray& content)
{
    // mkpath creates every missing parent folder. A failed open ends only this helper through
    // ASSERT_TRUE, so the caller keeps running after the failure is recorded.
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
    f.write(content);
}

QByteArray ReadFile(const QString& path)
{
    QFile f(path);
    // A missing or unreadable file gives an empty array, which a test can't tell apart from an
    // empty file.
    if (!f.open(QIODevice::ReadOnly)) {
        return {};
    }
    return f.readAll();
}

RunResult RunChain(TpzBatch& batch, const QString& target,
                   const std::function<void(TpzConvertor&)>& prepare)
{
    RunResult result;
    // The callback runs on worker threads, so Done is appended under this mutex and entries land
    // in finishing order.
    std::mutex lock;
    auto head = TpzConvertor::CreateWorkers(&batch, target, [&](TpzBatch*, TpzNode* node) {
        std::lock_guard guard(lock);
        result.Done.emplace_back(node->Index, node->ResultText);
    });
    if (prepare) {
        prepare(*head);
    }
    // A count below one is raised to one, so the loop below always waits for at least one worker
    // to end.
    RunningWorkers.store(head->Count() < 1 ? 1 : head->Count());
    head->Start();
    while (RunningWorkers.load() > 0) {
        // Processing events lets the workers' main-thread calls run, and the 1 ms sleep keeps the
        // loop from spinning.
        QCoreApplication::processEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    head.reset();
    // The lock orders the copy of the result after any last append from a callback.
    std::lock_guard guard(lock);
    return result;
}

TpzNode* Item(TpzBatch& batch, int index)
{
    // The list is locked only while reading the entry, and the pointer is returned after
    // unlocking.
    TpzNode* node = batch.LockList().at(index);
    batch.UnlockList();
    return node;
}

namespace {

// Runs during static initialization, so the class is registered by name before any test starts.
const bool Registered = [] {
    RegisterConvertorClass<TpzTestConvertor>(QStringLiteral("TpzTestConvertor"));
    return true;
}();

std::mutex gWritingLock;
// A multiset, so two writers of the same target each hold their own entry and each removes only
// one.
std::multiset<QString> gWriting;

} // namespace

TestProcess::TestProcess()
{
    (void)Registered;
    FProcess = std::make_unique<TpzProcess>(FDir.path() + QStringLiteral("/tabulix"), QString());
    FProcess->StartUp();
    pzProject->SetConverterClass(QStringLiteral("TpzTestConvertor"));
    pzMatch.store(&FMatch);
    SkipOwnerFiles.store(true);
    RunningWorkers.store(0);
    // The hook may be called from another thread than Opened, so both go through FLock.
    platform::SetShellOpenHook([this](const QString& target) {
        std::lock_guard guard(FLock);
        FOpened.append(target);
    });
}

TestProcess::~TestProcess()
{
    // Undoes the constructor's global settings in reverse order, and the process objects go last.
    platform::SetShellOpenHook({});
    SkipOwnerFiles.store(false);
    pzMatch.store(nullptr);
    FProcess.reset();
}

void TestProcess::Set(const QString& key, const QString& value)
{
    pzProject->SetOption(key, value);
}

QStringList TestProcess::Opened() const
{
    std::lock_guard guard(FLock);
    return FOpened;
}

std::atomic<int> TpzTestConvertor::WriteDelayMs{0};
std::atomic<int> TpzTestConvertor::OverlappingWrites{0};
std::function<void(const QString&)> TpzTestConvertor::OnConvert;

void TpzTestConvertor::Convert(TpzBatch* batch, TpzNode* node)
{
    if (OnConvert) {
        OnConvert(node->FileName);
    }
    const QString target = TargetPath(batch, node);
    if (target.isEmpty()) {
        return;
    }
    try {
        QFile source(node->FileName);
        if (!source.open(QIODevice::ReadOnly)) {
            // A source that can't be opened becomes a failure of this node through the catch
            // below, not an error of the run.
            throw Exception(QStringLiteral("Cannot open the workbook %1: %2")
                                .arg(node->FileName, source.errorString()));
        }
        const QByteArray content = source.readAll();
        source.close();
        // Example: content "FAIL:bad sheet\nmore" fails with the message "bad sheet", since mid(5)
        // drops the five-character prefix.
        if (content.startsWith("FAIL:")) {
            throw Exception(QString::fromUtf8(content.mid(5).split('\n').first()));
        }
        if (content.startsWith("THROW:")) {
            // std::runtime_error is not caught by the handler below, so it leaves Convert.
            throw std::runtime_error(content.mid(6).split('\n').first().toStdString());
        }
        DeleteTarget(target);
        {
            std::lock_guard guard(gWritingLock);
            // Finding the target already in the set means another worker is between these two
            // locked blocks for the same file.
            if (gWriting.count(target) > 0) {
                ++OverlappingWrites;
            }
            gWriting.insert(target);
        }
        // An optional delay widens the window in which an overlapping write can be seen.
        if (const int delay = WriteDelayMs.load(); delay > 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(delay));
        }
        QFile out(target);
        const bool written = out.open(QIODevice::WriteOnly) &&
                             out.write(QByteArray("converted ") + node->FileName.toUtf8()) > 0;
        out.close();
        {
            std::lock_guard guard(gWritingLock);
            // erase(find) removes a single entry, so another writer's entry for the same target
            // stays.
            gWriting.erase(gWriting.find(target));
        }
        // The target is taken out of the set before a failed write throws, so a failure never
        // leaves it marked.
        if (!written) {
            throw Exception(QStringLiteral("Cannot write %1").arg(target));
        }
        AfterConvert(batch, node, target);
        node->ResultText = target;
        node->Status = StatusSuccess;
        batch->AddSuccess();
    } catch (const Exception& e) {
        node->ResultText = e.Message();
        node->Status = StatusFailure;
        batch->AddFailure(e.Message());
    }
}

} // namespace testsupport
