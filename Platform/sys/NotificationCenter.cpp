/*
 * Keeps a locked list of observer entries, each with a token and a name. post moves delivery to
 * the main thread. There, deliver takes a snapshot of the matching entries and checks each one
 * again under the lock just before calling it. An entry with a context holds both a guarded
 * pointer, which becomes null when the object is destroyed, and the raw address, which still works
 * as a key for removal after that. Entries whose context has died are removed lazily, at the start
 * of each delivery.
 */
#include "sys/NotificationCenter.h"

#include "sys/Dispatch.h"

namespace sys {

NotificationCenter& NotificationCenter::defaultCenter()
{
    // Allocated once and never deleted, so the reference stays valid for the rest of the process.
    static auto* center = new NotificationCenter;
    return *center;
}

NotificationCenter::Token NotificationCenter::addObserver(const QString& name, const QObject* context, Observer observer)
{
    std::lock_guard guard(m_lock);
    Entry entry;
    // Tokens start at 1 and only grow, so a removed token is never handed out again.
    entry.token = m_nextToken++;
    entry.name = name;
    entry.hasContext = context != nullptr;
    entry.context = context;
    entry.contextKey = context;
    // Held by shared_ptr so that the snapshot in deliver can keep the callable alive after
    // releasing the lock.
    entry.observer = std::make_shared<Observer>(std::move(observer));
    m_entries.push_back(std::move(entry));
    return m_entries.back().token;
}

void NotificationCenter::removeObserver(Token token)
{
    std::lock_guard guard(m_lock);
    std::erase_if(m_entries, [token](const Entry& e) { return e.token == token; });
}

void NotificationCenter::removeObserver(const QObject* context)
{
    std::lock_guard guard(m_lock);
    std::erase_if(m_entries, [context](const Entry& e) { return e.hasContext && e.contextKey == context; });
}

void NotificationCenter::post(const QString& name, const QVariantMap& userInfo)
{
    if (!Dispatch::isMainThread()) {
        // The lambda captures copies of name and userInfo, because the caller's objects may be
        // gone by the time the main queue runs it.
        Dispatch::main([this, name, userInfo] { deliver(name, userInfo); });
        return;
    }
    deliver(name, userInfo);
}

void NotificationCenter::deliver(const QString& name, const QVariantMap& userInfo)
{
    // Observers may add or remove observers while they run, so take a snapshot first.
    std::vector<std::pair<Token, std::shared_ptr<Observer>>> targets;
    {
        std::lock_guard guard(m_lock);
        std::erase_if(m_entries, [](const Entry& e) { return e.hasContext && !e.context; });
        for (const auto& e : m_entries) {
            if (e.name == name)
                targets.emplace_back(e.token, e.observer);
        }
    }
    for (auto& [token, observer] : targets) {
        // Observers run without the lock, so an earlier observer may have removed this one. The
        // recheck skips it then, and also skips it if its context died in the meantime.
        bool stillThere = false;
        {
            std::lock_guard guard(m_lock);
            for (const auto& e : m_entries) {
                if (e.token == token && (!e.hasContext || e.context)) {
                    stillThere = true;
                    break;
                }
            }
        }
        if (stillThere)
            (*observer)(userInfo);
    }
}

}
