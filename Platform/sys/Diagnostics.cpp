#include "sys/Diagnostics.h"

#include <QStringList>
#include <mutex>

namespace sys {

namespace {

// Enough for every store that can be found damaged at a start; a flood beyond that is not history.
constexpr qsizetype MaxKeptMessages = 32;

struct State {
    std::mutex lock;
    Diagnostics::Handler handler;
    QStringList kept;
};

State& diagnosticsState()
{
    static State* shared = new State; // reports may come while the process ends
    return *shared;
}

}

void Diagnostics::report(const QString& message)
{
    if (message.isEmpty())
        return;
    Handler handler;
    {
        State& s = diagnosticsState();
        std::lock_guard guard(s.lock);
        if (!s.handler) {
            if (s.kept.size() < MaxKeptMessages)
                s.kept.append(message);
            return;
        }
        handler = s.handler;
    }
    handler(message);
}

void Diagnostics::setHandler(Handler handler)
{
    QStringList kept;
    {
        State& s = diagnosticsState();
        std::lock_guard guard(s.lock);
        s.handler = handler;
        if (handler)
            kept.swap(s.kept);
    }
    for (const QString& message : std::as_const(kept))
        handler(message);
}

DeferredReport::~DeferredReport()
{
    Diagnostics::report(m_message);
}

}
