/*
 * Implements the main queue, delayed calls, a growing thread pool, serial queues and a semaphore.
 * A delayed call is first stored in a registry under a fresh id with its due time on Clock's
 * monotonic scale. Then either a real Qt timer or, under the manual clock, fireDueTimers posts
 * fireTimer for that id. fireTimer runs the call only if the id is still present, so cancelling is
 * just erasing the entry. The registry and the pool are leaked singletons, so detached threads can
 * still reach them during teardown.
 */
#include "sys/Dispatch.h"

#include "sys/Clock.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThread>
#include <QTimer>
#include <chrono>
#include <map>

namespace sys {

namespace {

// Delayed calls, shared by the real timers and the manual test clock.
struct PendingCall {
    double due { 0 };
    Job job;
};

struct TimerRegistry {
    std::mutex lock;
    quint64 nextId { 1 };
    // Keyed by id, so ids grow with each after() and are never reused while the counter lasts; 0
    // is left for the empty handle.
    std::map<quint64, PendingCall> pending;
};

TimerRegistry& timers()
{
    static auto* registry = new TimerRegistry; // never destroyed: pool threads may outlive static teardown
    return *registry;
}

// Runs one delayed call on the main thread unless it was cancelled meanwhile.
void fireTimer(quint64 id)
{
    Job job;
    {
        auto& reg = timers();
        std::lock_guard guard(reg.lock);
        auto it = reg.pending.find(id);
        if (it == reg.pending.end())
            return;
        // The job is moved out and run after the lock is released, so it may itself call after()
        // or cancel() without deadlocking.
        job = std::move(it->second.job);
        reg.pending.erase(it);
    }
    if (job)
        job();
}

void armRealTimer(quint64 id, double seconds)
{
    // Converts to milliseconds and caps at 2e9 so the value fits in an int: 1.5 s gives 1500, and
    // a negative or zero delay gives 0.
    int ms = seconds <= 0 ? 0 : int(std::min(seconds * 1000.0, 2.0e9));
    QTimer::singleShot(ms, QCoreApplication::instance(), [id] {
        if (Clock::isManual())
            return; // the manual clock owns time now; advanceForTesting fires it
        fireTimer(id);
    });
}

// The global pool. Leaked on purpose: detached workers may still run during static teardown.
class GlobalPool {
public:
    void submit(Job job)
    {
        std::unique_lock guard(m_lock);
        // Example: with two idle threads, a queue that now holds 2 wakes one, but a queue that now
        // holds 3 starts a new thread.
        m_jobs.push_back(std::move(job));
        // Every queued job needs a thread of its own: an idle thread that was woken but has not yet taken
        // its job still counts as idle, so compare against the queue, not against "any idle thread".
        if (qsizetype(m_jobs.size()) <= m_idle) {
            m_wake.notify_one();
            return;
        }
        ++m_threads;
        guard.unlock();
        std::thread([this] { work(); }).detach();
    }

private:
    void work()
    {
        std::unique_lock guard(m_lock);
        for (;;) {
            if (m_jobs.empty()) {
                ++m_idle;
                // An idle thread waits 20 seconds for work, then ends and lowers the thread count.
                bool woke = m_wake.wait_for(guard, std::chrono::seconds(20), [this] { return !m_jobs.empty(); });
                --m_idle;
                if (!woke) {
                    --m_threads;
                    return;
                }
            }
            Job job = std::move(m_jobs.front());
            m_jobs.pop_front();
            guard.unlock();
            job();
            // Drops the job's captures before the lock is taken again, so a destructor that
            // submits more work does not block on this mutex.
            job = nullptr;
            guard.lock();
        }
    }

    std::mutex m_lock;
    std::condition_variable m_wake;
    std::deque<Job> m_jobs;
    int m_idle { 0 };
    int m_threads { 0 };
};

GlobalPool& globalPool()
{
    static auto* pool = new GlobalPool;
    return *pool;
}

}

void DispatchAfterHandle::cancel() const
{
    if (!m_id)
        return;
    auto& reg = timers();
    std::lock_guard guard(reg.lock);
    // Erasing a missing id does nothing, so cancelling twice or after the call ran is harmless; a
    // real timer that is still armed later finds nothing to run.
    reg.pending.erase(m_id);
}

void Dispatch::main(Job job)
{
    auto* app = QCoreApplication::instance();
    if (!app) {
        job();
        return;
    }
    // Queued on the application object, so the functor runs on that object's thread in posting
    // order.
    QMetaObject::invokeMethod(app, std::move(job), Qt::QueuedConnection);
}

void Dispatch::global(Job job)
{
    globalPool().submit(std::move(job));
}

DispatchAfterHandle Dispatch::after(double seconds, Job job)
{
    quint64 id;
    {
        auto& reg = timers();
        std::lock_guard guard(reg.lock);
        id = reg.nextId++;
        // Registered before any timer is armed, so a timer that fires early still finds its entry.
        reg.pending[id] = PendingCall { Clock::monotonicSeconds() + seconds, std::move(job) };
    }
    if (!Clock::isManual() && QCoreApplication::instance()) {
        // Qt timers must be started on the thread that owns the event loop, so other threads post
        // the arming to the main queue.
        if (isMainThread())
            armRealTimer(id, seconds);
        else
            main([id, seconds] { armRealTimer(id, seconds); });
    }
    return DispatchAfterHandle(id);
}

bool Dispatch::isMainThread()
{
    auto* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

void Dispatch::fireDueTimers()
{
    // Ordered by due time, so calls posted in this order reach the FIFO main queue earliest first:
    // due at 1001 and 1000.5 run as 1000.5, then 1001.
    std::multimap<double, quint64> due;
    {
        auto& reg = timers();
        std::lock_guard guard(reg.lock);
        double now = Clock::monotonicSeconds();
        for (auto& [id, call] : reg.pending) {
            if (call.due <= now)
                due.emplace(call.due, id);
        }
    }
    for (auto& [when, id] : due) {
        (void)when;
        main([id = id] { fireTimer(id); });
    }
}

SerialQueue::SerialQueue(QString label)
    : m_label(std::move(label))
{
    // m_worker is declared last, so the label, lock and queue exist before the thread can touch
    // them.
    m_worker = std::thread([this] { run(); });
}

SerialQueue::~SerialQueue()
{
    {
        std::lock_guard guard(m_lock);
        // Set under the lock so the worker cannot miss it between checking its predicate and
        // waiting.
        m_stopping = true;
    }
    m_wake.notify_all();
    if (m_worker.joinable())
        m_worker.join();
}

void SerialQueue::async(Job job)
{
    {
        std::lock_guard guard(m_lock);
        m_jobs.push_back(std::move(job));
    }
    m_wake.notify_one();
}

void SerialQueue::sync(const Job& job)
{
    Q_ASSERT(!isCurrent());
    // The semaphore and the job live on this stack frame and are captured by reference; waiting
    // keeps both alive until the worker is done with them.
    Semaphore done;
    async([&] {
        job();
        done.signal();
    });
    done.wait();
}

bool SerialQueue::isCurrent() const
{
    return std::this_thread::get_id() == m_worker.get_id();
}

void SerialQueue::run()
{
    std::unique_lock guard(m_lock);
    for (;;) {
        m_wake.wait(guard, [this] { return m_stopping || !m_jobs.empty(); });
        // Returns only once the queue is empty, so jobs queued before destruction still run.
        if (m_jobs.empty())
            return; // stopping and drained
        Job job = std::move(m_jobs.front());
        m_jobs.pop_front();
        guard.unlock();
        job();
        job = nullptr;
        guard.lock();
    }
}

void Semaphore::signal()
{
    {
        std::lock_guard guard(m_lock);
        ++m_value;
    }
    m_wake.notify_one();
}

bool Semaphore::wait(double timeoutSeconds)
{
    std::unique_lock guard(m_lock);
    auto ready = [this] { return m_value > 0; };
    if (timeoutSeconds < 0) {
        m_wake.wait(guard, ready);
    } else if (!m_wake.wait_for(guard, std::chrono::duration<double>(timeoutSeconds), ready)) {
        return false;
    }
    --m_value;
    return true;
}

}
