/*
 * Drives the settings screen's conversation export and import through the shared
 * ConversationStore, an in-memory pasteboard and the share sheet. storedConversation builds real
 * conversations in the store for export. AnyRecord, record and entryData build keyed archives of
 * any class name and values, and turn them into the Base64 "data" field of the version 1 JSON that
 * exportText wraps. importText pastes text and calls the screen's import, and takeAlertMessage
 * reads back the alert it raised. The fixture resets the store before each test, then flushes it
 * and clears the share-sheet handler afterwards.
 */
#include "SettingsScreenSupport.h"

#include "Controllers/ConversationExportFile.h"
#include "Services/Base64.h"
#include "Services/ConversationStore.h"
#include "sys/Clock.h"
#include "sys/KeyedArchiver.h"
#include "sys/Paths.h"
#include "ui/ActivityViewController.h"
#include "ui/Pasteboard.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTimeZone>
#include <gtest/gtest.h>

using settingstest::Screen;
using settingstest::takeAlertMessage;

namespace {

// Writes whatever values it is given under a class name of choice: archives that the application itself
// never writes, as a pasted text from elsewhere may carry them.
class AnyRecord final : public sys::ArchivedObject {
public:
    // Takes the class name and values by value and moves them into the members.
    AnyRecord(QString className, QVariantMap values)
        : m_className(std::move(className))
        , m_values(std::move(values))
    {
    }
    // The class name goes into the archive, and the import accepts only "Conversation" at the top.
    // A "Message" record with a conversationID is not imported.
    QString archiveClassName() const override { return m_className; }
    // Each value is written under its own key with no check of its kind. This lets a field carry a
    // number where text belongs.
    void encodeWithCoder(sys::KeyedArchiver& coder) const override
    {
        for (auto it = m_values.begin(); it != m_values.end(); ++it)
            coder.encodeObject(it.value(), it.key());
    }

private:
    QString m_className;
    QVariantMap m_values;
};

// The shared pointer in a QVariant lets one record nest inside another, as the messages lists
// below do.
QVariant record(const QString& className, const QVariantMap& values)
{
    return QVariant::fromValue(sys::ArchivedObjectPtr(std::make_shared<AnyRecord>(className, values)));
}

// Archive, then Base64: the form the import expects in an entry's "data".
QString entryData(const QVariant& root)
{
    return Base64::base64String(sys::KeyedArchiver::archivedData(root));
}

QString conversationData(const QString& id, const QVariantMap& more = {})
{
    // conversationID is inserted after copying more, so it replaces any id that more carries.
    QVariantMap values = more;
    values.insert(QStringLiteral("conversationID"), id);
    return entryData(record(QStringLiteral("Conversation"), values));
}

QString exportText(const QJsonArray& entries)
{
    return QString::fromUtf8(QJsonDocument(QJsonObject { { "version", 1 }, { "conversations", entries } }).toJson());
}

QJsonObject entry(const QString& data)
{
    // Every entry gets the same placeholder id and title. The imported ids checked later come from
    // the archive.
    return QJsonObject { { "id", "x" }, { "title", "x" }, { "data", data } };
}

// The conversation holds a user message and an assistant answer with thinking text, and is saved
// to the store at once.
ConversationPtr storedConversation(const QString& title, int minutesAgo)
{
    ConversationPtr conversation = Conversation::newConversation();
    conversation->setTitle(title);
    conversation->appendMessage(Message::messageWithRole(Message::User, title + QStringLiteral(" question")));
    MessagePtr answer = Message::messageWithRole(Message::Assistant, QStringLiteral("answer"));
    answer->setThinking(QStringLiteral("thinking"));
    conversation->appendMessage(answer);
    // updatedAt is a fixed noon UTC minus minutesAgo minutes, and createdAt is an hour before
    // that. For example, minutesAgo 10 gives 11:50 and 10:50. A larger minutesAgo makes an older
    // conversation.
    const QDateTime when = QDateTime(QDate(2026, 3, 1), QTime(12, 0), QTimeZone::utc()).addSecs(-60 * minutesAgo);
    conversation->setCreatedAt(when.addSecs(-3600));
    conversation->setUpdatedAt(when);
    ConversationStore::sharedStore().saveConversation(conversation);
    return conversation;
}

void importText(Screen& screen, const QString& text)
{
    // The in-memory pasteboard keeps the system clipboard out of the test. A null text goes in as
    // given.
    ui::Pasteboard::general().useMemoryForTesting(true);
    ui::Pasteboard::general().setString(text);
    screen->_importConversations();
}

class ExportImport : public ::testing::Test {
protected:
    void SetUp() override { ConversationStore::resetForTesting(); }
    void TearDown() override
    {
        ConversationStore::flushForTesting();
        ui::ActivityViewController::setHandlerForTesting({});
    }
};

TEST_F(ExportImport, ExportedFileRoundTripsThroughTheImport)
{
    const QStringList titles { "newest", "middle", "oldest" };
    QList<ConversationPtr> made;
    // i * 10 gives ages of 0, 10 and 20 minutes, so titles lists them newest first.
    for (int i = 0; i < titles.size(); ++i)
        made.append(storedConversation(titles[i], i * 10));
    ConversationStore::flushForTesting();

    Screen screen;
    // The handler answers each share sheet at once with no choice made, so nothing waits on a
    // person.
    ui::ActivityViewController::setHandlerForTesting([](const QList<QUrl>&, ui::ActivityViewController::Answer answer) { answer(std::nullopt); });
    // Taking the count before exporting lets the wait below notice only this export's share.
    const qsizetype sharedBefore = ui::ActivityViewController::sharedForTesting().size();
    screen->_exportConversations();
    // The export finishes asynchronously, so this polls until a new shared item list appears or
    // WaitSeconds pass.
    ASSERT_TRUE(test::waitUntil([&] { return ui::ActivityViewController::sharedForTesting().size() > sharedBefore; }, settingstest::WaitSeconds));
    const QList<QUrl> items = ui::ActivityViewController::sharedForTesting().last();
    ASSERT_EQ(items.size(), 1);
    const QString path = items.first().toLocalFile();
    EXPECT_EQ(QFileInfo(path).absolutePath(), QFileInfo(sys::Paths::documents()).absoluteFilePath());
    // The file sits in the documents folder under a name made of a fixed prefix and a number of
    // seconds.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^Brisvale_export_\\d+\\.json$")).match(QFileInfo(path).fileName()).hasMatch());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray json = file.readAll();
    const QJsonObject top = QJsonDocument::fromJson(json).object();
    EXPECT_EQ(top.value("version").toInt(), 1);
    const QJsonArray entries = top.value("conversations").toArray();
    ASSERT_EQ(entries.size(), 3);
    for (int i = 0; i < 3; ++i) {
        // Entries follow the store's newest-first order by updatedAt, with the ids of the stored
        // conversations.
        EXPECT_EQ(entries[i].toObject().value("title").toString(), titles[i]) << "newest first";
        EXPECT_EQ(entries[i].toObject().value("id").toString(), made[i]->conversationID());
        // Each archive is written as one unbroken Base64 line.
        EXPECT_FALSE(entries[i].toObject().value("data").toString().contains(u'\n'));
    }
    screen.settle();
    // Every presented share sheet is dismissed, so the import below starts with nothing presented
    // over the navigation controller.
    while (ui::ActivityViewController* sheet = dynamic_cast<ui::ActivityViewController*>(screen.get()->navigationController()->presentedViewController())) {
        sheet->dismissViewController(false);
        screen.settle();
    }

    // On an installation that holds none of them, and a second time over them: three each time, once each.
    for (const ConversationPtr& conversation : made)
        ConversationStore::sharedStore().deleteConversationWithID(conversation->conversationID());
    ConversationStore::flushForTesting();
    ASSERT_EQ(ConversationStore::sharedStore().numberOfConversations(), 0);
    // The second round imports over the three already stored. The alert and the store still show
    // exactly three, so matching ids replace rather than add.
    for (int round = 0; round < 2; ++round) {
        importText(screen, QString::fromUtf8(json));
        EXPECT_EQ(takeAlertMessage(), QStringLiteral("成功导入 3 个对话")) << round;
        ConversationStore::sharedStore().reloadForTesting();
        const QList<ConversationPtr> stored = ConversationStore::sharedStore().conversations();
        ASSERT_EQ(stored.size(), 3);
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(stored[i]->title(), titles[i]);
            EXPECT_EQ(stored[i]->conversationID(), made[i]->conversationID());
            // Timestamps, thinking text and message ids all survive the archive unchanged.
            EXPECT_EQ(stored[i]->updatedAt(), made[i]->updatedAt());
            EXPECT_EQ(stored[i]->createdAt(), made[i]->createdAt());
            ASSERT_EQ(stored[i]->messages().size(), 2);
            EXPECT_EQ(stored[i]->messages()[1]->thinking(), QStringLiteral("thinking"));
            EXPECT_EQ(stored[i]->messages()[1]->messageID(), made[i]->messages()[1]->messageID());
        }
    }
}

TEST_F(ExportImport, ExportWithNothingOrAFailedWriteOpensNoShareSheet)
{
    Screen screen;
    const qsizetype sharedBefore = ui::ActivityViewController::sharedForTesting().size();
    // With an empty store the export raises an alert and shares nothing.
    screen->_exportConversations();
    EXPECT_EQ(takeAlertMessage(), QStringLiteral("没有对话可导出"));

    storedConversation(QStringLiteral("one"), 0);
    // A folder where the file must go: the write fails, and the export says so.
    const QDateTime moment(QDate(2026, 5, 1), QTime(8, 0), QTimeZone::utc());
    // A manual clock makes the export's file name known in advance.
    sys::Clock::setManualForTesting(moment);
    // A directory with a child in it stands at the file's path, so writing the export file fails.
    ASSERT_TRUE(QDir(sys::Paths::documents()).mkpath(ConversationExportFile::fileNameForDate(moment) + QStringLiteral("/blocker")));
    screen->_exportConversations();
    const QString message = takeAlertMessage();
    // The clock is restored before any check, so a failed expectation cannot leave it manual.
    sys::Clock::restoreForTesting();
    EXPECT_TRUE(message.startsWith(QStringLiteral("导出失败"))) << message.toStdString();
    // A failed write opens no share sheet.
    EXPECT_EQ(ui::ActivityViewController::sharedForTesting().size(), sharedBefore);
}

TEST_F(ExportImport, FileNameCountsWholeSecondsSinceTheReferenceDate)
{
    const QDateTime reference(QDate(2001, 1, 1), QTime(0, 0), QTimeZone::utc());
    // 1000.6 seconds after the reference gives 1001, and 1000.4 gives 1000: the seconds are
    // rounded to the nearest whole number, not cut off.
    EXPECT_EQ(ConversationExportFile::fileNameForDate(reference.addMSecs(1000600)), QStringLiteral("Brisvale_export_1001.json"));
    EXPECT_EQ(ConversationExportFile::fileNameForDate(reference.addMSecs(1000400)), QStringLiteral("Brisvale_export_1000.json"));
}

TEST_F(ExportImport, PastedTextThatCarriesNoConversationsIsTold)
{
    struct Case {
        QString text;
        QString message;
    };
    const QString empty = QStringLiteral("剪贴板为空。请先复制导出的 JSON。");
    const QString notJSON = QStringLiteral("剪贴板内容不是有效的 JSON。");
    const QString none = QStringLiteral("JSON 中没有对话数据。");
    // A null text gets the empty message. Text that does not parse to a JSON object (plain words,
    // a string, a number, an array, truncated JSON) gets notJSON. An object with no conversations
    // array, an empty one, or an object in its place gets none. An array holding only unusable
    // items still reports success with a count of 0.
    const Case cases[] = {
        { QString(), empty },
        { QStringLiteral("hello"), notJSON },
        { QStringLiteral("\"a string\""), notJSON },
        { QStringLiteral("42"), notJSON },
        { QStringLiteral("[{\"data\":\"x\"}]"), notJSON },
        { QStringLiteral("{\"conversations\": [1,"), notJSON },
        { QStringLiteral("{}"), none },
        { QStringLiteral("{\"conversations\": []}"), none },
        { QStringLiteral("{\"conversations\": {\"data\": \"x\"}}"), none },
        { QStringLiteral("{\"conversations\": [1, \"x\", {}]}"), QStringLiteral("成功导入 0 个对话") },
    };
    // One screen serves every case, because each importText replaces the pasted text.
    Screen screen;
    for (const Case& c : cases) {
        importText(screen, c.text);
        EXPECT_EQ(takeAlertMessage(), c.message) << c.text.toStdString();
    }
    EXPECT_EQ(ConversationStore::sharedStore().numberOfConversations(), 0);
}

TEST_F(ExportImport, HostileEntriesAreSkippedOrCleanedAndTheCountIsTrue)
{
    // Every field has the wrong kind. images mixes a valid string with a number and a list.
    const QVariant strangeMessage = record(QStringLiteral("Message"), {
        { "role", QStringLiteral("1") },
        { "content", 5 },
        { "images", QVariantList { QStringLiteral("data:image/png;base64,AAAA"), 3, QVariantList {} } },
        { "createdAt", QStringLiteral("yesterday") },
        { "currentVariantIndex", QStringLiteral("2") },
        { "messageID", QStringLiteral("") },
        { "thinking", QVariantList { 1 } },
    });
    // 2 to the 40th does not fit an int, so role and currentVariantIndex fall back to 0 and -1.
    const QVariant hugeMessage = record(QStringLiteral("Message"), {
        { "role", qint64(1) << 40 },
        { "content", QStringLiteral("ok") },
        { "currentVariantIndex", qint64(1) << 40 },
    });
    QString lineBroken = conversationData(QStringLiteral("broken-lines"));
    // CRLF pairs are spread through the Base64 text. The entry is still imported, so the reader
    // skips those breaks.
    for (qsizetype at = 60; at < lineBroken.size(); at += 61)
        lineBroken.insert(at, QStringLiteral("\r\n"));

    // Four entries are kept: wrong-kinds, messages-not-a-list, broken-lines and the 200-character
    // id. The identity rows show ids being refused for separators, dot names, control characters,
    // being empty, being non-text, or being too long. 200 characters pass, while 251 ASCII
    // characters or 252 UTF-8 bytes fail, so the limit is counted in bytes.
    QJsonArray entries {
        // Kept, with everything of the wrong kind read as absent.
        entry(conversationData(QStringLiteral("wrong-kinds"), {
            { "title", 42 },
            { "createdAt", QStringLiteral("today") },
            { "updatedAt", 3.5 },
            { "messages", QVariantList { 7, QStringLiteral("text"), strangeMessage, hugeMessage, record(QStringLiteral("Conversation"), {}) } },
        })),
        entry(conversationData(QStringLiteral("messages-not-a-list"), { { "messages", QStringLiteral("none") } })),
        entry(lineBroken),
        entry(conversationData(QString(200, u'a'))),
        // Refused identities.
        entry(conversationData(QStringLiteral("/"))),
        entry(conversationData(QStringLiteral("."))),
        entry(conversationData(QStringLiteral(".."))),
        entry(conversationData(QStringLiteral("../escape"))),
        entry(conversationData(QStringLiteral("line\nbreak"))),
        entry(conversationData(QStringLiteral("tab\there"))),
        entry(conversationData(QStringLiteral("del\x7f"))),
        entry(conversationData(QString(251, u'b'))),
        entry(conversationData(QString(84, QChar(0x4e2d)))), // 252 bytes in UTF-8
        entry(conversationData(QString())),
        entry(entryData(record(QStringLiteral("Conversation"), { { "conversationID", 12 } }))),
        // Not conversations at all.
        entry(entryData(record(QStringLiteral("Message"), { { "conversationID", QStringLiteral("a-message") } }))),
        entry(entryData(QVariant(QStringLiteral("just a string")))),
        entry(QStringLiteral("!!!!")),
        entry(Base64::base64String(QByteArray("bplist00 not really an archive"))),
        QJsonObject { { "data", 123 } },
        QJsonObject { { "id", "no-data" } },
        QJsonValue(5),
        // Accepted by the reader but not written: a folder stands where its archive must go.
        entry(conversationData(QStringLiteral("blocked"))),
    };
    Screen screen;
    // A directory stands where the "blocked" archive must be written, so that conversation passes
    // the reader but fails to save.
    ASSERT_TRUE(QDir(ConversationStore::sharedStore().conversationsDirectory()).mkpath(QStringLiteral("blocked.conv/inside")));
    importText(screen, exportText(entries));
    // The count includes only the four saved conversations, not the fifth that the reader
    // accepted.
    EXPECT_EQ(takeAlertMessage(), QStringLiteral("成功导入 4 个对话"));

    ConversationStore::sharedStore().reloadForTesting();
    QStringList ids;
    for (const ConversationPtr& conversation : ConversationStore::sharedStore().conversations())
        ids.append(conversation->conversationID());
    ids.sort();
    // Sorted ids put the 200 'a's first.
    EXPECT_EQ(ids, (QStringList { QString(200, u'a'), "broken-lines", "messages-not-a-list", "wrong-kinds" }));
    const QStringList files = QDir(ConversationStore::sharedStore().conversationsDirectory()).entryList(QDir::Files);
    // QDir::Files leaves out the blocking directory, so exactly one archive per kept conversation
    // is found.
    EXPECT_EQ(files.size(), 4) << files.join(u',').toStdString();

    ConversationPtr cleaned = ConversationStore::sharedStore().conversationWithID(QStringLiteral("wrong-kinds"));
    ASSERT_TRUE(cleaned);
    // A numeric title reads as a null title, and a text or fractional date as an invalid one.
    EXPECT_TRUE(cleaned->title().isNull());
    EXPECT_FALSE(cleaned->createdAt().isValid());
    // Of the five items, only the two Message records survive; the number, the string and the
    // Conversation record are dropped.
    ASSERT_EQ(cleaned->messages().size(), 2) << "only messages are kept";
    const MessagePtr strange = cleaned->messages()[0];
    // The role given as text is not parsed, so it reads as 0. Likewise, the index given as text
    // reads as -1, and only string images are kept.
    EXPECT_EQ(strange->role(), 0);
    EXPECT_TRUE(strange->content().isNull());
    EXPECT_EQ(strange->images(), QStringList { QStringLiteral("data:image/png;base64,AAAA") });
    EXPECT_FALSE(strange->createdAt().isValid());
    EXPECT_EQ(strange->currentVariantIndex(), -1);
    EXPECT_TRUE(strange->thinking().isNull());
    const MessagePtr huge = cleaned->messages()[1];
    EXPECT_EQ(huge->role(), 0);
    EXPECT_EQ(huge->currentVariantIndex(), -1);
    // Each empty or missing messageID is replaced by a fresh id, different for each message.
    EXPECT_FALSE(strange->messageID().isEmpty());
    EXPECT_FALSE(huge->messageID().isEmpty());
    EXPECT_NE(strange->messageID(), huge->messageID());
    // A messages value that is not a list gives an empty conversation rather than refusing it.
    EXPECT_TRUE(ConversationStore::sharedStore().conversationWithID(QStringLiteral("messages-not-a-list"))->messages().isEmpty());
}

}
