/*
 * Turns the live conversations into one pretty-printed JSON array and writes it into the Documents
 * folder. jsonData builds one object per conversation, holding its messages and each message's
 * variants, and passes every string through validText and every date through dateDescription.
 * writeToDocuments counts the non-null conversations, names the file from local time, and writes
 * through QSaveFile, so a partial write never replaces the target. It reports success only after
 * the file is found on disk. Failures are returned as text in Result.
 */
#include "Controllers/ReadableConversationExport.h"

#include "sys/Paths.h"
#include "sys/Text.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QTimeZone>

namespace {

// Absent values are "", and a lone surrogate becomes U+FFFD so the file stays valid UTF-8.
QString validText(const QString& text)
{
    QString out;
    out.reserve(text.size());
    // Walks the UTF-16 code units. A high surrogate followed by a low one is copied as a pair, and
    // any other surrogate is replaced; for example, a lone high surrogate before "b" gives U+FFFD
    // then "b".
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            out.append(c);
            // Advances past the low surrogate so it is not seen again as a lone one.
            out.append(text.at(++i));
        } else if (c.isSurrogate()) {
            out.append(QChar(QChar::ReplacementCharacter));
        } else {
            out.append(c);
        }
    }
    return out;
}

QJsonObject messageObject(const Message& message)
{
    QJsonArray variants;
    // Each variant keeps only its content and thinking. currentVariantIndex is written next to the
    // array, as the message holds it.
    for (const MessageVariant& variant : message.variants())
        variants.append(QJsonObject { { "content", validText(variant.content) }, { "thinking", validText(variant.thinking) } });
    return QJsonObject {
        { "role", message.role() },
        { "content", validText(message.content()) },
        { "thinking", validText(message.thinking()) },
        { "createdAt", ReadableConversationExport::dateDescription(message.createdAt()) },
        { "messageID", validText(message.messageID()) },
        { "variants", variants },
        { "currentVariantIndex", message.currentVariantIndex() },
    };
}

}

QString ReadableConversationExport::dateDescription(const QDateTime& date)
{
    // An invalid or null date becomes "" rather than a formatted value.
    if (!date.isValid())
        return QString("");
    // The date is always converted to UTC, so the suffix is fixed at " +0000".
    return date.toUTC().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) + QStringLiteral(" +0000");
}

QString ReadableConversationExport::fileNameForDate(const QDateTime& localNow)
{
    return QStringLiteral("Velmora-export-%1.json").arg(sys::DateFormatter(QStringLiteral("yyyy-MM-dd-HHmmss")).string(localNow));
}

QByteArray ReadableConversationExport::jsonData(const QList<ConversationPtr>& conversations)
{
    QJsonArray list;
    for (const ConversationPtr& conversation : conversations) {
        // Null entries are skipped here and also left out of the count in writeToDocuments, so the
        // file and the count agree.
        if (!conversation)
            continue;
        QJsonArray messages;
        for (const MessagePtr& message : conversation->messages()) {
            if (message)
                messages.append(messageObject(*message));
        }
        list.append(QJsonObject {
            { "id", validText(conversation->conversationID()) },
            { "title", validText(conversation->title()) },
            { "createdAt", dateDescription(conversation->createdAt()) },
            { "updatedAt", dateDescription(conversation->updatedAt()) },
            { "messages", messages },
        });
    }
    // QJsonDocument writes UTF-8.
    return QJsonDocument(list).toJson(QJsonDocument::Indented);
}

ReadableConversationExport::Result ReadableConversationExport::writeToDocuments(const QList<ConversationPtr>& conversations,
    const QDateTime& now)
{
    Result result;
    for (const ConversationPtr& conversation : conversations)
        result.conversationCount += conversation ? 1 : 0;
    const QByteArray data = jsonData(conversations);
    result.fileName = fileNameForDate(now.toLocalTime());
    const QString documents = sys::Paths::documents();
    if (documents.isEmpty()) {
        result.error = QStringLiteral("no Documents folder");
        return result;
    }
    result.path = documents + u'/' + result.fileName;
    QSaveFile file(result.path);
    // Any failed step (open, short write or commit) cancels the save, so the target path keeps
    // whatever was there before.
    if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size() || !file.commit()) {
        result.error = file.errorString();
        file.cancelWriting();
        return result;
    }
    // Success is only what can be found afterwards.
    if (!QFileInfo(result.path).isFile()) {
        result.error = QStringLiteral("the file is missing after writing");
        return result;
    }
    result.written = true;
    return result;
}
