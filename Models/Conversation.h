#pragma once

#include "Models/Message.h"
#include "sys/Error.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QVariantList>
#include <memory>

class Conversation;
using ConversationPtr = std::shared_ptr<Conversation>;

// An ordered list of messages with an ID, a title and two dates. A reference type, edited on the main thread
// only; the store archives a copy() on its own queue. A null QString is an absent value.
class Conversation final : public sys::ArchivedObject {
public:
    // A new conversation: new upper-case UUID, the title "New Chat" (localised), no messages, created and
    // updated now.
    static ConversationPtr newConversation();
    // A deep copy: copies of every message, in order; shares no Message with this conversation.
    ConversationPtr copy() const;

    const QString& conversationID() const { return m_conversationID; }
    void setConversationID(const QString& id) { m_conversationID = id; }
    const QString& title() const { return m_title; }
    void setTitle(const QString& title) { m_title = title; }
    // The turns, oldest first; callers may edit the list directly (that leaves updatedAt alone).
    QList<MessagePtr>& messages() { return m_messages; }
    const QList<MessagePtr>& messages() const { return m_messages; }
    void setMessages(const QList<MessagePtr>& messages) { m_messages = messages; }
    const QDateTime& createdAt() const { return m_createdAt; }
    void setCreatedAt(const QDateTime& date) { m_createdAt = date; }
    const QDateTime& updatedAt() const { return m_updatedAt; }
    void setUpdatedAt(const QDateTime& date) { m_updatedAt = date; }

    // Appends (a null message is ignored) and sets updatedAt; a user message names a conversation whose title
    // is absent or still "New Chat": its content, cut to 20 UTF-16 units and "…" when longer.
    void appendMessage(const MessagePtr& message);
    void removeLastMessage();
    // The newest assistant message gets the text, and updatedAt moves; without one nothing changes.
    void updateLastAssistantMessageContent(const QString& text);
    MessagePtr lastMessage() const;
    // The title, or "New Chat" (localised) when it is absent or empty.
    QString displayTitle() const;
    // {"role": "user" | "assistant" | "system", "content": text or ""} per message.
    QVariantList openAIMessages() const;

    // The title a user message's content gives: 20 UTF-16 units and "…" when longer; a surrogate pair is never
    // split (19 units then).
    static QString titleFromContent(const QString& content);

    QString archiveClassName() const override { return QStringLiteral("Conversation"); }
    void encodeWithCoder(sys::KeyedArchiver& coder) const override;
    static ConversationPtr decode(sys::KeyedUnarchiver& coder);
    // Teaches an unarchiver the two record classes.
    static void registerArchiveClasses(sys::KeyedUnarchiver& unarchiver);

    // The keyed archive with this conversation as its root (the store's file and the export's bytes).
    QByteArray archivedData() const;
    // The conversation at the root of an archive; null (with the reason in `error`) for anything else.
    static ConversationPtr fromArchivedData(const QByteArray& data, sys::Error* error = nullptr);

private:
    Conversation() = default;

    QString m_conversationID;
    QString m_title;
    QList<MessagePtr> m_messages;
    QDateTime m_createdAt;
    QDateTime m_updatedAt;
};
