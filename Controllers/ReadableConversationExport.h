#pragma once

#include "Models/Conversation.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

// The readable export of every conversation: pretty-printed UTF-8 JSON, one object per conversation with its
// messages and their earlier answers, written to Documents/"Velmora-export-<yyyy-MM-dd-HHmmss>.json".
// Nothing reads it back. Main thread only (it reads the live conversations).
class ReadableConversationExport final {
public:
    struct Result {
        bool written { false };
        int conversationCount { 0 };
        QString fileName;
        QString path;
        QString error; // why it failed; empty when written
    };

    static QByteArray jsonData(const QList<ConversationPtr>& conversations);
    // The platform's description of a point in time, in UTC: "2024-05-01 13:45:10 +0000"; "" for none.
    static QString dateDescription(const QDateTime& date);
    static QString fileNameForDate(const QDateTime& localNow);
    // Writes the file atomically into the Documents folder; written only when the file is there afterwards.
    static Result writeToDocuments(const QList<ConversationPtr>& conversations, const QDateTime& now);
};
