#pragma once

#include "Models/Conversation.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

// The file that moves whole conversations between installations: a UTF-8 JSON object
// {"version": 1, "conversations": [{"id", "title", "data"}]} where "data" is the Base64 text of the
// conversation's keyed archive. Only "conversations" and each entry's "data" are read back.
class ConversationExportFile final {
public:
    // The pretty-printed JSON of the conversations, in the given order; a conversation that yields no archive
    // is left out. Null when serialisation gives nothing.
    static QByteArray jsonData(const QList<ConversationPtr>& conversations);
    // "Brisvale_export_<seconds>.json": seconds since 1 January 2001 UTC, rounded to the nearest whole second.
    static QString fileNameForDate(const QDateTime& date);

    enum class Status { Empty, NotJSON, NoConversations, Read };
    struct Contents {
        Status status { Status::Empty };
        // The conversations that decoded and carry an ID usable as a file name, in array order.
        QList<ConversationPtr> conversations;
    };
    // Pasted text is outside input: anything that is not an object entry with string "data" holding Base64
    // of a conversation archive with a plain-file-name ID is skipped.
    static Contents read(const QString& text);
};
