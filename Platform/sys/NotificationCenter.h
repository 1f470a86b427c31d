#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantMap>
#include <functional>
#include <mutex>
#include <vector>

namespace sys {

// Notifications by name, with a user-info map and no sender object. Observers run on the main thread:
// a post from the main thread delivers at once, a post from any other thread is handed to the main queue.
class NotificationCenter final {
public:
    using Observer = std::function<void(const QVariantMap& userInfo)>;
    using Token = quint64;

    static NotificationCenter& defaultCenter();

    // The observer is dropped by itself when `context` is destroyed (when one is given).
    Token addObserver(const QString& name, const QObject* context, Observer observer);
    void removeObserver(Token token);
    // Removes every observation registered with this context.
    void removeObserver(const QObject* context);

    void post(const QString& name, const QVariantMap& userInfo = {});

private:
    void deliver(const QString& name, const QVariantMap& userInfo);

    struct Entry {
        Token token { 0 };
        QString name;
        bool hasContext { false };
        QPointer<const QObject> context;
        const QObject* contextKey { nullptr };
        std::shared_ptr<Observer> observer;
    };

    std::mutex m_lock;
    std::vector<Entry> m_entries;
    Token m_nextToken { 1 };
};

}
