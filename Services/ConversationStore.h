#pragma once

#include "Models/Conversation.h"

#include <QList>
#include <QString>
#include <functional>
#include <memory>

namespace sys {
class SerialQueue;
}

// The conversation history: every saved conversation, in memory newest first (by updatedAt) and on disk as one
// keyed archive per conversation, Documents/Conversations/<conversationID>.conv.
//
// Main thread only. Saving returns at once: a deep copy is written on the store's serial save queue, atomically
// (temporary file, then rename). Deleting drops the conversation from the list at once and removes its file on
// the same queue, after every save already queued, so a deleted conversation never comes back.
// A conversation ID becomes a file name only when it is a plain file name (sys::Paths::isPlainFileName).
// A damaged record without an ID is still loaded, listed and exported, but nothing is saved, read or deleted
// under an empty ID. A file that does not load is skipped with a line in the log.
class ConversationStore final {
public:
    // Created on first use; creating it loads every archive (decoded in parallel on the global queue, the
    // list complete before this returns). The store keeps the folder of the home it was made in.
    static ConversationStore& sharedStore();

    // A snapshot of the list: the live conversation objects, newest first.
    QList<ConversationPtr> conversations();
    // The conversation in memory with that ID; else the one read from its archive (then kept in the list).
    // Null for an unusable ID or when nothing readable is stored under it.
    ConversationPtr conversationWithID(const QString& conversationID);
    ConversationPtr createNewConversation();
    // Queues the archive of a copy taken now and puts the live object in the list (replacing the entry with the
    // same ID). A null conversation is ignored; one whose ID is not a plain file name is refused and logged.
    // False when nothing was queued. The completion, when given, runs on the main thread once the write has
    // ended, with whether the archive reached the disk; it is not called when nothing was queued.
    bool saveConversation(const ConversationPtr& conversation, std::function<void(bool written)> completion = {});
    void deleteConversationWithID(const QString& conversationID);
    qsizetype numberOfConversations();

    // The archive folder (empty when there is no Documents folder).
    QString conversationsDirectory();
    // Waits until every queued save and removal has reached the disk (tests, benchmarks).
    void waitForPendingWritesForTesting();
    // Waits for queued writes, drops the in-memory list and loads the folder of the current home (a new test's
    // VELMORA_HOME) again, as a new start would (tests, benchmarks).
    void reloadForTesting();
    // The same for the shared store, when it exists; a store made later starts in the current home anyway.
    static void resetForTesting();
    // Waits for the shared store's queued writes, when it exists.
    static void flushForTesting();

private:
    ConversationStore();
    ~ConversationStore() = delete;
    void useCurrentHome();
    void _loadAll();
    void _sortByUpdated();
    QString archivePath(const QString& conversationID) const;
    // The conversation in the archive at the path; null, with the reason in `whyNot` (never the file's
    // content), for anything but a readable regular file of a plausible size holding a conversation whose ID
    // is absent or a plain file name.
    static ConversationPtr readArchive(const QString& path, QString* whyNot = nullptr);

    std::unique_ptr<sys::SerialQueue> m_saveQueue;
    QList<ConversationPtr> m_conversations;
    QString m_conversationsDir;
};
