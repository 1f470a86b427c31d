/*
 * Tests the shared ConversationStore: ordering by update time, replacement by ID, saves that
 * capture the state at the call, loading the conversations folder, the IDs it refuses, failed
 * writes, the archive layout as seen by Python's plistlib, and which folder it follows. SetUp pins
 * the clock to a manual time, so each advanceForTesting step gives an exact updatedAt order.
 * TearDown drains queued background writes before restoring the clock, so one test's pending saves
 * finish before the next test begins. Tests write files straight into the folder and call
 * reloadForTesting to make the store read it as it does at launch.
 */
#include "Services/ConversationStore.h"

#include "Services/Logger.h"
#include "support/ConversationFixtures.h"
#include "support/TestUtil.h"
#include "sys/Clock.h"
#include "sys/KeyedArchiver.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimeZone>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

class ConversationStoreTest : public testing::Test {
protected:
    void SetUp() override
    {
        // Every createdAt and updatedAt comes from this fixed moment plus the steps a test adds.
        sys::Clock::setManualForTesting(QDateTime(QDate(2025, 6, 1), QTime(12, 0), QTimeZone::utc()));
        m_dir = store().conversationsDirectory();
    }
    void TearDown() override
    {
        // Saves are written in the background, so they are waited for before the clock goes back
        // to normal.
        store().waitForPendingWritesForTesting();
        sys::Clock::restoreForTesting();
    }

    static ConversationStore& store() { return ConversationStore::sharedStore(); }
    // Archives live directly in the folder as "<id>.conv"; the tests read and plant files under
    // that name.
    QString fileFor(const QString& id) const { return m_dir + QLatin1Char('/') + id + QStringLiteral(".conv"); }
    static ConversationPtr readFile(const QString& path)
    {
        QFile file(path);
        // Gives null when the file can't be opened.
        return file.open(QIODevice::ReadOnly) ? Conversation::fromArchivedData(file.readAll()) : nullptr;
    }
    static void writeFile(const QString& path, const QByteArray& bytes)
    {
        QFile file(path);
        // An ASSERT in a void helper returns only from the helper; the calling test carries on.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    static ConversationPtr conversationWithTitle(const QString& title)
    {
        auto c = Conversation::newConversation();
        c->setTitle(title);
        return c;
    }
    QStringList titles()
    {
        QStringList result;
        // Titles in the store's current order, newest first.
        for (const ConversationPtr& c : store().conversations())
            result << c->title();
        return result;
    }

    QString m_dir;
};

TEST_F(ConversationStoreTest, SavesNewestFirstAndReplacesByID)
{
    // The folder sits at Documents/Conversations under the test home.
    EXPECT_EQ(m_dir, test::home() + QStringLiteral("/Documents/Conversations"));
    EXPECT_TRUE(store().conversations().isEmpty());

    // createNewConversation lists "New Chat" without a save. "second" is stamped one step later,
    // so it sorts first.
    auto first = store().createNewConversation();
    sys::Clock::advanceForTesting(1);
    auto second = conversationWithTitle(QStringLiteral("second"));
    store().saveConversation(second);
    EXPECT_EQ(titles(), QStringList({ QStringLiteral("second"), QStringLiteral("New Chat") }));

    // A change that moves updatedAt brings it to the front with its next save.
    sys::Clock::advanceForTesting(1);
    // The first user message makes the title "hello", as the next check expects, and moves
    // updatedAt. Saving the same object twice must not add a second entry.
    first->appendMessage(Message::messageWithRole(Message::User, QStringLiteral("hello")));
    store().saveConversation(first);
    store().saveConversation(first);
    EXPECT_EQ(titles(), QStringList({ QStringLiteral("hello"), QStringLiteral("second") }));
    EXPECT_EQ(store().conversations().first(), first);

    // A different object with a known ID replaces the entry.
    auto imported = first->copy();
    imported->setTitle(QStringLiteral("imported"));
    store().saveConversation(imported);
    EXPECT_EQ(store().numberOfConversations(), 2);
    EXPECT_EQ(store().conversationWithID(first->conversationID()), imported);

    // The snapshot list does not follow later changes.
    const QList<ConversationPtr> snapshot = store().conversations();
    store().saveConversation(conversationWithTitle(QStringLiteral("third")));
    EXPECT_EQ(snapshot.size(), 2);

    // A null save must add neither an entry nor a file: the folder then holds exactly the
    // imported, second and third archives.
    store().saveConversation(nullptr);
    store().waitForPendingWritesForTesting();
    EXPECT_EQ(readFile(fileFor(first->conversationID()))->title(), QStringLiteral("imported"));
    EXPECT_EQ(QDir(m_dir).entryList(QDir::Files).size(), 3);
}

TEST_F(ConversationStoreTest, SaveWritesTheStateAtTheCall)
{
    auto conversation = Conversation::newConversation();
    auto answer = Message::messageWithRole(Message::Assistant, QStringLiteral("saved text"));
    conversation->appendMessage(answer);
    store().saveConversation(conversation);
    // Both edits come after the save, yet the file must hold only the single "saved text" message.
    answer->setContent(QStringLiteral("edited after the save"));
    conversation->messages().append(Message::messageWithRole(Message::User, QStringLiteral("unsaved")));
    store().waitForPendingWritesForTesting();

    auto onDisk = readFile(fileFor(conversation->conversationID()));
    ASSERT_TRUE(onDisk);
    ASSERT_EQ(onDisk->messages().size(), 1);
    EXPECT_EQ(onDisk->messages().first()->content(), QStringLiteral("saved text"));
}

TEST_F(ConversationStoreTest, LoadsEveryReadableArchiveAtStart)
{
    auto older = conversationWithTitle(QStringLiteral("older"));
    // "newer" is stamped 60 steps after "older", so it sorts ahead once both are loaded.
    sys::Clock::advanceForTesting(60);
    auto newer = conversationWithTitle(QStringLiteral("newer"));
    newer->appendMessage(Message::messageWithRole(Message::Assistant, QStringLiteral("answer")));
    store().saveConversation(older);
    store().saveConversation(newer);
    store().waitForPendingWritesForTesting();

    sys::Clock::advanceForTesting(60);
    // Stamped another 60 steps later, this one is the newest. Its file name ends in "conv" with no
    // dot, and the expected list still loads it first.
    auto undotted = conversationWithTitle(QStringLiteral("no dot"));
    writeFile(m_dir + QStringLiteral("/") + undotted->conversationID() + QStringLiteral("conv"), undotted->archivedData());
    // None of the planted files from here on may appear: a truncated archive, an archive of a
    // plain string, a .txt name, an ID with a path in it, and aaa.conv, which holds newer's ID
    // under another title.
    writeFile(m_dir + QStringLiteral("/damaged.conv"), newer->archivedData().left(100));
    writeFile(m_dir + QStringLiteral("/foreign.conv"), sys::KeyedArchiver::archivedData(QVariant(QStringLiteral("x"))));
    writeFile(m_dir + QStringLiteral("/notes.txt"), conversationWithTitle(QStringLiteral("other extension"))->archivedData());
    auto escaping = conversationWithTitle(QStringLiteral("escaping"));
    escaping->setConversationID(QStringLiteral("../Preferences"));
    writeFile(m_dir + QStringLiteral("/escaping.conv"), escaping->archivedData());
    auto copyUnderOtherName = newer->copy();
    copyUnderOtherName->setTitle(QStringLiteral("stale copy"));
    writeFile(m_dir + QStringLiteral("/aaa.conv"), copyUnderOtherName->archivedData());

    store().reloadForTesting();
    EXPECT_EQ(titles(), QStringList({ QStringLiteral("no dot"), QStringLiteral("newer"), QStringLiteral("older") }));
    // Index 1 is "newer" in the expected order; its single message must survive the reload.
    ConversationPtr loaded = store().conversations().at(1);
    ASSERT_EQ(loaded->messages().size(), 1);
    EXPECT_EQ(loaded->messages().first()->content(), QStringLiteral("answer"));
}

// A damaged record that holds no ID still loads, so its text can be read and exported; but no file is ever
// written, read or removed under an empty ID.
TEST_F(ConversationStoreTest, RecordsWithoutAnIDLoadButNothingIsStoredOrDeletedUnderAnEmptyID)
{
    auto valid = conversationWithTitle(QStringLiteral("valid"));
    writeFile(fileFor(valid->conversationID()), valid->archivedData());
    // A handmade archive with no conversationID key at all, dated one minute before now.
    const QByteArray withoutKey = test::archiveWithoutConversationID(QStringLiteral("lost record"),
        { QStringLiteral("recover me") }, sys::Clock::now().addSecs(-60));
    ASSERT_FALSE(withoutKey.contains("conversationID"));
    writeFile(m_dir + QStringLiteral("/lost.conv"), withoutKey);
    auto emptyID = conversationWithTitle(QStringLiteral("empty ID"));
    emptyID->setConversationID(QStringLiteral(""));
    writeFile(m_dir + QStringLiteral("/empty.conv"), emptyID->archivedData());

    store().reloadForTesting();
    QStringList loaded = titles();
    loaded.sort();
    EXPECT_EQ(loaded, QStringList({ QStringLiteral("empty ID"), QStringLiteral("lost record"), QStringLiteral("valid") }));
    ConversationPtr lost;
    // Picks the entry titled "lost record".
    for (const ConversationPtr& c : store().conversations())
        lost = c->title() == QStringLiteral("lost record") ? c : lost;
    ASSERT_TRUE(lost);
    EXPECT_TRUE(lost->conversationID().isEmpty());
    ASSERT_EQ(lost->messages().size(), 1);
    EXPECT_EQ(lost->messages().first()->content(), QStringLiteral("recover me"));

    // Holds every file's bytes. After the lookups, deletes and saves under an empty ID, the folder
    // must match byte for byte, and all three records must stay in memory.
    const QMap<QString, QByteArray> before = test::folderContents(m_dir);
    EXPECT_FALSE(store().conversationWithID(QString()));
    EXPECT_FALSE(store().conversationWithID(QStringLiteral("")));
    store().deleteConversationWithID(QString());
    store().deleteConversationWithID(QStringLiteral(""));
    lost->appendMessage(Message::messageWithRole(Message::User, QStringLiteral("more")));
    // saveConversation reports false for a record with no usable ID.
    EXPECT_FALSE(store().saveConversation(lost));
    EXPECT_FALSE(store().saveConversation(emptyID));
    store().waitForPendingWritesForTesting();
    EXPECT_EQ(test::folderContents(m_dir), before);
    EXPECT_EQ(store().numberOfConversations(), 3);
}

TEST_F(ConversationStoreTest, ConversationWithIDReadsTheDiskOnlyWhenNeeded)
{
    auto kept = conversationWithTitle(QStringLiteral("in memory"));
    store().saveConversation(kept);
    store().waitForPendingWritesForTesting();
    // With the file gone, the lookup must still return the same object, which shows memory is
    // searched first.
    QFile::remove(fileFor(kept->conversationID()));
    EXPECT_EQ(store().conversationWithID(kept->conversationID()), kept);

    auto onDiskOnly = conversationWithTitle(QStringLiteral("on disk"));
    writeFile(fileFor(onDiskOnly->conversationID()), onDiskOnly->archivedData());
    // An ID known only on disk is read and added to the store, so the count becomes 2. The next
    // lookup returns that same pointer.
    auto read = store().conversationWithID(onDiskOnly->conversationID());
    ASSERT_TRUE(read);
    EXPECT_EQ(read->title(), QStringLiteral("on disk"));
    EXPECT_EQ(store().numberOfConversations(), 2);
    EXPECT_EQ(store().conversationWithID(onDiskOnly->conversationID()), read);

    // A file that holds another conversation's ID is not the asked-for conversation.
    auto mislabelled = conversationWithTitle(QStringLiteral("mislabelled"));
    // The file's name and the ID inside it disagree, so the lookup returns nothing and adds
    // nothing; the count stays 2.
    writeFile(fileFor(QStringLiteral("OTHER-ID")), mislabelled->archivedData());
    EXPECT_FALSE(store().conversationWithID(QStringLiteral("OTHER-ID")));
    EXPECT_FALSE(store().conversationWithID(QStringLiteral("MISSING")));
    EXPECT_FALSE(store().conversationWithID(QString()));
    EXPECT_EQ(store().numberOfConversations(), 2);
}

TEST_F(ConversationStoreTest, DeletedConversationNeverComesBack)
{
    auto conversation = Conversation::newConversation();
    // Every archive gets 200 messages of 2000 characters, and the delete follows five queued
    // saves. No file may remain after waiting, and nothing may come back on reload.
    for (int i = 0; i < 200; ++i)
        conversation->appendMessage(Message::messageWithRole(Message::User, QString(2000, QChar('x'))));
    const QString id = conversation->conversationID();
    // Several saves still queued when the delete comes.
    for (int i = 0; i < 5; ++i)
        store().saveConversation(conversation);
    store().deleteConversationWithID(id);
    EXPECT_TRUE(store().conversations().isEmpty());
    EXPECT_FALSE(store().conversationWithID(id));

    store().waitForPendingWritesForTesting();
    EXPECT_FALSE(QFile::exists(fileFor(id)));
    store().reloadForTesting();
    EXPECT_TRUE(store().conversations().isEmpty());

    // Deleting an empty ID or one never saved must simply do nothing.
    store().deleteConversationWithID(QString());
    store().deleteConversationWithID(QStringLiteral("never saved"));
}

TEST_F(ConversationStoreTest, IDsThatAreNotPlainFileNamesNeverReachThePath)
{
    // This file sits one level above the folder, where "../victim" would lead. It must survive.
    const QString outside = test::home() + QStringLiteral("/Documents/victim.conv");
    writeFile(outside, "keep me");
    // Refused: null, empty, ".", "..", anything with a slash, an embedded NUL, and 201 characters.
    // Each one is saved, looked up and deleted; nothing may appear in the folder, hidden files
    // included, and every refusal is logged.
    const QString refused[] = {
        QString(), QStringLiteral(""), QStringLiteral("."), QStringLiteral(".."), QStringLiteral("../victim"),
        QStringLiteral("a/b"), QStringLiteral("nul") + QChar(0) + QStringLiteral("x"), QString(201, QChar('a')),
    };
    for (const QString& id : refused) {
        auto conversation = Conversation::newConversation();
        conversation->setConversationID(id);
        store().saveConversation(conversation);
        EXPECT_FALSE(store().conversationWithID(id)) << id.toStdString();
        store().deleteConversationWithID(id);
    }
    store().waitForPendingWritesForTesting();
    EXPECT_TRUE(store().conversations().isEmpty());
    EXPECT_TRUE(QDir(m_dir).entryList(QDir::Files | QDir::Hidden).isEmpty());
    EXPECT_TRUE(QFile::exists(outside));
    // The logger also writes in the background, so its queue is drained before the log is read.
    Logger::sharedLogger().waitForPendingWritesForTesting();
    EXPECT_TRUE(Logger::sharedLogger().readAllLog().contains(QStringLiteral("[E] ConversationStore refused")));

    // An ID of 200 bytes is still a plain name.
    auto longest = Conversation::newConversation();
    longest->setConversationID(QString(200, QChar('a')));
    store().saveConversation(longest);
    store().waitForPendingWritesForTesting();
    EXPECT_TRUE(QFile::exists(fileFor(longest->conversationID())));
}

TEST_F(ConversationStoreTest, FailedWriteIsLoggedAndLeavesNoDamagedArchive)
{
    auto conversation = conversationWithTitle(QStringLiteral("first state"));
    store().saveConversation(conversation);
    store().waitForPendingWritesForTesting();
    const QByteArray before = [&] {
        QFile f(fileFor(conversation->conversationID()));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();

    // A folder where the archive should go makes the final rename fail.
    auto blocked = conversationWithTitle(QStringLiteral("blocked"));
    // A directory at blocked's archive path makes its save fail, and the failure is logged with
    // "[E] ConversationStore save failed: ".
    ASSERT_TRUE(QDir().mkpath(fileFor(blocked->conversationID())));
    store().saveConversation(blocked);
    // A save of another conversation queued after the failed one must still land as "second
    // state".
    conversation->setTitle(QStringLiteral("second state"));
    store().saveConversation(conversation);
    store().waitForPendingWritesForTesting();
    Logger::sharedLogger().waitForPendingWritesForTesting();
    EXPECT_TRUE(Logger::sharedLogger().readAllLog().contains(QStringLiteral("[E] ConversationStore save failed: ")));
    EXPECT_NE(readFile(fileFor(conversation->conversationID())), nullptr);
    EXPECT_EQ(readFile(fileFor(conversation->conversationID()))->title(), QStringLiteral("second state"));
    EXPECT_FALSE(before.isEmpty());
    // Nothing but finished archives (and the blocking folder) is left behind.
    for (const QString& name : QDir(m_dir).entryList(QDir::Files | QDir::Hidden))
        EXPECT_TRUE(name.endsWith(QLatin1String(".conv"))) << name.toStdString();
}

TEST_F(ConversationStoreTest, PythonPlistlibReadsAStoredConversation)
{
    const QString python = QStandardPaths::findExecutable(QStringLiteral("python3"));
    if (python.isEmpty())
        GTEST_SKIP() << "python3 is not installed; the outside-reader check is skipped";
    auto conversation = Conversation::newConversation();
    conversation->appendMessage(Message::messageWithRole(Message::User, QStringLiteral("你好")));
    auto answer = Message::messageWithRole(Message::Assistant, QStringLiteral("hi"));
    answer->setGeneratedImagePath(QStringLiteral("g.png"));
    conversation->appendMessage(answer);
    store().saveConversation(conversation);
    store().waitForPendingWritesForTesting();

    // Loads the archive with plistlib and follows the UID references from $top's root through
    // $objects. It prints as JSON the archiver, the root class and keys, the ID, the title, each
    // message's class and keys, the currentVariantIndex values, and updatedAt's class.
    const char* script = R"PY(
import json, plistlib, sys
a = plistlib.load(open(sys.argv[1], 'rb'))
o = a['$objects']
root = o[a['$top']['root'].data]
name = lambda obj: o[obj['$class'].data]['$classname']
msgs = [o[u.data] for u in o[root['messages'].data]['NS.objects']]
print(json.dumps({
  'archiver': a['$archiver'], 'rootClass': name(root),
  'rootKeys': sorted(k for k in root if k != '$class'),
  'id': o[root['conversationID'].data], 'title': o[root['title'].data],
  'messageClasses': [name(m) for m in msgs],
  'messageKeys': [sorted(k for k in m if k != '$class') for m in msgs],
  'indexes': [m['currentVariantIndex'] for m in msgs],
  'updatedAtClass': name(o[root['updatedAt'].data]),
}))
)PY";
    QProcess process;
    // -c runs the script text; the archive path arrives as sys.argv[1].
    process.start(python, { QStringLiteral("-c"), QString::fromUtf8(script), fileFor(conversation->conversationID()) });
    ASSERT_TRUE(process.waitForFinished(20000));
    ASSERT_EQ(process.exitCode(), 0) << process.readAllStandardError().constData();
    const QJsonObject seen = QJsonDocument::fromJson(process.readAllStandardOutput()).object();
    EXPECT_EQ(seen["archiver"].toString(), QStringLiteral("NSKeyedArchiver"));
    EXPECT_EQ(seen["rootClass"].toString(), QStringLiteral("Conversation"));
    EXPECT_EQ(seen["rootKeys"].toVariant().toStringList(),
        QStringList({ "conversationID", "createdAt", "messages", "title", "updatedAt" }));
    EXPECT_EQ(seen["id"].toString(), conversation->conversationID());
    // The title comes from the first user message.
    EXPECT_EQ(seen["title"].toString(), QStringLiteral("你好"));
    EXPECT_EQ(seen["messageClasses"].toVariant().toStringList(), QStringList({ "Message", "Message" }));
    const QStringList common { "content", "contentHTML", "createdAt", "currentVariantIndex", "images", "messageID", "role",
        "thinking", "variants" };
    QStringList withImage = common;
    // Sorted keys put "generatedImagePath" after "currentVariantIndex" and before "images", at
    // index 4. A message without an image path has no such key.
    withImage.insert(4, QStringLiteral("generatedImagePath"));
    const QJsonArray keys = seen["messageKeys"].toArray();
    EXPECT_EQ(keys[0].toVariant().toStringList(), common);
    EXPECT_EQ(keys[1].toVariant().toStringList(), withImage);
    // Both messages store -1 as currentVariantIndex.
    EXPECT_EQ(seen["indexes"].toVariant().toList(), QVariantList({ -1, -1 }));
    EXPECT_EQ(seen["updatedAtClass"].toString(), QStringLiteral("NSDate"));
}

}

TEST_F(ConversationStoreTest, TextHoldingNulComesBackInFullAfterARestart)
{
    // 12 characters, the NUL, then 17 more make 30 UTF-16 units; passing the length keeps
    // everything past the NUL.
    const QString text = QString::fromUtf16(u"shown before\0and after the NUL", 30);
    auto conversation = Conversation::newConversation();
    auto answer = Message::messageWithRole(Message::Assistant, text);
    answer->setThinking(text);
    conversation->appendMessage(answer);
    conversation->setTitle(text);
    store().saveConversation(conversation);
    store().reloadForTesting();
    ASSERT_EQ(store().numberOfConversations(), 1);
    ConversationPtr loaded = store().conversations().first();
    // Title, content and thinking must all come back with the text after the NUL.
    EXPECT_EQ(loaded->title(), text);
    ASSERT_EQ(loaded->messages().size(), 1);
    EXPECT_EQ(loaded->messages().first()->content(), text);
    EXPECT_EQ(loaded->messages().first()->thinking(), text);
}

// Bytes this process has read through read() and its kind (/proc/self/io "rchar").
static qint64 bytesReadSoFar()
{
    QFile io(QStringLiteral("/proc/self/io"));
    if (!io.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : io.readAll().split('\n')) {
        if (line.startsWith("rchar:"))
            return line.mid(6).trimmed().toLongLong();
    }
    return -1;
}

// Named like an archive but no regular file (a pipe, a device, links to them) or far too big: skipped without
// being read, so the launch neither hangs nor pays for it.
TEST_F(ConversationStoreTest, OnlyRegularFilesOfAPlausibleSizeAreRead)
{
    auto kept = conversationWithTitle(QStringLiteral("kept"));
    store().saveConversation(kept);
    store().waitForPendingWritesForTesting();

    // A FIFO named like an archive: opening it for reading blocks until a writer appears.
    const QByteArray fifo = QFile::encodeName(m_dir + QStringLiteral("/pipe.conv"));
    ASSERT_EQ(0, ::mkfifo(fifo.constData(), 0600));
    ASSERT_TRUE(QFile::link(QString::fromLocal8Bit(fifo), m_dir + QStringLiteral("/link-to-pipe.conv")));
    // /dev/zero never reaches an end, so reading it through this link would not stop.
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/zero"), m_dir + QStringLiteral("/device.conv")));
    QFile big(m_dir + QStringLiteral("/big.conv"));
    ASSERT_TRUE(big.open(QIODevice::WriteOnly));
    ASSERT_TRUE(big.resize(600LL * 1024 * 1024)); // sparse: no disk space, but 600 MB to read
    big.close();

    const qint64 before = bytesReadSoFar();
    store().reloadForTesting();
    // The read count must stay under 64 MB, far below the 600 MB file, so big.conv is never read
    // in. The check is skipped when /proc/self/io can't be read.
    const qint64 read = bytesReadSoFar() - before;
    EXPECT_EQ(titles(), QStringList { QStringLiteral("kept") });
    if (before >= 0) {
        EXPECT_LT(read, 64LL * 1024 * 1024);
    }
    // Lookups by the names of the planted files must not read them either.
    EXPECT_FALSE(store().conversationWithID(QStringLiteral("pipe")));
    EXPECT_FALSE(store().conversationWithID(QStringLiteral("device")));
}

// The store keeps the folder it loaded; only the explicit reset moves it to a new home.
TEST_F(ConversationStoreTest, FollowsANewHomeOnlyWhenReset)
{
    auto conversation = conversationWithTitle(QStringLiteral("first home"));
    store().saveConversation(conversation);
    store().waitForPendingWritesForTesting();
    // Saves the current home so it can be put back.
    const QByteArray first = qgetenv("VELMORA_HOME");
    QTemporaryDir other;
    // Changing the variable alone must not move the store: it keeps listing and using the folder
    // it loaded.
    qputenv("VELMORA_HOME", other.path().toUtf8());
    EXPECT_EQ(titles(), QStringList { QStringLiteral("first home") });
    EXPECT_EQ(store().conversationsDirectory(), m_dir);
    // The reset drops the shared store, so the next sharedStore() starts from the new home, which
    // is empty.
    ConversationStore::resetForTesting();
    EXPECT_TRUE(store().conversations().isEmpty());
    EXPECT_EQ(store().conversationsDirectory(), other.path() + QStringLiteral("/Documents/Conversations"));
    // Putting back the first home and resetting again reloads "first home" from the folder it was
    // saved to.
    qputenv("VELMORA_HOME", first);
    ConversationStore::resetForTesting();
    EXPECT_EQ(titles(), QStringList { QStringLiteral("first home") });
}
