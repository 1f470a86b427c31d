/*
 * Serialises conversations into a versioned JSON export, names the export file from a timestamp,
 * and parses pasted export text back into conversations. jsonData and read are the two directions
 * of the format: jsonData writes id, title and Base64 archive data for each conversation, and read
 * takes back only the archive data, rebuilding each conversation through
 * Conversation::fromArchivedData. fileNameForDate is independent of both and only builds the name.
 */
#include "Controllers/ConversationExportFile.h"

#include "Services/Base64.h"
#include "sys/Paths.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <cmath>

QByteArray ConversationExportFile::jsonData(const QList<ConversationPtr>& conversations)
{
    // Null pointers and conversations whose archive comes back empty add no entry, so the array
    // can be shorter than the input list or empty.
    QJsonArray entries;
    for (const ConversationPtr& conversation : conversations) {
        if (!conversation)
            continue;
        const QByteArray archive = conversation->archivedData();
        if (archive.isEmpty())
            continue;
        QJsonObject entry;
        // A null ID or title is written as an explicit empty string.
        entry.insert(QStringLiteral("id"), conversation->conversationID().isNull() ? QStringLiteral("") : conversation->conversationID());
        entry.insert(QStringLiteral("title"), conversation->title().isNull() ? QStringLiteral("") : conversation->title());
        entry.insert(QStringLiteral("data"), Base64::base64String(archive));
        entries.append(entry);
    }
    QJsonObject top;
    top.insert(QStringLiteral("version"), 1);
    top.insert(QStringLiteral("conversations"), entries);
    return QJsonDocument(top).toJson(QJsonDocument::Indented);
}

QString ConversationExportFile::fileNameForDate(const QDateTime& date)
{
    constexpr qint64 ReferenceDateMSecs = 978307200000LL; // 2001-01-01T00:00:00Z
    // Seconds relative to the reference instant; a date 90.6 s after it gives "91", and a date
    // before it gives a negative number such as "-5".
    const double seconds = double(date.toMSecsSinceEpoch() - ReferenceDateMSecs) / 1000.0;
    return QStringLiteral("Brisvale_export_%1.json").arg(QString::asprintf("%.0f", seconds));
}

ConversationExportFile::Contents ConversationExportFile::read(const QString& text)
{
    Contents contents;
    // Empty text keeps the default status Empty with no conversations.
    if (text.isEmpty())
        return contents;
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        contents.status = Status::NotJSON;
        return contents;
    }
    const QJsonValue list = document.object().value(QStringLiteral("conversations"));
    if (!list.isArray() || list.toArray().isEmpty()) {
        contents.status = Status::NoConversations;
        return contents;
    }
    // Read is set even if every entry is skipped below, so a Read result can hold zero
    // conversations.
    contents.status = Status::Read;
    const QJsonArray entries = list.toArray();
    for (const QJsonValue& entry : entries) {
        if (!entry.isObject())
            continue;
        const QJsonValue data = entry.toObject().value(QStringLiteral("data"));
        if (!data.isString())
            continue;
        const QByteArray archive = Base64::dataFromBase64String(data.toString());
        if (archive.isEmpty())
            continue;
        ConversationPtr conversation = Conversation::fromArchivedData(archive);
        // The ID must pass isPlainFileName, otherwise the conversation is dropped.
        if (!conversation || !sys::Paths::isPlainFileName(conversation->conversationID()))
            continue;
        contents.conversations.append(conversation);
    }
    return contents;
}
