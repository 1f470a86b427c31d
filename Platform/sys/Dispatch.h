#pragma once

#include <QString>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace sys {

using Job = std::function<void()>;

// A delayed call that can still be called off. Copies share the same call.
class DispatchAfterHandle final {
public:
    DispatchAfterHandle() = default;
    void cancel() const;
    bool isValid() const { return m_id != 0; }

private:
    friend class Dispatch;
    explicit DispatchAfterHandle(quint64 id) : m_id(id) { }
    quint64 m_id { 0 };
};

// The queues of the platform: the main queue (the Qt event loop's thread), a global pool for work that
// may block, and delayed calls on the main queue.
class Dispatch final {
public:
    // Posts to the main thread, in FIFO order with every other post. Any thread may call.
    // Without a running Qt application object the job runs at once on the calling thread.
    static void main(Job job);

    // Runs the job on a pool thread. The pool grows when every thread is busy, since side requests
    // block their worker for seconds; idle threads end after a while.
    static void global(Job job);

    // Runs the job on the main queue after the delay, measured on Clock::monotonicSeconds().
    static DispatchAfterHandle after(double seconds, Job job);

    static bool isMainThread();

    // Clock's seam: runs (by posting to the main queue) every delayed call that is due.
    static void fireDueTimers();
};

// Jobs run one after another, in the order they were queued, on one worker thread of its own.
// Destroying the queue runs what is still queued, then ends the worker.
class SerialQueue final {
public:
    explicit SerialQueue(QString label);
    ~SerialQueue();
    SerialQueue(const SerialQueue&) = delete;
    SerialQueue& operator=(const SerialQueue&) = delete;

    const QString& label() const { return m_label; }

    void async(Job job);
    // Runs the job on the worker after everything queued before it and waits for it. Never call it from
    // the queue's own worker.
    void sync(const Job& job);
    bool isCurrent() const;

private:
    void run();

    QString m_label;
    std::mutex m_lock;
    std::condition_variable m_wake;
    std::deque<Job> m_jobs;
    bool m_stopping { false };
    std::thread m_worker;
};

class Semaphore final {
public:
    explicit Semaphore(long value = 0) : m_value(value) { }

    void signal();
    // Waits for the count to be positive and takes one. A negative timeout waits for ever.
    // Returns false when the time ran out.
    bool wait(double timeoutSeconds = -1);

private:
    std::mutex m_lock;
    std::condition_variable m_wake;
    long m_value { 0 };
};

}
