/*
 * Builds fixtures for tests of conversation storage: the archive of a record that claims to be a
 * conversation but has no ID, and a byte-level snapshot of a folder, so a test can compare a
 * folder before and after.
 */
#include "support/ConversationFixtures.h"

#include "Models/Message.h"
#include "sys/KeyedArchiver.h"

#include <QDir>
#include <QFile>

namespace test {

namespace {

// Encodes what a Conversation encodes, but for its ID.
class RecordWithoutID final : public sys::ArchivedObject {
public:
    QString title;
    QList<MessagePtr> messages;
    QDateTime updatedAt;

    // Claiming this class name makes the archive read back as a conversation record.
    QString archiveClassName() const override { return QStringLiteral("Conversation"); }
    void encodeWithCoder(sys::KeyedArchiver& coder) const override
    {
        coder.encodeString(title, QStringLiteral("title"));
        QVariantList list;
        for (const MessagePtr& message : messages)
            list.append(QVariant::fromValue(sys::ArchivedObjectPtr(message)));
        coder.encodeObject(QVariant(list), QStringLiteral("messages"));
        // Both date keys take updatedAt, so the damaged record's creation and update times agree.
        coder.encodeDate(updatedAt, QStringLiteral("createdAt"));
        coder.encodeDate(updatedAt, QStringLiteral("updatedAt"));
    }
};

}

QByteArray archiveWithoutConversationID(const QString& title, const QStringList& messages, const QDateTime& updatedAt)
{
    RecordWithoutID record;
    record.title = title;
    for (const QString& text : messages)
        record.messages.append(Message::messageWithRole(Message::User, text));
    record.updatedAt = updatedAt;
    return sys::KeyedArchiver::archivedData(record);
}

QMap<QString, QByteArray> folderContents(const QString& folder)
{
    QMap<QString, QByteArray> contents;
    const QDir dir(folder);
    // Hidden and system files are listed too, so any stray write shows; subfolders are not listed.
    for (const QString& name : dir.entryList(QDir::Files | QDir::Hidden | QDir::System)) {
        QFile file(dir.filePath(name));
        // A file that cannot be opened keeps a placeholder value rather than being dropped, so its
        // presence still counts in a comparison.
        contents.insert(name, file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>"));
    }
    return contents;
}

}
