#pragma once

#include "sys/KeyedArchiver.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <memory>

namespace sys {
class KeyedUnarchiver;
}

class Message;
using MessagePtr = std::shared_ptr<Message>;

// The text of an assistant message whose answer has not started yet.
inline constexpr const char* PendingReplyPlaceholder = "…";
// The start of the text of an answer that failed.
inline constexpr const char* ErrorReplyPrefix = "⚠️";

// One earlier answer of an assistant message ("content" and "thinking" of the archive's variant record).
struct MessageVariant {
    QString content;
    QString thinking;

    QVariantMap toMap() const;
    friend bool operator==(const MessageVariant&, const MessageVariant&) = default;
};

// One turn of a conversation. A reference type: the store, the screens and the cells hold the very same
// object. Live messages are edited on the main thread only; another thread works on a copy().
// A null QString is an absent value, "" a present empty one.
class Message final : public sys::ArchivedObject {
public:
    enum Role : int { User = 0, Assistant = 1, System = 2 };

    // A new message: createdAt now, a new upper-case UUID, no variants, currentVariantIndex -1.
    static MessagePtr messageWithRole(int role, const QString& content);
    // Every field copied; the copy shares nothing mutable with this message.
    MessagePtr copy() const;

    int role() const { return m_role; }
    void setRole(int role) { m_role = role; }
    const QString& content() const { return m_content; }
    void setContent(const QString& content) { m_content = content; }
    const QString& contentHTML() const { return m_contentHTML; }
    void setContentHTML(const QString& html) { m_contentHTML = html; }
    const QString& thinking() const { return m_thinking; }
    void setThinking(const QString& thinking) { m_thinking = thinking; }
    // Attached photos as image data URLs; empty stands for none.
    const QStringList& images() const { return m_images; }
    void setImages(const QStringList& images) { m_images = images; }
    const QDateTime& createdAt() const { return m_createdAt; }
    void setCreatedAt(const QDateTime& date) { m_createdAt = date; }
    const QString& messageID() const { return m_messageID; }
    void setMessageID(const QString& id) { m_messageID = id; }
    // File name inside Documents/genimg of a generated image; null when none.
    const QString& generatedImagePath() const { return m_generatedImagePath; }
    void setGeneratedImagePath(const QString& path) { m_generatedImagePath = path; }
    // Earlier answers, oldest first.
    const QList<MessageVariant>& variants() const { return m_variants; }
    void setVariants(const QList<MessageVariant>& variants) { m_variants = variants; }
    // -1 shows the live answer, 0 … count-1 the variant at that index.
    int currentVariantIndex() const { return m_currentVariantIndex; }
    void setCurrentVariantIndex(int index) { m_currentVariantIndex = index; }

    bool isUser() const { return m_role == User; }
    bool isAssistant() const { return m_role == Assistant; }
    bool isImageGenResult() const { return !m_generatedImagePath.isEmpty(); }

    // Documents/genimg/<last path component of the stored value>; null when the value is empty, its last
    // component is not a plain file name ("", ".", "..") or there is no Documents folder.
    static QString absolutePathForGeneratedImage(const QString& storedValue);
    // The given variants followed by {content, thinking}, absent values written as "". Changes no message.
    static QList<MessageVariant> pushCurrentLiveSnapshotIntoVariants(
        const QList<MessageVariant>& variants, const QString& content, const QString& thinking);
    // The shown answer: the current variant's text when the index is inside the list, else the live text
    // ("" when absent); a null QString for a null message.
    static QString displayedContentForMessage(const MessagePtr& message);
    static QString displayedThinkingForMessage(const MessagePtr& message);

    QString archiveClassName() const override { return QStringLiteral("Message"); }
    void encodeWithCoder(sys::KeyedArchiver& coder) const override;
    // Reads a message with the archive's defaults for missing keys.
    static MessagePtr decode(sys::KeyedUnarchiver& coder);

    // Only Message makes the token: the constructor is public for std::make_shared alone.
    class CreationToken {
        friend class Message;
        CreationToken() = default;
    };
    explicit Message(CreationToken) { }

private:
    Message() = default;

    int m_role { User };
    QString m_content;
    QString m_contentHTML;
    QString m_thinking;
    QStringList m_images;
    QDateTime m_createdAt;
    QString m_messageID;
    QString m_generatedImagePath;
    QList<MessageVariant> m_variants;
    int m_currentVariantIndex { -1 };
};
