#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QMap>
#include <QString>
#include <QStringList>

namespace test {

// The archive of a damaged conversation record: a "Conversation" whose archive has no "conversationID" key at
// all, with the title, one user message per text, and both dates set to `updatedAt`.
QByteArray archiveWithoutConversationID(const QString& title, const QStringList& messages, const QDateTime& updatedAt);

// Every file of the folder by name, with its bytes: two snapshots are equal when nothing was written or removed.
QMap<QString, QByteArray> folderContents(const QString& folder);

}
