#include "Services/ConversationStore.h"

#include "Services/Logger.h"
#include "sys/Dispatch.h"
#include "sys/Paths.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QSet>
#include <algorithm>
#include <cstdio>

ConversationStore& ConversationStore::sharedStore()
{
    // Never destroyed: queued saves may still be running while the process ends.
    static ConversationStore* instance = new ConversationStore;
    instance->followHome();
    return *instance;
}

ConversationStore::ConversationStore()
    : m_saveQueue(std::make_unique<sys::SerialQueue>(QStringLiteral("com.brisvale.convsave")))
{
}

void ConversationStore::followHome()
{
    const QString home = qEnvironmentVariable("VELMORA_HOME");
    if (m_loaded && home == m_home)
        return;
    if (m_loaded)
        waitForPendingWritesForTesting();
    m_home = home;
    const QStringList documents = sys::Paths::documentDirectories();
    m_conversationsDir = documents.isEmpty() ? QString() : documents.last() + QStringLiteral("/Conversations");
    if (!m_conversationsDir.isEmpty())
        QDir().mkpath(m_conversationsDir);
    m_loaded = true;
    _loadAll();
}

QString ConversationStore::conversationsDirectory()
{
    followHome();
    return m_conversationsDir;
}

QString ConversationStore::archivePath(const QString& conversationID) const
{
    if (m_conversationsDir.isEmpty() || !sys::Paths::isPlainFileName(conversationID))
        return {};
    return m_conversationsDir + QLatin1Char('/') + conversationID + QStringLiteral(".conv");
}

ConversationPtr ConversationStore::readArchive(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return nullptr;
    ConversationPtr conversation = Conversation::fromArchivedData(file.readAll());
    // A conversation whose ID could not name its own file is not one the store can keep.
    if (!conversation || !sys::Paths::isPlainFileName(conversation->conversationID()))
        return nullptr;
    return conversation;
}

void ConversationStore::_loadAll()
{
    QList<ConversationPtr> loaded;
    if (!m_conversationsDir.isEmpty()) {
        QDir dir(m_conversationsDir);
        const QStringList names = dir.entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::NoSort);
        QHash<QString, qsizetype> indexByID;
        for (const QString& name : names) {
            if (!name.endsWith(QLatin1String("conv")))
                continue;
            ConversationPtr conversation = readArchive(dir.filePath(name));
            if (!conversation)
                continue;
            // Two files with one ID: the file named after the ID wins, so the list keeps one entry per ID.
            const QString& id = conversation->conversationID();
            auto existing = indexByID.constFind(id);
            if (existing == indexByID.constEnd()) {
                indexByID.insert(id, loaded.size());
                loaded.append(conversation);
            } else if (name == id + QStringLiteral(".conv")) {
                loaded[*existing] = conversation;
            }
        }
    }
    m_conversations = loaded;
    _sortByUpdated();
}

void ConversationStore::_sortByUpdated()
{
    std::stable_sort(m_conversations.begin(), m_conversations.end(),
        [](const ConversationPtr& a, const ConversationPtr& b) { return a->updatedAt() > b->updatedAt(); });
}

QList<ConversationPtr> ConversationStore::conversations()
{
    followHome();
    return m_conversations;
}

qsizetype ConversationStore::numberOfConversations()
{
    followHome();
    return m_conversations.size();
}

ConversationPtr ConversationStore::conversationWithID(const QString& conversationID)
{
    followHome();
    if (!sys::Paths::isPlainFileName(conversationID))
        return nullptr;
    for (const ConversationPtr& conversation : std::as_const(m_conversations)) {
        if (conversation->conversationID() == conversationID)
            return conversation;
    }
    const QString path = archivePath(conversationID);
    if (path.isEmpty())
        return nullptr;
    // A removal queued for this ID must reach the disk before the file is read.
    m_saveQueue->sync([] { });
    ConversationPtr conversation = readArchive(path);
    if (!conversation || conversation->conversationID() != conversationID)
        return nullptr;
    m_conversations.append(conversation);
    _sortByUpdated();
    return conversation;
}

ConversationPtr ConversationStore::createNewConversation()
{
    ConversationPtr conversation = Conversation::newConversation();
    saveConversation(conversation);
    return conversation;
}

void ConversationStore::saveConversation(const ConversationPtr& conversation)
{
    followHome();
    if (!conversation)
        return;
    const QString& id = conversation->conversationID();
    if (!sys::Paths::isPlainFileName(id)) {
        Logger::sharedLogger().error(QStringLiteral("ConversationStore refused to save a conversation whose ID is not a plain file name"));
        return;
    }
    const QString path = archivePath(id);
    if (!path.isEmpty()) {
        ConversationPtr snapshot = conversation->copy();
        m_saveQueue->async([snapshot, path] {
            const QByteArray archive = snapshot->archivedData();
            QSaveFile file(path);
            QString failure;
            if (archive.isEmpty())
                failure = QStringLiteral("the conversation could not be archived");
            else if (!file.open(QIODevice::WriteOnly) || file.write(archive) != archive.size() || !file.commit())
                failure = file.errorString();
            if (!failure.isEmpty()) {
                const QString line = QStringLiteral("ConversationStore save failed: %1").arg(failure);
                std::fprintf(stderr, "%s\n", line.toLocal8Bit().constData());
                Logger::sharedLogger().error(line);
            }
        });
    }
    auto it = std::find_if(m_conversations.begin(), m_conversations.end(),
        [&id](const ConversationPtr& c) { return c->conversationID() == id; });
    if (it != m_conversations.end())
        *it = conversation;
    else
        m_conversations.append(conversation);
    _sortByUpdated();
}

void ConversationStore::deleteConversationWithID(const QString& conversationID)
{
    followHome();
    if (conversationID.isNull())
        return;
    const QString path = archivePath(conversationID);
    if (!path.isEmpty())
        m_saveQueue->async([path] { QFile::remove(path); });
    auto it = std::find_if(m_conversations.begin(), m_conversations.end(),
        [&conversationID](const ConversationPtr& c) { return c->conversationID() == conversationID; });
    if (it != m_conversations.end())
        m_conversations.erase(it);
}

void ConversationStore::waitForPendingWritesForTesting()
{
    m_saveQueue->sync([] { });
}

void ConversationStore::reloadForTesting()
{
    waitForPendingWritesForTesting();
    m_loaded = false;
    followHome();
}
