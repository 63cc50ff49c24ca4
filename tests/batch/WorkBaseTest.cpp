/*
 * Tests TpzWorkBase's worker loop. A worker started by Resume takes items from a TpzBatch one at a
 * time, calls Process on each, and calls EndWork exactly once before Finished turns true.
 * RecordingWorker logs the item indices it processed and can throw or terminate from inside an
 * item; WrappingWorker replays scripted tick readings. The tests check that several workers share
 * the items with no repeats, that an error in one item fails only that item with a message chosen
 * by the error's kind, that Terminate is honoured between items, that elapsed time survives a
 * 32-bit wrap, and that a released worker lives on until it ends.
 */
#include "batch/pzBatch.h"
#include "platform/Exception.h"

#include <functional>
#include <gtest/gtest.h>
#include <mutex>
#include <new>
#include <set>
#include <stdexcept>
#include <thread>

namespace {

// A worker whose step records what it did and fails on command.
class RecordingWorker : public TpzWorkBase {
public:
    using TpzWorkBase::TpzWorkBase;

    // The index is recorded before OnProcess runs, so an item that throws still appears in
    // Processed.
    std::function<void(TpzNode*)> OnProcess;
    // Atomic because EndWork runs on the worker's thread while the test reads the count from its
    // own thread.
    std::atomic<int> EndWorkCalls{0};
    std::vector<int> Processed; // read after Finished()

protected:
    void Process() override
    {
        Processed.push_back(Node()->Index);
        if (OnProcess) {
            OnProcess(Node());
        }
    }
    void EndWork() override { ++EndWorkCalls; }
};

// Tick readings from a list, to time across a wrap of the 32-bit count.
class WrappingWorker : public RecordingWorker {
public:
    using RecordingWorker::RecordingWorker;
    std::vector<uint32_t> Ticks;

protected:
    // Returns the scripted readings in order, wrapping to the first after the last. at() throws if
    // Ticks is empty.
    uint32_t TickCount() override
    {
        const uint32_t t = Ticks.at(FNext);
        FNext = (FNext + 1) % Ticks.size();
        return t;
    }

private:
    size_t FNext = 0;
};

void Fill(TpzBatch& batch, int n)
{
    for (int i = 0; i < n; ++i) {
        batch.AddFile(QStringLiteral("/in/%1.xls").arg(i));
    }
}

// Polls every millisecond with no timeout, so a worker that never finishes hangs the test rather
// than failing it.
void WaitFinished(const std::vector<std::shared_ptr<TpzWorkBase>>& workers)
{
    for (const auto& w : workers) {
        while (!w->Finished()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
}

TEST(WorkBaseTest, ThreeWorkersProcessEveryItemOnce)
{
    TpzBatch batch;
    Fill(batch, 10);
    std::vector<std::shared_ptr<TpzWorkBase>> workers;
    std::vector<std::shared_ptr<RecordingWorker>> recorders;
    for (int i = 0; i < 3; ++i) {
        recorders.push_back(std::make_shared<RecordingWorker>(&batch));
        workers.push_back(recorders.back());
    }
    for (auto& w : workers) {
        w->Resume();
    }
    WaitFinished(workers);
    std::multiset<int> all;
    for (auto& r : recorders) {
        // Each worker's indices ascend because items are handed out in list order; all three lists
        // together must cover 0 to 9 exactly once.
        EXPECT_TRUE(std::is_sorted(r->Processed.begin(), r->Processed.end()));
        all.insert(r->Processed.begin(), r->Processed.end());
        EXPECT_EQ(r->EndWorkCalls.load(), 1);
        // Once the worker ends it holds no item.
        EXPECT_EQ(r->Node(), nullptr);
    }
    EXPECT_EQ(all.size(), 10u);
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(all.count(i), 1u) << i;
    }
    EXPECT_TRUE(batch.Exhausted());
}

TEST(WorkBaseTest, AnEmptyBatchEndsTheWorkerAtOnceAndStillReportsItsEnd)
{
    // Refusing every path leaves the list empty. The worker must still end at once, call EndWork
    // exactly once, and report itself terminated.
    struct RefusingBatch : TpzBatch {
        bool Accept(const QString&) override { return false; }
    } batch;
    batch.AddFile(QStringLiteral("/in/refused.xls")); // the list is complete, and empty
    auto worker = std::make_shared<RecordingWorker>(&batch);
    worker->Resume();
    WaitFinished({worker});
    EXPECT_TRUE(worker->Processed.empty());
    EXPECT_EQ(worker->EndWorkCalls.load(), 1);
    EXPECT_TRUE(worker->Terminated());
}

TEST(WorkBaseTest, AnyErrorOfOneItemFailsThatItemAndTheWorkerGoesOn)
{
    struct Case {
        const char* Kind;
        std::function<void()> Throw;
        QString Message;
    };
    // The message depends on the kind of error thrown. An Exception keeps its own text, a standard
    // exception gets the prefix "Unexpected error: ", bad_alloc gets a memory message, and
    // anything else gets a generic one. In every case item 2 still succeeds, and the batch counts
    // one failure and one message.
    const std::vector<Case> cases = {
        {"program", [] { throw Exception(QStringLiteral("Cannot open the workbook")); },
         "Cannot open the workbook"},
        {"standard", [] { throw std::runtime_error("vector too long"); },
         "Unexpected error: vector too long"},
        {"memory", [] { throw std::bad_alloc(); }, "Not enough memory to finish this file"},
        {"other", [] { throw 42; }, "Unexpected error of an unknown kind"},
    };
    for (const Case& c : cases) {
        TpzBatch batch;
        Fill(batch, 3);
        auto worker = std::make_shared<RecordingWorker>(&batch);
        worker->OnProcess = [&](TpzNode* node) {
            if (node->Index == 1) {
                c.Throw();
            }
            node->Status = StatusSuccess;
        };
        worker->Resume();
        WaitFinished({worker});
        EXPECT_EQ(worker->Processed, (std::vector<int>{0, 1, 2})) << c.Kind;
        // The list is read only while locked, and it is unlocked before the batch's counters are
        // queried.
        const auto& list = batch.LockList();
        EXPECT_EQ(list[1]->ResultText, c.Message) << c.Kind;
        EXPECT_EQ(list[1]->Status, StatusFailure) << c.Kind;
        EXPECT_EQ(list[2]->Status, StatusSuccess) << c.Kind;
        batch.UnlockList();
        EXPECT_EQ(batch.Failures(), 1) << c.Kind;
        EXPECT_EQ(batch.Messages(), QStringList{c.Message}) << c.Kind;
    }
}

TEST(WorkBaseTest, TerminationIsSeenBetweenItemsAndANewWorkerContinues)
{
    TpzBatch batch;
    Fill(batch, 4);
    auto first = std::make_shared<RecordingWorker>(&batch);
    first->OnProcess = [&](TpzNode* node) {
        // Terminate inside Process does not cut the item short: its status is still set. The
        // worker stops before taking item 1, and a new worker on the same batch goes on from item
        // 1.
        first->Terminate(); // a pause in the middle of the item
        node->Status = StatusSuccess;
    };
    first->Resume();
    WaitFinished({first});
    first->OnProcess = nullptr;
    EXPECT_EQ(first->Processed, std::vector<int>{0});
    {
        const auto& list = batch.LockList();
        EXPECT_EQ(list[0]->Status, StatusSuccess); // the item in hand was finished
        batch.UnlockList();
    }
    auto second = std::make_shared<RecordingWorker>(&batch);
    second->Resume();
    WaitFinished({second});
    EXPECT_EQ(second->Processed, (std::vector<int>{1, 2, 3}));
}

TEST(WorkBaseTest, TerminatedBeforeTheStartProcessesNothing)
{
    TpzBatch batch;
    Fill(batch, 2);
    auto worker = std::make_shared<RecordingWorker>(&batch);
    worker->Terminate();
    worker->Resume();
    WaitFinished({worker});
    EXPECT_TRUE(worker->Processed.empty());
    EXPECT_EQ(worker->EndWorkCalls.load(), 1);
}

TEST(WorkBaseTest, ElapsedIsRightAcrossAWrapOfTheTickCount)
{
    // Unsigned subtraction modulo 2^32: 0x10 - 0xFFFFFFF0 wraps to 0x20, which is 32.
    EXPECT_EQ(TpzWorkBase::ElapsedTicks(0xFFFFFFF0u, 0x10u), 32);
    EXPECT_EQ(TpzWorkBase::ElapsedTicks(100, 350), 250);
    TpzBatch batch;
    Fill(batch, 1);
    auto worker = std::make_shared<WrappingWorker>(&batch);
    // The first reading is taken at the item's start and the second at its end: 0x64 - 0xFFFFFF00
    // modulo 2^32 is 0x100 + 0x64 = 0x164.
    worker->Ticks = {0xFFFFFF00u, 0x00000064u};
    worker->Resume();
    WaitFinished({worker});
    const auto& list = batch.LockList();
    EXPECT_EQ(list[0]->Elapsed, 0x164);
    batch.UnlockList();
}

// The test's only shared_ptr goes out of scope right after Resume. The worker must keep itself
// alive until its last item and then free itself, which the weak pointer expiring shows. If it
// never frees itself the loop spins forever.
TEST(WorkBaseTest, AWorkerLetGoOfWhileRunningFreesItselfWhenItEnds)
{
    TpzBatch batch;
    Fill(batch, 50);
    std::weak_ptr<TpzWorkBase> weak;
    {
        auto worker = std::make_shared<RecordingWorker>(&batch);
        weak = worker;
        worker->Resume();
    }
    while (!weak.expired()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_TRUE(batch.Exhausted());
}

} // namespace
