/*
 * Implements the conversation record: creation with a fresh ID and dates, edits that move
 * updatedAt, the automatic title taken from a user message, the OpenAI-style message list, and
 * keyed archiving. Encoding writes the ID, the title, the non-null messages as archived objects
 * and both dates. Decoding reads them back, keeping only list entries that are Message objects.
 * fromArchivedData registers both record classes before decoding the root, so the messages inside
 * the list can be rebuilt.
 */
#include "Models/Conversation.h"

#include "sys/Clock.h"
#include "sys/KeyedUnarchiver.h"
#include "sys/Text.h"

#include <QSet>

namespace {

QString newChatTitle()
{
    // Looked up on each call, so the title test and displayTitle compare against the text in the
    // current language.
    return sys::localized(QStringLiteral("New Chat"));
}

}

ConversationPtr Conversation::newConversation()
{
    ConversationPtr conversation(new Conversation);
    conversation->m_conversationID = sys::uuidString();
    conversation->m_title = newChatTitle();
    conversation->m_createdAt = sys::Clock::now();
    conversation->m_updatedAt = sys::Clock::now();
    return conversation;
}

ConversationPtr Conversation::copy() const
{
    // The copy constructor shares each MessagePtr; the loop replaces every non-null one with its
    // own copy, and null entries stay null.
    ConversationPtr conversation(new Conversation(*this));
    for (MessagePtr& message : conversation->m_messages) {
        if (message)
            message = message->copy();
    }
    return conversation;
}

QString Conversation::titleFromContent(const QString& content)
{
    const qsizetype limit = 20;
    if (content.size() <= limit)
        return content;
    qsizetype cut = limit;
    // Example: 19 letters followed by an emoji are 21 units; index 19 is the high surrogate, so
    // the cut moves to 19 units plus "…", keeping the pair whole.
    if (content.at(limit - 1).isHighSurrogate())
        --cut;
    return content.left(cut) + QStringLiteral("…");
}

void Conversation::appendMessage(const MessagePtr& message)
{
    if (!message)
        return;
    m_messages.append(message);
    m_updatedAt = sys::Clock::now();
    // Only user messages can rename; assistant and system messages are just appended.
    if (!message->isUser())
        return;
    // A title set earlier survives. An empty but non-null title is also kept here, even though
    // displayTitle shows it as "New Chat".
    if (!m_title.isNull() && m_title != newChatTitle())
        return;
    m_title = titleFromContent(message->content());
}

void Conversation::removeLastMessage()
{
    if (m_messages.isEmpty())
        return;
    m_messages.removeLast();
    m_updatedAt = sys::Clock::now();
}

void Conversation::updateLastAssistantMessageContent(const QString& text)
{
    // Walks from newest to oldest, skipping null entries, and stops at the first assistant
    // message.
    for (qsizetype i = m_messages.size() - 1; i >= 0; --i) {
        const MessagePtr& message = m_messages.at(i);
        if (message && message->isAssistant()) {
            message->setContent(text);
            m_updatedAt = sys::Clock::now();
            return;
        }
    }
}

MessagePtr Conversation::lastMessage() const
{
    return m_messages.isEmpty() ? nullptr : m_messages.last();
}

QString Conversation::displayTitle() const
{
    return m_title.isEmpty() ? newChatTitle() : m_title;
}

QVariantList Conversation::openAIMessages() const
{
    QVariantList result;
    for (const MessagePtr& message : m_messages) {
        if (!message)
            continue;
        // Any role other than User or Assistant is sent as "system".
        const QString role = message->role() == Message::User ? QStringLiteral("user")
            : message->role() == Message::Assistant           ? QStringLiteral("assistant")
                                                              : QStringLiteral("system");
        // Null content becomes "" so every entry carries a string.
        result.append(QVariantMap { { QStringLiteral("role"), role },
            { QStringLiteral("content"), message->content().isNull() ? QStringLiteral("") : message->content() } });
    }
    return result;
}

void Conversation::encodeWithCoder(sys::KeyedArchiver& coder) const
{
    coder.encodeString(m_conversationID, QStringLiteral("conversationID"));
    coder.encodeString(m_title, QStringLiteral("title"));
    QVariantList messages;
    messages.reserve(m_messages.size());
    for (const MessagePtr& message : m_messages) {
        // Null entries are left out of the archive, so a decoded conversation can hold fewer
        // entries than this one.
        if (message)
            messages.append(QVariant::fromValue(sys::ArchivedObjectPtr(message)));
    }
    coder.encodeObject(QVariant(messages), QStringLiteral("messages"));
    coder.encodeDate(m_createdAt, QStringLiteral("createdAt"));
    coder.encodeDate(m_updatedAt, QStringLiteral("updatedAt"));
}

ConversationPtr Conversation::decode(sys::KeyedUnarchiver& coder)
{
    ConversationPtr conversation(new Conversation);
    conversation->m_conversationID = coder.decodeString(QStringLiteral("conversationID"));
    conversation->m_title = coder.decodeString(QStringLiteral("title"));
    const QVariant messages = coder.decodeObject(QStringLiteral("messages"));
    // A missing or non-list "messages" value leaves the conversation with no messages rather than
    // failing.
    if (messages.typeId() == QMetaType::QVariantList) {
        QSet<const Message*> seen;
        for (const QVariant& item : messages.toList()) {
            // Entries that are not archived objects, or objects that are not Messages, are dropped
            // silently.
            if (item.userType() != qMetaTypeId<sys::ArchivedObjectPtr>())
                continue;
            // An archive may name one message twice; each entry becomes a message of its own.
            if (auto message = std::dynamic_pointer_cast<Message>(item.value<sys::ArchivedObjectPtr>())) {
                conversation->m_messages.append(seen.contains(message.get()) ? message->copy() : message);
                seen.insert(message.get());
            }
        }
    }
    conversation->m_createdAt = coder.decodeDate(QStringLiteral("createdAt"));
    conversation->m_updatedAt = coder.decodeDate(QStringLiteral("updatedAt"));
    return conversation;
}

void Conversation::registerArchiveClasses(sys::KeyedUnarchiver& unarchiver)
{
    unarchiver.registerClass(QStringLiteral("Conversation"), [](sys::KeyedUnarchiver& coder) { return decode(coder); });
    unarchiver.registerClass(QStringLiteral("Message"), [](sys::KeyedUnarchiver& coder) { return Message::decode(coder); });
}

QByteArray Conversation::archivedData() const
{
    return sys::KeyedArchiver::archivedData(*this);
}

ConversationPtr Conversation::fromArchivedData(const QByteArray& data, sys::Error* error)
{
    sys::KeyedUnarchiver unarchiver(data);
    registerArchiveClasses(unarchiver);
    ConversationPtr conversation = unarchiver.decodeRootObjectOfClass<Conversation>();
    // A root of another class or an empty archive can give null with no error set, so a reason is
    // added.
    if (!conversation && !unarchiver.hasError())
        unarchiver.failWithReason(QStringLiteral("the archive holds no conversation"));
    // Written on success too, with whatever the unarchiver holds.
    if (error)
        *error = unarchiver.error();
    return conversation;
}
