/*
 * Tests for the sys dispatch layer: posts to the main queue, the global pool, delayed calls under
 * the real and the manual clock, SerialQueue and Semaphore. Results are awaited through
 * test::waitUntil and test::drainMainQueue, which pump the main event loop that main-queue jobs
 * run on.
 */
#include "support/TestUtil.h"
#include "sys/Clock.h"
#include "sys/Dispatch.h"

#include <QThread>
#include <atomic>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

using namespace sys;

TEST(Dispatch, MainQueueRunsPostsInOrderFromAnyThread)
{
    // A shared vector lets the nested closures keep the list alive however late they run.
    auto order = std::make_shared<std::vector<int>>();
    for (int i = 0; i < 5; ++i)
        Dispatch::main([order, i] { order->push_back(i); });
    std::atomic<bool> fromWorker { false };
    Dispatch::global([order, &fromWorker] {
        Dispatch::main([order, &fromWorker] {
            fromWorker = Dispatch::isMainThread();
            order->push_back(99);
        });
    });
    ASSERT_TRUE(test::waitUntil([&] { return order->size() == 6; }));
    // The worker's post comes last because it is made only after the five direct posts were
    // already queued.
    EXPECT_EQ((std::vector<int> { 0, 1, 2, 3, 4, 99 }), *order);
    EXPECT_TRUE(fromWorker);
}

TEST(Dispatch, GlobalPoolDoesNotStarveWhenJobsBlock)
{
    // Leave a few idle threads behind first: jobs queued in a burst must not all be handed to the same
    // idle thread.
    std::atomic<int> warm { 0 };
    for (int i = 0; i < 3; ++i)
        Dispatch::global([&warm] { ++warm; });
    ASSERT_TRUE(test::waitUntil([&] { return warm == 3; }));
    // The short sleep lets the three warm-up threads go idle before the burst.
    QThread::msleep(20);

    // Many jobs block on one semaphore; a later job must still run and release them.
    auto gate = std::make_shared<Semaphore>(0);
    std::atomic<int> released { 0 };
    constexpr int blockers = 40;
    for (int i = 0; i < blockers; ++i) {
        Dispatch::global([gate, &released] {
            gate->wait();
            ++released;
        });
    }
    // This releaser is queued behind 40 blocked jobs; the test passes only if the pool gives it a
    // thread instead of waiting for a busy one to free up.
    Dispatch::global([gate] {
        for (int i = 0; i < blockers; ++i)
            gate->signal();
    });
    EXPECT_TRUE(test::waitUntil([&] { return released == blockers; }, 10));
}

TEST(Dispatch, AfterRunsOnMainAndCanBeCancelled)
{
    bool ran = false, cancelledRan = false;
    auto handle = Dispatch::after(0.01, [&] { cancelledRan = true; });
    Dispatch::after(0.02, [&] { ran = Dispatch::isMainThread(); });
    // Both calls are cancelled or pending before either is due; the second is due after the first,
    // so once it has run the cancelled one would have fired too, and the drain below gives it more
    // time.
    handle.cancel();
    ASSERT_TRUE(test::waitUntil([&] { return ran; }));
    test::drainMainQueue();
    EXPECT_FALSE(cancelledRan);
}

TEST(Dispatch, ManualClockDrivesDelayedCalls)
{
    // Under the manual clock, delayed calls fire only when the clock is advanced: 29 s fires
    // nothing, one more second reaches 30 and fires the first, and 100 more reach 130 and fire the
    // 60 s one, giving 1 + 10 = 11.
    Clock::setManualForTesting(QDateTime::fromSecsSinceEpoch(1'700'000'000));
    int fired = 0;
    Dispatch::after(30, [&] { ++fired; });
    Dispatch::after(60, [&] { fired += 10; });
    Clock::advanceForTesting(29);
    test::drainMainQueue();
    EXPECT_EQ(0, fired);
    Clock::advanceForTesting(1);
    test::drainMainQueue();
    EXPECT_EQ(1, fired);
    EXPECT_EQ(QDateTime::fromSecsSinceEpoch(1'700'000'030), Clock::now());
    Clock::advanceForTesting(100);
    test::drainMainQueue();
    EXPECT_EQ(11, fired);
    // Only EXPECT checks come before, so the real clock is restored even when one fails.
    Clock::restoreForTesting();
}

TEST(SerialQueue, RunsJobsInOrderOnOneThreadAndDrainsOnDestruction)
{
    std::vector<int> order;
    std::atomic<bool> sameThread { true };
    {
        SerialQueue queue(QStringLiteral("test.serial"));
        EXPECT_EQ(QStringLiteral("test.serial"), queue.label());
        // The first job records its thread; every later job compares against it and also asks
        // isCurrent().
        auto first = std::make_shared<Qt::HANDLE>(nullptr);
        for (int i = 0; i < 100; ++i) {
            queue.async([&order, &sameThread, &queue, first, i] {
                if (!*first)
                    *first = QThread::currentThreadId();
                if (*first != QThread::currentThreadId() || !queue.isCurrent())
                    sameThread = false;
                order.push_back(i);
            });
        }
        // sync runs after the 100 queued jobs, so it sees all of them.
        queue.sync([&] { EXPECT_EQ(100u, order.size()); });
        for (int i = 100; i < 110; ++i)
            queue.async([&order, i] { QThread::usleep(100); order.push_back(i); });
    }
    ASSERT_EQ(110u, order.size());
    for (int i = 0; i < 110; ++i)
        EXPECT_EQ(i, order[i]);
    EXPECT_TRUE(sameThread);
}

TEST(Semaphore, WaitTimesOutAndCountsSignals)
{
    Semaphore sem(0);
    // With no signals a 0.01 s wait times out; two signals then allow exactly two zero-timeout
    // waits, and the third fails without blocking.
    EXPECT_FALSE(sem.wait(0.01));
    sem.signal();
    sem.signal();
    EXPECT_TRUE(sem.wait(0));
    EXPECT_TRUE(sem.wait(0));
    EXPECT_FALSE(sem.wait(0));
}
