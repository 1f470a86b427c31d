/*
 * Tests for the Message and Conversation records while the clock is pinned. They cover the
 * defaults of new records, how a conversation's title comes from its first user message, and which
 * edits move updatedAt. They also cover how an answer's variants choose the displayed content and
 * thinking, and how stored generated-image paths resolve. The remaining tests check keyed-archive
 * round trips, reading archives that lack newer keys, and deep copies archived on another thread
 * while the source keeps changing. Every test runs under the fixture's fixed clock, so timestamps
 * can be compared for exact equality.
 */
#include "Models/Conversation.h"
#include "Models/Message.h"

#include "support/TestUtil.h"
#include "sys/Clock.h"
#include "sys/KeyedArchiver.h"
#include "sys/KeyedUnarchiver.h"
#include "sys/Text.h"

#include <QTimeZone>
#include <gtest/gtest.h>
#include <thread>

namespace {

// Pins sys::Clock to one fixed UTC instant before each test and restores it afterwards. As a
// result, sys::Clock::now() only moves when a test calls advanceForTesting.
class RecordsTest : public testing::Test {
protected:
    void SetUp() override { sys::Clock::setManualForTesting(QDateTime(QDate(2025, 1, 2), QTime(3, 4, 5, 6), QTimeZone::utc())); }
    void TearDown() override { sys::Clock::restoreForTesting(); }
};

// Shortcut for a user-role message. The title cases pass both null and empty strings through it
// and rely on the two staying distinct.
MessagePtr userMessage(const QString& content)
{
    return Message::messageWithRole(Message::User, content);
}

// What an older writer left: messages without "variants" and "currentVariantIndex".
class OlderMessage final : public sys::ArchivedObject {
public:
    // The class name "Message" makes the unarchiver build a real Message from this object, even
    // though it writes only three keys.
    QString archiveClassName() const override { return QStringLiteral("Message"); }
    void encodeWithCoder(sys::KeyedArchiver& coder) const override
    {
        // Role 1 is read back as an assistant, which OlderArchiveReadsWithDefaults checks.
        coder.encodeInteger(1, QStringLiteral("role"));
        coder.encodeString(QStringLiteral("old answer"), QStringLiteral("content"));
        coder.encodeString(QStringLiteral("MID"), QStringLiteral("messageID"));
    }
};
// Encodes only an ID and a one-element message list, with no title, createdAt or updatedAt.
// Decoding therefore has to fall back to a null title and an invalid date.
class OlderConversation final : public sys::ArchivedObject {
public:
    QString archiveClassName() const override { return QStringLiteral("Conversation"); }
    void encodeWithCoder(sys::KeyedArchiver& coder) const override
    {
        coder.encodeString(QStringLiteral("OLD-ID"), QStringLiteral("conversationID"));
        // The list holds an ArchivedObjectPtr, so the archiver writes the nested OlderMessage as
        // an object of its own under "messages".
        coder.encodeObject(QVariant(QVariantList { QVariant::fromValue(sys::ArchivedObjectPtr(std::make_shared<OlderMessage>())) }),
            QStringLiteral("messages"));
    }
};

}

TEST_F(RecordsTest, NewRecordsStartAsDocumented)
{
    auto message = Message::messageWithRole(Message::Assistant, QStringLiteral("hi"));
    EXPECT_EQ(message->createdAt(), sys::Clock::now());
    // The ID is expected to be 36 characters long and entirely upper case.
    EXPECT_EQ(message->messageID().size(), 36);
    EXPECT_EQ(message->messageID(), message->messageID().toUpper());
    // An index of -1 means no variant is selected, so the live content is the one shown.
    EXPECT_EQ(message->currentVariantIndex(), -1);
    EXPECT_TRUE(message->variants().isEmpty());
    EXPECT_TRUE(message->thinking().isNull());
    EXPECT_TRUE(message->generatedImagePath().isNull());
    EXPECT_TRUE(message->isAssistant());
    EXPECT_FALSE(message->isUser());
    // A System message is not an assistant; {} passes a null content string.
    EXPECT_FALSE(Message::messageWithRole(Message::System, {})->isAssistant());

    auto conversation = Conversation::newConversation();
    EXPECT_EQ(conversation->title(), QStringLiteral("New Chat"));
    EXPECT_EQ(conversation->createdAt(), sys::Clock::now());
    EXPECT_EQ(conversation->updatedAt(), sys::Clock::now());
    EXPECT_TRUE(conversation->messages().isEmpty());
    EXPECT_FALSE(conversation->lastMessage());
    // Every call to newConversation is expected to produce a distinct ID.
    EXPECT_NE(conversation->conversationID(), Conversation::newConversation()->conversationID());
}

TEST_F(RecordsTest, TitleRule)
{
    const QString twenty = QStringLiteral("abcdefghijklmnopqrst");
    const QString pairAtTwenty = QStringLiteral("abcdefghijklmnopqrs😀xyz"); // units 19 and 20 are one character
    // Each case feeds its messages in order into a fresh conversation. With 21 units, the first 20
    // are kept and "…" is added. In pairAtTwenty, cutting at 20 would split the emoji, so only 19
    // units are kept before "…". Likewise, 25 CJK units give 20 plus "…". Empty content fixes the
    // title at "" for good. Null content and assistant messages leave the title open for the next
    // user message, and so does a title equal to "New Chat".
    const struct {
        const char* what;
        QList<MessagePtr> messages;
        QString title;
    } cases[] = {
        { "20 units stay whole", { userMessage(twenty) }, twenty },
        { "21 units are cut", { userMessage(twenty + QStringLiteral("u")) }, twenty + QStringLiteral("…") },
        { "a surrogate pair is not split", { userMessage(pairAtTwenty) }, QStringLiteral("abcdefghijklmnopqrs…") },
        { "CJK counts units", { userMessage(QString(25, QChar(0x4F60))) }, QString(20, QChar(0x4F60)) + QStringLiteral("…") },
        { "empty content names it \"\" for good", { userMessage(QStringLiteral("")), userMessage(QStringLiteral("later")) }, QStringLiteral("") },
        { "absent content leaves it absent, the next names it", { userMessage(QString()), userMessage(QStringLiteral("next")) },
            QStringLiteral("next") },
        { "assistant first changes nothing",
            { Message::messageWithRole(Message::Assistant, QStringLiteral("hello")), userMessage(QStringLiteral("question")) },
            QStringLiteral("question") },
        { "the first title stays", { userMessage(QStringLiteral("one")), userMessage(QStringLiteral("two")) }, QStringLiteral("one") },
        { "a user message titled \"New Chat\" keeps naming", { userMessage(QStringLiteral("New Chat")), userMessage(QStringLiteral("x")) },
            QStringLiteral("x") },
    };
    for (const auto& c : cases) {
        auto conversation = Conversation::newConversation();
        for (const MessagePtr& m : c.messages)
            conversation->appendMessage(m);
        EXPECT_EQ(conversation->title(), c.title) << c.what;
        // QString's == treats null and empty as equal, so null-ness is compared separately.
        EXPECT_EQ(conversation->title().isNull(), c.title.isNull()) << c.what;
        EXPECT_EQ(conversation->messages().size(), c.messages.size()) << c.what;
    }

    auto conversation = Conversation::newConversation();
    // A null-content user message leaves the title null. displayTitle falls back to "New Chat"
    // both here and for an empty title set directly.
    conversation->appendMessage(userMessage(QString()));
    EXPECT_TRUE(conversation->title().isNull());
    EXPECT_EQ(conversation->displayTitle(), QStringLiteral("New Chat"));
    conversation->setTitle(QStringLiteral(""));
    EXPECT_EQ(conversation->displayTitle(), QStringLiteral("New Chat"));

    // With a localization table installed, the default title is the translated string. It still
    // counts as unnamed, so the first user message replaces it.
    sys::setLocalizationTableForTesting({ { QStringLiteral("New Chat"), QStringLiteral("新对话") } });
    auto translated = Conversation::newConversation();
    EXPECT_EQ(translated->title(), QStringLiteral("新对话"));
    translated->appendMessage(userMessage(QStringLiteral("你好")));
    EXPECT_EQ(translated->title(), QStringLiteral("你好"));
    // Clears the table so later code sees the untranslated default again.
    sys::setLocalizationTableForTesting({});
}

TEST_F(RecordsTest, EditingOperationsMoveUpdatedAtOnlyWhenTheyChangeSomething)
{
    auto conversation = Conversation::newConversation();
    auto assistant = Message::messageWithRole(Message::Assistant, QStringLiteral("…"));
    conversation->appendMessage(assistant);
    // The null message is dropped, so only two messages are counted.
    conversation->appendMessage(nullptr);
    conversation->appendMessage(userMessage(QStringLiteral("follow-up")));
    EXPECT_EQ(conversation->messages().size(), 2);

    // Advancing the clock before an edit makes any change to updatedAt show up as a different
    // timestamp.
    sys::Clock::advanceForTesting(10);
    // The last entry is a user message, yet the earlier assistant message still receives the new
    // content.
    conversation->updateLastAssistantMessageContent(QStringLiteral("answer"));
    EXPECT_EQ(assistant->content(), QStringLiteral("answer"));
    EXPECT_EQ(conversation->updatedAt(), sys::Clock::now());

    auto empty = Conversation::newConversation();
    const QDateTime before = empty->updatedAt();
    sys::Clock::advanceForTesting(10);
    empty->appendMessage(userMessage(QStringLiteral("q")));
    sys::Clock::advanceForTesting(10);
    const QDateTime afterAppend = empty->updatedAt();
    // With no assistant message in the list, this update changes nothing, so updatedAt stays at
    // afterAppend.
    empty->updateLastAssistantMessageContent(QStringLiteral("nobody"));
    EXPECT_EQ(empty->updatedAt(), afterAppend);
    // Removing the only message moves updatedAt. The second removal, on an empty list, leaves
    // updatedAt behind the advanced clock.
    empty->removeLastMessage();
    EXPECT_EQ(empty->updatedAt(), sys::Clock::now());
    sys::Clock::advanceForTesting(10);
    empty->removeLastMessage();
    EXPECT_NE(empty->updatedAt(), sys::Clock::now());
    // appendMessage also moved updatedAt.
    EXPECT_NE(before, afterAppend);

    auto system = Message::messageWithRole(Message::System, QStringLiteral("sys"));
    // These edits go straight into the list returned by messages(), bypassing appendMessage, and
    // openAIMessages sees all four entries.
    conversation->messages().prepend(system);
    conversation->messages().append(Message::messageWithRole(Message::Assistant, QString()));
    // Each message becomes a role/content map in list order. The assistant's null content comes
    // out as "".
    const QVariantList openAI = conversation->openAIMessages();
    ASSERT_EQ(openAI.size(), 4);
    EXPECT_EQ(openAI[0].toMap(), (QVariantMap { { "role", "system" }, { "content", "sys" } }));
    EXPECT_EQ(openAI[1].toMap(), (QVariantMap { { "role", "assistant" }, { "content", "answer" } }));
    EXPECT_EQ(openAI[2].toMap(), (QVariantMap { { "role", "user" }, { "content", "follow-up" } }));
    EXPECT_EQ(openAI[3].toMap(), (QVariantMap { { "role", "assistant" }, { "content", "" } }));
}

TEST_F(RecordsTest, VariantsAndDisplayedAnswer)
{
    // Appends the live content and thinking as a new variant and returns the list. A null thinking
    // is stored as an empty, non-null string, and a null content likewise becomes "".
    auto pushed = Message::pushCurrentLiveSnapshotIntoVariants({}, QStringLiteral("first"), QString());
    ASSERT_EQ(pushed.size(), 1);
    EXPECT_EQ(pushed[0], (MessageVariant { QStringLiteral("first"), QStringLiteral("") }));
    EXPECT_FALSE(pushed[0].thinking.isNull());
    pushed = Message::pushCurrentLiveSnapshotIntoVariants(pushed, QString(), QStringLiteral("why"));
    EXPECT_EQ(pushed[1], (MessageVariant { QStringLiteral(""), QStringLiteral("why") }));

    auto message = Message::messageWithRole(Message::Assistant, QStringLiteral("live"));
    message->setThinking(QStringLiteral("live thinking"));
    message->setVariants(pushed);
    // Index -1 shows the live content. Indices 0 and 1 pick the matching variant. Out-of-range
    // indices, such as 2 with two variants or -5, fall back to the live content and thinking.
    const struct {
        int index;
        const char* content;
        const char* thinking;
    } cases[] = {
        { -1, "live", "live thinking" }, { 0, "first", "" }, { 1, "", "why" }, { 2, "live", "live thinking" },
        { -5, "live", "live thinking" },
    };
    for (const auto& c : cases) {
        message->setCurrentVariantIndex(c.index);
        EXPECT_EQ(Message::displayedContentForMessage(message), QString::fromUtf8(c.content)) << c.index;
        EXPECT_EQ(Message::displayedThinkingForMessage(message), QString::fromUtf8(c.thinking)) << c.index;
    }
    message->setCurrentVariantIndex(-1);
    // Null live content is displayed as an empty, non-null string, while a null message yields a
    // null string.
    message->setContent(QString());
    EXPECT_EQ(Message::displayedContentForMessage(message), QStringLiteral(""));
    EXPECT_FALSE(Message::displayedContentForMessage(message).isNull());
    EXPECT_TRUE(Message::displayedContentForMessage(nullptr).isNull());
}

TEST_F(RecordsTest, GeneratedImagePathUsesOnlyAPlainLastComponent)
{
    // Resolved images are expected under the test home's Documents/genimg directory.
    const QString genimg = test::home() + QStringLiteral("/Documents/genimg/");
    // Only the last component of the stored path is kept, after any trailing slash is dropped.
    // This way an absolute path from an older location maps to the same file name. Null, empty,
    // "/", "." and a final ".." all resolve to a null path.
    const struct {
        QString stored;
        QString expected;
    } cases[] = {
        { QStringLiteral("a.png"), genimg + QStringLiteral("a.png") },
        { QStringLiteral("/var/mobile/old/Documents/genimg/b.png"), genimg + QStringLiteral("b.png") },
        { QStringLiteral("dir/c.png/"), genimg + QStringLiteral("c.png") },
        { QString(), QString() },
        { QStringLiteral(""), QString() },
        { QStringLiteral("/"), QString() },
        { QStringLiteral("genimg/.."), QString() },
        { QStringLiteral("."), QString() },
    };
    for (const auto& c : cases)
        EXPECT_EQ(Message::absolutePathForGeneratedImage(c.stored), c.expected) << c.stored.toStdString();

    // isImageGenResult is false for the null and the empty path here, and true for "x.png".
    auto message = Message::messageWithRole(Message::Assistant, QString());
    EXPECT_FALSE(message->isImageGenResult());
    message->setGeneratedImagePath(QStringLiteral(""));
    EXPECT_FALSE(message->isImageGenResult());
    message->setGeneratedImagePath(QStringLiteral("x.png"));
    EXPECT_TRUE(message->isImageGenResult());
}

TEST_F(RecordsTest, ArchiveRoundTripKeepsEveryField)
{
    auto conversation = Conversation::newConversation();
    auto user = userMessage(QStringLiteral("看这张图 😀"));
    user->setImages({ QStringLiteral("data:image/png;base64,AAAA"), QStringLiteral("data:image/jpeg;base64,BBBB") });
    conversation->appendMessage(user);
    auto answer = Message::messageWithRole(Message::Assistant, QStringLiteral("live"));
    answer->setThinking(QStringLiteral("hmm"));
    answer->setContentHTML(QStringLiteral("<p>live</p>"));
    answer->setVariants({ { QStringLiteral("v0"), QStringLiteral("t0") }, { QStringLiteral("v1"), QStringLiteral("") } });
    // Selecting variant 0 makes the decoded answer display "v0" instead of "live".
    answer->setCurrentVariantIndex(0);
    conversation->appendMessage(answer);
    auto image = Message::messageWithRole(Message::Assistant, QString());
    image->setGeneratedImagePath(QStringLiteral("gen.png"));
    conversation->appendMessage(image);

    sys::Error error;
    // On failure, fromArchivedData fills error, and the assertion prints its "reason" entry.
    auto decoded = Conversation::fromArchivedData(conversation->archivedData(), &error);
    ASSERT_TRUE(decoded) << error.userInfo.value("reason").toString().toStdString();
    EXPECT_EQ(decoded->conversationID(), conversation->conversationID());
    EXPECT_EQ(decoded->title(), QStringLiteral("看这张图 😀"));
    EXPECT_EQ(decoded->createdAt(), conversation->createdAt());
    EXPECT_EQ(decoded->updatedAt(), conversation->updatedAt());
    ASSERT_EQ(decoded->messages().size(), 3);
    // Besides equality, null-ness is checked for content, thinking and generatedImagePath, since
    // == cannot tell null from empty.
    for (qsizetype i = 0; i < 3; ++i) {
        const MessagePtr& a = conversation->messages()[i];
        const MessagePtr& b = decoded->messages()[i];
        EXPECT_EQ(b->role(), a->role());
        EXPECT_EQ(b->content(), a->content());
        EXPECT_EQ(b->content().isNull(), a->content().isNull());
        EXPECT_EQ(b->contentHTML(), a->contentHTML());
        EXPECT_EQ(b->thinking(), a->thinking());
        EXPECT_EQ(b->thinking().isNull(), a->thinking().isNull());
        EXPECT_EQ(b->images(), a->images());
        EXPECT_EQ(b->createdAt(), a->createdAt());
        EXPECT_EQ(b->messageID(), a->messageID());
        EXPECT_EQ(b->generatedImagePath(), a->generatedImagePath());
        EXPECT_EQ(b->generatedImagePath().isNull(), a->generatedImagePath().isNull());
        EXPECT_EQ(b->variants(), a->variants());
        EXPECT_EQ(b->currentVariantIndex(), a->currentVariantIndex());
    }
    EXPECT_EQ(Message::displayedContentForMessage(decoded->messages()[1]), QStringLiteral("v0"));
    // The user message never had a variant selected and still reads back as -1.
    EXPECT_EQ(decoded->messages()[0]->currentVariantIndex(), -1);
}

TEST_F(RecordsTest, OlderArchiveReadsWithDefaults)
{
    // The archive holds only the keys the two older classes write. Every missing key must come
    // back as its default rather than make decoding fail.
    QByteArray archive = sys::KeyedArchiver::archivedData(OlderConversation());
    auto decoded = Conversation::fromArchivedData(archive);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->conversationID(), QStringLiteral("OLD-ID"));
    EXPECT_TRUE(decoded->title().isNull());
    EXPECT_EQ(decoded->displayTitle(), QStringLiteral("New Chat"));
    // With no createdAt key, the date stays invalid instead of taking the clock's value.
    EXPECT_FALSE(decoded->createdAt().isValid());
    ASSERT_EQ(decoded->messages().size(), 1);
    const MessagePtr& message = decoded->messages()[0];
    EXPECT_TRUE(message->isAssistant());
    EXPECT_EQ(message->content(), QStringLiteral("old answer"));
    EXPECT_TRUE(message->variants().isEmpty());
    EXPECT_EQ(message->currentVariantIndex(), -1);
    EXPECT_TRUE(message->generatedImagePath().isNull());
    EXPECT_TRUE(message->images().isEmpty());

    // The root must be a conversation.
    sys::Error error;
    EXPECT_FALSE(Conversation::fromArchivedData(sys::KeyedArchiver::archivedData(QVariant(QStringLiteral("x"))), &error));
    EXPECT_EQ(error.code, 4864);
    // A Message at the root is refused as well, even though it decodes as a known class.
    EXPECT_FALSE(Conversation::fromArchivedData(sys::KeyedArchiver::archivedData(OlderMessage())));
}

TEST_F(RecordsTest, DeepCopySharesNoMessageAndCanBeArchivedWhileTheSourceChanges)
{
    auto source = Conversation::newConversation();
    // Fifty question/answer pairs give 100 messages, and each answer holds one stored variant.
    for (int i = 0; i < 50; ++i) {
        source->appendMessage(userMessage(QStringLiteral("question %1").arg(i)));
        auto answer = Message::messageWithRole(Message::Assistant, QStringLiteral("answer %1").arg(i));
        answer->setVariants({ { QStringLiteral("old"), QStringLiteral("") } });
        source->appendMessage(answer);
    }
    auto copy = source->copy();
    ASSERT_EQ(copy->messages().size(), source->messages().size());
    // The pointer comparison shows that copy() made a new Message for every entry.
    for (qsizetype i = 0; i < copy->messages().size(); ++i)
        EXPECT_NE(copy->messages()[i].get(), source->messages()[i].get());

    // Archive the copy on another thread while the main thread keeps editing the source.
    QByteArray archived;
    // copy shares no Message with source, so the archive written on this thread must still hold
    // the original first and last contents and one variant. The edits below do not reach it.
    std::thread writer([&] { archived = copy->archivedData(); });
    for (int round = 0; round < 200; ++round) {
        // Each round rewrites the source's last assistant message, its first message and the
        // variants of its last message.
        source->updateLastAssistantMessageContent(QStringLiteral("streaming %1").arg(round));
        source->messages().first()->setContent(QStringLiteral("edited %1").arg(round));
        source->messages().last()->setVariants({});
    }
    writer.join();
    auto decoded = Conversation::fromArchivedData(archived);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->messages().first()->content(), QStringLiteral("question 0"));
    EXPECT_EQ(decoded->messages().last()->content(), QStringLiteral("answer 49"));
    EXPECT_EQ(decoded->messages().last()->variants().size(), 1);

    // Editing the copy's first message and shortening its list leave the source at "edited 199"
    // with 100 messages.
    copy->messages().first()->setContent(QStringLiteral("copy edit"));
    copy->messages().removeLast();
    EXPECT_EQ(source->messages().first()->content(), QStringLiteral("edited 199"));
    EXPECT_EQ(source->messages().size(), 100);
}
