// The actions under a message, as a user meets them in the launched application: regenerate, the arrows
// through earlier answers, copy, edit of a user message, and the viewer of a generated picture.

#include "chat/ChatTestSupport.h"

#include "Controllers/GenImageViewerController.h"
#include "Controllers/ModelManagementViewController.h"
#include "imagegen/ImageGenTestSupport.h"
#include "support/LaunchedApp.h"
#include "sys/Paths.h"
#include "ui/AlertView.h"
#include "ui/Button.h"
#include "ui/ImageView.h"
#include "ui/Label.h"
#include "ui/Pasteboard.h"

#include <QBuffer>
#include <QDir>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLineEdit>
#include <gtest/gtest.h>

using chattest::archived;
using test::LoopbackResponse;
using test::LoopbackServer;

namespace {

using Launched = test::LaunchedApp;

// A reply in the OpenAI event format whose single content chunk carries the whole text.
LoopbackResponse answerStream(const QString& text)
{
    return LoopbackResponse::eventStream(test::events::openAI({ test::events::openAIContent(text) }));
}

MessagePtr message(int role, const QString& content)
{
    return Message::messageWithRole(role, content);
}

// Saved as well as filled, so the archive holds the conversation and archived() can read it back.
ConversationPtr storedConversation(const QList<MessagePtr>& messages)
{
    ConversationPtr conversation = ConversationStore::sharedStore().createNewConversation();
    for (const MessagePtr& m : messages)
        conversation->appendMessage(m);
    ConversationStore::sharedStore().saveConversation(conversation);
    return conversation;
}

// The "content" texts of the request's messages, system prompt left out.
QStringList sentContents(const test::LoopbackRequest& request)
{
    QStringList contents;
    // A body that does not parse gives an empty array, and so an empty list.
    const QJsonArray messages = QJsonDocument::fromJson(request.body).object().value(QStringLiteral("messages")).toArray();
    for (const QJsonValue& m : messages) {
        if (m.toObject().value(QStringLiteral("role")).toString() != QLatin1String("system"))
            contents << m.toObject().value(QStringLiteral("content")).toVariant().toString();
    }
    return contents;
}

QStringList contentsOf(const ConversationPtr& conversation)
{
    QStringList contents;
    for (const MessagePtr& m : conversation->messages())
        contents << m->content();
    return contents;
}

class MessageActionsTest : public ::testing::Test {
protected:
    // Copy goes to an in-memory pasteboard, so the copy checks can read it back without touching
    // the system clipboard.
    void SetUp() override { ui::Pasteboard::general().useMemoryForTesting(true); }
    void TearDown() override
    {
        // Image mode is a setting that outlives the test, so it is switched off whatever the test
        // did. Pending archive writes also finish before the next test starts.
        ComposerView::setImageGenEnabled(false);
        ui::Pasteboard::general().useMemoryForTesting(false);
        ConversationStore::sharedStore().waitForPendingWritesForTesting();
    }

    // The cell of a row, scrolled on screen first.
    static ChatMessageCell* cellAt(ChatViewController* chat, int row)
    {
        chat->tableView()->scrollToRowAtIndexPath({ 0, row }, ui::TableViewScrollPosition::Middle, false);
        // Section 0 holds one row per message. A row that is not a ChatMessageCell gives nullptr.
        return dynamic_cast<ChatMessageCell*>(chat->tableView()->cellForRowAtIndexPath({ 0, row }));
    }
    // As a user taps: once the alert answered before has gone.
    static bool tapIn(ChatViewController* chat, int row, ui::Button* (ChatMessageCell::*button)() const)
    {
        ui::testing::finishAnimations();
        ChatMessageCell* cell = cellAt(chat, row);
        // Returns false when no cell is there or the tap does not land, so callers can assert on
        // it.
        return cell && ui::testing::tap((cell->*button)());
    }
    bool answered(Launched& app, const QString& text)
    {
        return test::waitUntil([&] {
            // Both halves matter: the text alone can match while the stream is still open, as it
            // does with the held reply.
            return !app.chat()->composer()->isStreaming() && app.chat()->conversation()->lastMessage()->content() == text;
        }, chattest::WaitSeconds);
    }

    // Each test points its provider at this server, which serves queued replies in order and
    // records every request.
    LoopbackServer server;
};

TEST_F(MessageActionsTest, RegenerateKeepsEveryEarlierAnswerForTheArrows)
{
    // Three queued replies for three turns. The third sends "Third" and then holds the rest until
    // release().
    chattest::configureProvider(server, QStringLiteral("openai"));
    server.enqueue(answerStream(QStringLiteral("First answer")));
    server.enqueue(answerStream(QStringLiteral("Second answer")));
    server.enqueue(chattest::heldOpenAIStream({ test::events::openAIContent(QStringLiteral("Third")) },
        { test::events::openAIContent(QStringLiteral(" answer")) }));
    Launched app;
    ChatViewController* chat = app.chat();
    chat->turn().sendUserMessage(QStringLiteral("Tell me"), {}, false, false, false);
    ASSERT_TRUE(answered(app, QStringLiteral("First answer")));

    // Row 0 is the question and row 1 is its answer.
    ASSERT_TRUE(tapIn(chat, 1, &ChatMessageCell::regenerateButton));
    ASSERT_TRUE(answered(app, QStringLiteral("Second answer")));
    ASSERT_TRUE(tapIn(chat, 1, &ChatMessageCell::regenerateButton));
    // Waits for the first half only: the held reply keeps the turn streaming for the refusal check
    // below.
    ASSERT_TRUE(test::waitUntil([&] { return chat->conversation()->lastMessage()->content() == QStringLiteral("Third"); },
        chattest::WaitSeconds));

    // The question is there once, and asked again without the answers it replaces.
    const ConversationPtr conversation = chat->conversation();
    // Regenerate replaces the answer in place rather than adding rows, so there are still two
    // messages and two rows.
    EXPECT_EQ(contentsOf(conversation), (QStringList { "Tell me", "Third" }));
    EXPECT_EQ(chat->tableView()->numberOfRowsInSection(0), 2);
    ASSERT_EQ(server.requestCount(), 3);
    // The third request carries only the question, with no earlier answer.
    EXPECT_EQ(sentContents(server.requests().at(2)), QStringList { "Tell me" });

    // Refused while the new answer streams: nothing moves.
    ASSERT_TRUE(chat->composer()->isStreaming());
    // The tap itself lands, so it asserts true, but the streaming turn refuses it: no new snapshot
    // and no new request.
    ASSERT_TRUE(tapIn(chat, 1, &ChatMessageCell::regenerateButton));
    EXPECT_EQ(conversation->lastMessage()->variants().size(), 2);
    EXPECT_EQ(server.requestCount(), 3);
    server.release();
    ASSERT_TRUE(answered(app, QStringLiteral("Third answer")));

    const MessagePtr answer = conversation->lastMessage();
    // Earlier answers are kept oldest first, each with an empty second field. Index -1 means the
    // message's own content, which is the newest answer.
    EXPECT_EQ(answer->variants(), (QList<MessageVariant> { { "First answer", "" }, { "Second answer", "" } }));
    EXPECT_EQ(answer->currentVariantIndex(), -1);

    // Left three times, right three times: the pager stops at both ends.
    struct Step {
        ui::Button* (ChatMessageCell::*arrow)() const;
        int index;
        const char* shown;
        const char* label;
    };
    // Variant i shows as page i + 1 of variants + 1, and the own content is the last page. Prev at
    // index 0 and Next at index -1 leave the index as it was.
    const Step steps[] = {
        { &ChatMessageCell::variantPrevButton, 1, "Second answer", "2/3" },
        { &ChatMessageCell::variantPrevButton, 0, "First answer", "1/3" },
        { &ChatMessageCell::variantPrevButton, 0, "First answer", "1/3" },
        { &ChatMessageCell::variantNextButton, 1, "Second answer", "2/3" },
        { &ChatMessageCell::variantNextButton, -1, "Third answer", "3/3" },
        { &ChatMessageCell::variantNextButton, -1, "Third answer", "3/3" },
    };
    for (const Step& step : steps) {
        ASSERT_TRUE(tapIn(chat, 1, step.arrow));
        EXPECT_EQ(answer->currentVariantIndex(), step.index);
        ChatMessageCell* cell = cellAt(chat, 1);
        ASSERT_TRUE(cell);
        EXPECT_EQ(cell->textView()->text().trimmed(), QString::fromUtf8(step.shown));
        EXPECT_EQ(cell->variantIndexLabel()->text(), QString::fromUtf8(step.label));
    }

    // Copy takes the answer shown; then the page and every answer are read back from disk.
    ASSERT_TRUE(tapIn(chat, 1, &ChatMessageCell::variantPrevButton));
    ASSERT_TRUE(tapIn(chat, 1, &ChatMessageCell::clipboardButton));
    EXPECT_EQ(ui::Pasteboard::general().string(), QStringLiteral("Second answer"));
    // The archive keeps the chosen page as the index, while the content stays the newest answer.
    const ConversationPtr reread = archived(conversation->conversationID());
    ASSERT_TRUE(reread);
    EXPECT_EQ(contentsOf(reread), (QStringList { "Tell me", "Third answer" }));
    EXPECT_EQ(reread->lastMessage()->variants(), answer->variants());
    EXPECT_EQ(reread->lastMessage()->currentVariantIndex(), 1);

    // Loaded afresh, the arrows page through the archived answers.
    chat->loadConversation(reread);
    ASSERT_TRUE(tapIn(chat, 1, &ChatMessageCell::variantPrevButton));
    EXPECT_EQ(cellAt(chat, 1)->textView()->text().trimmed(), QStringLiteral("First answer"));
    ASSERT_TRUE(tapIn(chat, 1, &ChatMessageCell::clipboardButton));
    EXPECT_EQ(ui::Pasteboard::general().string(), QStringLiteral("First answer"));
}

// A placeholder left by a stopped turn is no earlier answer; an answer with no question before it is not sent
// again and only keeps its snapshot.
TEST_F(MessageActionsTest, RegenerateTakesNoSnapshotOfAPlaceholderAndNeedsAQuestion)
{
    chattest::configureProvider(server, QStringLiteral("openai"));
    server.enqueue(answerStream(QStringLiteral("Fresh answer")));
    Launched app;
    ChatViewController* chat = app.chat();

    // The stored answer is the pending-reply placeholder that a stopped turn leaves. Regenerate
    // must replace it without keeping it as an earlier answer.
    const ConversationPtr pending = storedConversation(
        { message(Message::User, QStringLiteral("Ask")), message(Message::Assistant, QString::fromUtf8(PendingReplyPlaceholder)) });
    chat->loadConversation(pending);
    ASSERT_TRUE(tapIn(chat, 1, &ChatMessageCell::regenerateButton));
    ASSERT_TRUE(answered(app, QStringLiteral("Fresh answer")));
    EXPECT_EQ(contentsOf(pending), (QStringList { "Ask", "Fresh answer" }));
    EXPECT_TRUE(pending->lastMessage()->variants().isEmpty());

    // An answer alone in its conversation, at row 0, with no question before it to ask again.
    const MessagePtr lonely = message(Message::Assistant, QStringLiteral("Lonely answer"));
    const ConversationPtr headless = storedConversation({ lonely });
    chat->loadConversation(headless);
    ASSERT_TRUE(tapIn(chat, 0, &ChatMessageCell::regenerateButton));
    // Gives a request time to go out if one were sent. The count stays at 1, from the first half
    // of the test.
    app.settle();
    EXPECT_EQ(headless->messages(), QList<MessagePtr> { lonely });
    EXPECT_EQ(lonely->variants(), (QList<MessageVariant> { { "Lonely answer", "" } }));
    EXPECT_EQ(server.requestCount(), 1);
}

// In image mode the new answer is a picture, and it carries the earlier answers all the same.
TEST_F(MessageActionsTest, RegenerateInImageModeCarriesTheEarlierAnswersOntoThePicture)
{
    // The image provider answers with PNG bytes, so the regenerated turn ends in a picture
    // message.
    imagegentest::configureImageProvider(server);
    server.enqueue(imagegentest::imageReply(imagegentest::pictureBytes("PNG")));
    Launched app;
    ChatViewController* chat = app.chat();
    const ConversationPtr conversation = storedConversation(
        { message(Message::User, QStringLiteral("a lighthouse")), message(Message::Assistant, QStringLiteral("A lighthouse, in words")) });
    chat->loadConversation(conversation);

    ASSERT_TRUE(tapIn(chat, 1, &ChatMessageCell::regenerateButton));
    ASSERT_TRUE(test::waitUntil([&] {
        return !chat->composer()->isStreaming() && conversation->lastMessage()->isImageGenResult();
    }, chattest::WaitSeconds));
    const MessagePtr picture = conversation->lastMessage();
    // Still two messages: the picture takes the text answer's place, and the text moves into the
    // variants.
    EXPECT_EQ(conversation->messages().size(), 2);
    EXPECT_EQ(picture->variants(), (QList<MessageVariant> { { "A lighthouse, in words", "" } }));
    const ConversationPtr reread = archived(conversation->conversationID());
    ASSERT_TRUE(reread);
    // The archive keeps both the variants and the picture's file path.
    EXPECT_EQ(reread->lastMessage()->variants(), picture->variants());
    EXPECT_EQ(reread->lastMessage()->generatedImagePath(), picture->generatedImagePath());

    // The arrow pages back from the picture to the text answer.
    ASSERT_TRUE(tapIn(chat, 1, &ChatMessageCell::variantPrevButton));
    EXPECT_EQ(cellAt(chat, 1)->textView()->text().trimmed(), QStringLiteral("A lighthouse, in words"));
}

TEST_F(MessageActionsTest, EditingTheThirdOfFiveMessagesSendsItInPlaceOfTheRest)
{
    chattest::configureProvider(server, QStringLiteral("openai"));
    server.enqueue(answerStream(QStringLiteral("New answer")));
    Launched app;
    ChatViewController* chat = app.chat();
    const ConversationPtr conversation = storedConversation({ message(Message::User, QStringLiteral("One")),
        message(Message::Assistant, QStringLiteral("Answer one")), message(Message::User, QStringLiteral("Two")),
        message(Message::Assistant, QStringLiteral("Answer two")), message(Message::User, QStringLiteral("Three")) });
    chat->loadConversation(conversation);
    const MessagePtr edited = conversation->messages().at(2);

    // Row 2 is the third message, "Two".
    ASSERT_TRUE(tapIn(chat, 2, &ChatMessageCell::editButton));
    app.settle(); // the field is filled once the alert is on screen
    ui::AlertView* alert = ui::AlertView::shownAlert();
    ASSERT_TRUE(alert);
    // Tag 600 marks the edit alert. The field starts with the message's text, and the chat records
    // which message is being edited.
    EXPECT_EQ(alert->tag(), 600);
    EXPECT_EQ(alert->title(), QStringLiteral("编辑消息"));
    EXPECT_EQ(alert->message(), QStringLiteral("修改后将以新消息发送（旧消息会被覆盖）。"));
    EXPECT_EQ(alert->alertViewStyle(), ui::AlertViewStyle::PlainTextInput);
    ASSERT_TRUE(alert->textFieldAtIndex(0));
    EXPECT_EQ(alert->textFieldAtIndex(0)->text(), QStringLiteral("Two"));
    EXPECT_EQ(chat->pendingEditMessageID(), edited->messageID());

    // Button 1 sends. The surrounding spaces and the line break are trimmed from what is sent.
    alert->textFieldAtIndex(0)->setText(QStringLiteral("  Two, rephrased \n"));
    alert->pressButtonAtIndex(1);
    // Both pending-edit fields are cleared as soon as the alert is answered.
    EXPECT_TRUE(chat->pendingEditMessageID().isNull());
    EXPECT_TRUE(chat->pendingEditOriginalText().isNull());
    // "Answer two" and "Three" are dropped, the new text takes the third place, and a pending
    // reply follows it until the answer streams in.
    ASSERT_EQ(conversation->messages().size(), 4);
    EXPECT_EQ(chat->tableView()->numberOfRowsInSection(0), 4);
    EXPECT_EQ(contentsOf(conversation), (QStringList { "One", "Answer one", "Two, rephrased", "…" }));
    ASSERT_TRUE(answered(app, QStringLiteral("New answer")));
    // The request carries the history up to and including the edited text, and none of the dropped
    // messages.
    EXPECT_EQ(sentContents(server.requests().first()), (QStringList { "One", "Answer one", "Two, rephrased" }));
    const ConversationPtr reread = archived(conversation->conversationID());
    ASSERT_TRUE(reread);
    // The archive ends with the streamed answer in place of the pending reply.
    EXPECT_EQ(contentsOf(reread), (QStringList { "One", "Answer one", "Two, rephrased", "New answer" }));
}

TEST_F(MessageActionsTest, EditsThatSendNothingChangeNothing)
{
    // No provider is configured, so any send would show up as a request; the check after the loop
    // expects none.
    Launched app;
    ChatViewController* chat = app.chat();
    const ConversationPtr conversation = storedConversation({ message(Message::User, QStringLiteral("One")),
        message(Message::Assistant, QStringLiteral("Answer one")) });
    chat->loadConversation(conversation);
    const QList<MessagePtr> before = conversation->messages();

    struct Case {
        const char* name;
        int button;
        QString text;
        bool removeFirst; // the edited message left the conversation while the alert was open
    };
    // Button 0 cancels, text of only spaces sends nothing once trimmed, and the third case removes
    // the message while the alert is open.
    const Case cases[] = {
        { "cancel", 0, QStringLiteral("Changed"), false },
        { "only spaces", 1, QStringLiteral(" \n\t "), false },
        { "message gone", 1, QStringLiteral("Changed"), true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from the same two messages and a reloaded table.
        conversation->setMessages(before);
        chat->tableView()->reloadData();
        ASSERT_TRUE(tapIn(chat, 0, &ChatMessageCell::editButton));
        ui::AlertView* alert = ui::AlertView::shownAlert();
        ASSERT_TRUE(alert);
        if (c.removeFirst)
            conversation->messages().removeFirst();
        // Taken after any removal, so each case checks only that answering the alert changes
        // nothing further.
        const QList<MessagePtr> expected = conversation->messages();
        alert->textFieldAtIndex(0)->setText(c.text);
        alert->pressButtonAtIndex(c.button);
        EXPECT_EQ(conversation->messages(), expected);
        EXPECT_TRUE(chat->pendingEditMessageID().isNull());
        EXPECT_FALSE(chat->composer()->isStreaming());
    }
    EXPECT_EQ(server.requestCount(), 0);
}

// A send check that refuses the new turn leaves the conversation and its archive as they were.
TEST_F(MessageActionsTest, ARefusedResendLosesNothing)
{
    // Image mode is on, so a resend must pass the image-mode checks, and both cases below fail
    // them.
    ComposerView::setImageGenEnabled(true);
    Launched app;
    ChatViewController* chat = app.chat();
    // A one-pixel gray PNG, attached to the question below as a data URL photo.
    QImage pixel(1, 1, QImage::Format_RGB32);
    pixel.fill(Qt::gray);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    pixel.save(&buffer, "PNG");
    const QString photo = QStringLiteral("data:image/png;base64,") + QString::fromLatin1(png.toBase64());

    struct Case {
        const char* name;
        int row;
        ui::Button* (ChatMessageCell::*button)() const;
        const char* alertTitle;
    };
    const Case cases[] = {
        { "edit of a message with a photo", 0, &ChatMessageCell::editButton, "生图模式不支持附带图片" },
        { "regenerate without an image model", 1, &ChatMessageCell::regenerateButton, "未添加生图模型" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MessagePtr question = message(Message::User, QStringLiteral("Draw a cat"));
        question->setImages({ photo });
        MessagePtr answer = message(Message::Assistant, QStringLiteral("A cat, in words"));
        answer->setVariants({ { QStringLiteral("An earlier cat"), QString() } });
        const ConversationPtr conversation = storedConversation({ question, answer });
        // The archive's bytes before anything is tapped. The refusal must leave them the same,
        // byte for byte.
        const QByteArray archiveBefore = archived(conversation->conversationID())->archivedData();
        chat->loadConversation(conversation);
        const QList<MessagePtr> before = conversation->messages();

        // For the edit case, button 1 and the text "Draw a dog" are set as the answer to the next
        // alert, so the edit is sent without a manual press.
        if (c.button == &ChatMessageCell::editButton)
            ui::AlertView::setNextAnswerForTesting(1, QStringLiteral("Draw a dog"));
        else
            question->setImages({}); // the regenerate passes the photo check and meets the missing model
        ASSERT_TRUE(tapIn(chat, c.row, c.button));
        app.settle();

        // The alert now shown is the refusal, and button 0 closes it.
        ui::AlertView* alert = ui::AlertView::shownAlert();
        ASSERT_TRUE(alert);
        EXPECT_EQ(alert->title(), QString::fromUtf8(c.alertTitle));
        alert->pressButtonAtIndex(0);
        EXPECT_EQ(conversation->messages(), before);
        EXPECT_EQ(contentsOf(conversation), (QStringList { "Draw a cat", "A cat, in words" }));
        // Still the one earlier answer: a refused resend keeps no new snapshot.
        EXPECT_EQ(answer->variants().size(), 1);
        EXPECT_EQ(chat->tableView()->numberOfRowsInSection(0), 2);
        EXPECT_FALSE(chat->composer()->isStreaming());
        const ConversationPtr reread = archived(conversation->conversationID());
        ASSERT_TRUE(reread);
        EXPECT_EQ(reread->archivedData(), archiveBefore);
    }
    EXPECT_EQ(server.requestCount(), 0);
}

TEST_F(MessageActionsTest, AGeneratedPictureOpensInTheViewerAndATapClosesIt)
{
    Launched app;
    ChatViewController* chat = app.chat();
    // gen-viewer.png is written to the folder the picture rows read from; gen-missing.png never
    // is.
    const QString folder = sys::Paths::documents() + QStringLiteral("/genimg");
    ASSERT_TRUE(QDir().mkpath(folder));
    QImage picture(60, 30, QImage::Format_RGB32);
    picture.fill(Qt::darkCyan);
    ASSERT_TRUE(picture.save(folder + QStringLiteral("/gen-viewer.png"), "PNG"));

    MessagePtr missing = message(Message::Assistant, QStringLiteral("A lost picture"));
    missing->setGeneratedImagePath(QStringLiteral("gen-missing.png"));
    MessagePtr generated = message(Message::Assistant, QStringLiteral("A wide picture"));
    generated->setGeneratedImagePath(QStringLiteral("gen-viewer.png"));
    chat->loadConversation(storedConversation({ message(Message::User, QStringLiteral("Draw")), missing, generated }));
    // Gives the rows time to load their pictures.
    app.settle(0.3);

    // A file that cannot be read opens nothing.
    ChatMessageCell* cell = cellAt(chat, 1);
    ASSERT_TRUE(cell && cell->generatedImageView());
    ASSERT_TRUE(ui::testing::tap(cell->generatedImageView()));
    app.settle(0.3);
    // The missing file's row still has an image view, but tapping it presents nothing.
    EXPECT_FALSE(chat->presentedViewController());

    cell = cellAt(chat, 2);
    ASSERT_TRUE(cell);
    ASSERT_TRUE(ui::testing::tap(cell->generatedImageView()));
    ASSERT_TRUE(test::waitUntil([&] { return chat->presentedViewController() != nullptr; }, chattest::WaitSeconds));
    auto* viewer = dynamic_cast<GenImageViewerController*>(chat->presentedViewController());
    ASSERT_TRUE(viewer);
    app.settle();
    ASSERT_TRUE(viewer->image());
    // The viewer holds the decoded picture at its pixel size, 60 by 30.
    EXPECT_EQ(viewer->image()->bitmap().size(), QSize(60, 30));
    EXPECT_TRUE(viewer->wantsFullScreenLayout());
    // Full screen: the view covers the whole window, and the image view fills it, fitted without
    // cropping.
    EXPECT_EQ(viewer->view()->frame(), QRectF(QPointF(0, 0), QSizeF(app.window()->size())));
    EXPECT_EQ(viewer->imageView()->frame(), viewer->view()->bounds());
    EXPECT_EQ(viewer->imageView()->contentMode(), ui::ContentMode::ScaleAspectFit);

    // A tap anywhere on the viewer closes it.
    ASSERT_TRUE(ui::testing::tap(viewer->view(), QPointF(20, 20)));
    app.settle(0.5);
    EXPECT_FALSE(chat->presentedViewController());
}

}
