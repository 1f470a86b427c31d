#pragma once

#include <QString>
#include <functional>

namespace sys {

// What the platform layer has to tell about itself (a damaged store kept aside), as one-line messages for the
// application's log. The platform keeps no log of its own: the application installs the handler. A message
// names files and reasons, never what a file holds.
//
// Any thread may report. The handler runs on the reporting thread, so a caller never reports while holding a
// lock of its own (the handler may come back into the stores); DeferredReport carries a message past one.
class Diagnostics final {
public:
    using Handler = std::function<void(const QString& message)>;

    Diagnostics() = delete;

    // Hands the message to the handler; before one is installed, the first few messages are kept for it.
    static void report(const QString& message);
    // Installs the handler (none: messages are kept again) and hands it the messages kept so far.
    static void setHandler(Handler handler);
};

// Holds a message found while a lock is held and reports it when it goes out of scope: declared before the
// lock guard, it reports after the lock is released.
class DeferredReport final {
public:
    DeferredReport() = default;
    ~DeferredReport();
    Q_DISABLE_COPY_MOVE(DeferredReport)

    void set(const QString& message) { m_message = message; }

private:
    QString m_message;
};

}
