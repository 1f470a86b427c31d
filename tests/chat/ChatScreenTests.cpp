// The application as a user meets it: started offscreen with a fresh home, a provider on a loopback server,
// typing into the input bar, tapping send and stop, and the menu sheet.

#include "ChatTestSupport.h"

#include "App/AppDelegate.h"
#include "App/iOS6Theme.h"
#include "Controllers/ChatViewController.h"
#include "Controllers/DrawerViewController.h"
#include "Controllers/SettingsViewController.h"
#include "support/TestUtil.h"
#include "Controllers/ModelManagementViewController.h"
#include "sys/Clock.h"
#include "sys/Keychain.h"
#include "sys/NotificationCenter.h"
#include "ui/AlertView.h"
#include "ui/Application.h"
#include "ui/Button.h"
#include "ui/LocalNotification.h"
#include "ui/Label.h"
#include "ui/NavigationBar.h"
#include "ui/NavigationController.h"
#include "ui/Screen.h"
#include "ui/Testing.h"
#include "ui/TextField.h"

#include "support/LaunchedApp.h"
#include "support/OSVersion.h"
#include "ui/TableView.h"
#include "Views/ChatBubbleView.h"
#include "Views/ChatMessageCell.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <gtest/gtest.h>

using chattest::archived;
using test::LoopbackResponse;
using test::LoopbackServer;

namespace {

using Launched = test::LaunchedApp;

// The default phone screen, 320 by 568 points, which every test is put back to.
const QRectF PhoneScreen(0, 0, 320, 568);

// Fixture shared by the screen tests. Each test owns a loopback server that configureProvider
// points the provider at, and teardown puts shared state back before the next test.
class ChatScreenTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        // Waits for queued store writes to finish, so that a write started by this test cannot
        // land while the next test is running.
        ConversationStore::sharedStore().waitForPendingWritesForTesting();
        ui::Screen::setBounds(PhoneScreen); // a resized window leaves its size to the next launch
    }

    // Types into the input bar and taps send, as a user would.
    void typeAndSend(Launched& app, const QString& text)
    {
        ComposerView* composer = app.chat()->composer();
        // The tap makes the text view first responder, so the typed text reaches it.
        ASSERT_TRUE(ui::testing::tap(composer->textView()));
        ASSERT_TRUE(ui::testing::typeText(text, composer->textView()));
        ASSERT_TRUE(ui::testing::tap(composer->sendButton()));
    }
    // Reads the live conversation on every call, so inside a wait loop it sees the answer as
    // streamed so far.
    MessagePtr lastMessage(Launched& app) { return app.chat()->conversation()->lastMessage(); }

    // Each test gets its own server. enqueue queues the reply for the next request, and release()
    // sends the part of a held stream that was kept back.
    LoopbackServer server;
};

// Checks the screen right after launch: title, an empty conversation, a closed drawer, the input
// bar at the bottom and a hidden search status bar. It then checks theming of the main bar and
// badge clearing.
TEST_F(ChatScreenTest, LaunchBuildsTheChatScreenUnderTheMenuSheet)
{
    Launched app;
    ASSERT_TRUE(app.launched);
    ASSERT_TRUE(app.drawer());
    ChatViewController* chat = app.chat();
    ASSERT_TRUE(chat);
    EXPECT_EQ(chat->title(), QStringLiteral("聊天"));
    ASSERT_TRUE(chat->conversation());
    EXPECT_TRUE(chat->conversation()->messages().isEmpty());
    EXPECT_FALSE(app.drawer()->isOpen());
    // The input bar is 44 points high, spans the full width, and sits flush with the bottom of the
    // chat view.
    EXPECT_EQ(chat->composer()->frame(), QRectF(0, chat->view()->bounds().height() - 44, chat->view()->bounds().width(), 44));
    EXPECT_TRUE(chat->searchStatusView()->isHidden());

    // A theme change re-themes the main bar and the status bar at once.
    ui::NavigationBar* bar = app.drawer()->mainNavigationController()->navigationBar();
    // In the light theme the bar uses the default style, with a background image and no
    // translucency.
    EXPECT_EQ(bar->barStyle(), ui::BarStyle::Default);
    EXPECT_TRUE(bar->backgroundImage());
    EXPECT_FALSE(bar->isTranslucent());
    iOS6Theme::setDarkMode(true);
    EXPECT_EQ(bar->barStyle(), ui::BarStyle::Black);
    EXPECT_EQ(ui::Application::shared().statusBarStyle(), ui::StatusBarStyle::BlackOpaque);
    EXPECT_EQ(bar->tintColor(), iOS6Theme::barItemTintColor());
    iOS6Theme::setDarkMode(false);
    EXPECT_EQ(bar->barStyle(), ui::BarStyle::Default);

    // Becoming active clears the badge.
    ui::Application::shared().setIconBadgeNumber(3);
    // The state goes through Background first, so that setting Active is a real change of state.
    ui::Application::shared().setApplicationStateForTesting(ui::ApplicationState::Background);
    ui::Application::shared().setApplicationStateForTesting(ui::ApplicationState::Active);
    EXPECT_EQ(ui::Application::shared().iconBadgeNumber(), 0);
}

TEST_F(ChatScreenTest, LaunchFailureShowsItsScreen)
{
    // The failure switch is cleared right after the launch, so only this launch fails to build the
    // chat screen and later launches are unaffected.
    AppDelegate::setChatScreenFailsForTesting(true);
    Launched app;
    AppDelegate::setChatScreenFailsForTesting(false);
    ASSERT_TRUE(app.launched);
    EXPECT_FALSE(app.drawer());
    ui::View* root = app.window()->rootViewController()->view();
    const QList<ui::View*> subviews = root->subviews();
    // After the failure the root view holds exactly one subview, the label, and no drawer was
    // made.
    ASSERT_EQ(subviews.size(), 1);
    auto* label = dynamic_cast<ui::Label*>(subviews.first());
    ASSERT_TRUE(label);
    EXPECT_EQ(label->text(), QStringLiteral("App launch failed: ChatViewController alloc returned nil"));
    // The label is 20 points in from each side of the 320-point screen (20 + 280 + 20) and 40
    // points down. numberOfLines 0 lets the message wrap.
    EXPECT_EQ(label->frame(), QRectF(20, 40, 280, 200));
    EXPECT_EQ(label->numberOfLines(), 0);
}

// A whole turn through the screen for each wire format, with reasoning.
TEST_F(ChatScreenTest, ATurnStreamsIntoTheLastRowAndIsArchived)
{
    // Each case pairs a provider template with a held stream. The first batch of events goes out
    // at once, and the second waits for server.release().
    struct Case {
        QString providerTemplate;
        LoopbackResponse response;
    };
    const auto held = chattest::heldEventStream;
    // In both wire formats the first batch carries the reasoning and "The answer ", and the second
    // carries "is **42**.". This allows the half-finished state to be checked in the middle of the
    // turn.
    Case cases[] = {
        { QStringLiteral("openai"),
            held(test::events::openAI({ test::events::openAIReasoning(QStringLiteral("Thinking it over.")),
                                          test::events::openAIContent(QStringLiteral("The answer ")) },
                     false),
                test::events::openAI({ test::events::openAIContent(QStringLiteral("is **42**.")) })) },
        { QStringLiteral("anthropic"),
            held(test::events::anthropic({ test::events::anthropicThinkingDelta(QStringLiteral("Thinking it over.")),
                     test::events::anthropicTextDelta(QStringLiteral("The answer ")) }),
                test::events::anthropic({ test::events::anthropicTextDelta(QStringLiteral("is **42**.")),
                    test::events::anthropicMessageStop() })) },
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.providerTemplate.toStdString());
        // The provider is configured and the reply queued before the app launches, so the first
        // send in this case gets this case's stream.
        chattest::configureProvider(server, c.providerTemplate);
        server.enqueue(c.response);
        Launched app;
        ChatViewController* chat = app.chat();
        ComposerView* composer = chat->composer();

        typeAndSend(app, QStringLiteral("What is the answer?"));
        // Straight after the send tap the composer is in streaming mode with its text cleared. The
        // table already holds two rows, the question and the pending answer.
        EXPECT_TRUE(composer->isStreaming());
        EXPECT_TRUE(composer->textView()->text().isEmpty());
        ASSERT_EQ(chat->tableView()->numberOfRowsInSection(0), 2);

        // Waits for the first held text only. The reasoning arrives in the same batch but never
        // appears in content.
        ASSERT_TRUE(test::waitUntil([&] { return lastMessage(app)->content() == QStringLiteral("The answer "); }, chattest::WaitSeconds));
        app.settle(0.4); // past the redraw interval
        const ui::IndexPath lastRow { 0, 1 };
        // The answer row already has a height from the partial text before the stream ends.
        const double partialHeight = chat->tableView()->rectForRowAtIndexPath(lastRow).height();
        EXPECT_GT(partialHeight, 0);
        EXPECT_TRUE(composer->isStreaming());

        // The answer ends while the application is in the background: a notification with its start.
        ui::LocalNotifications::setDeliveryForTesting([](const ui::LocalNotification&) { });
        // The app goes to the background before the rest of the stream is released, so the answer
        // ends while it is in the background.
        ui::Application::shared().setApplicationStateForTesting(ui::ApplicationState::Background);
        server.release();
        ASSERT_TRUE(test::waitUntil([&] { return !composer->isStreaming(); }, chattest::WaitSeconds));
        app.settle();
        const QList<ui::LocalNotification> fired = ui::LocalNotifications::firedForTesting();
        ASSERT_EQ(fired.size(), 1);
        // The notification body is the answer with the Markdown emphasis removed: "The answer is
        // **42**." becomes "The answer is 42.".
        EXPECT_EQ(fired.first().alertBody, QStringLiteral("The answer is 42."));
        EXPECT_EQ(fired.first().alertAction, QStringLiteral("查看"));
        // The notification raises the badge to 1, and becoming active again brings it back to 0.
        EXPECT_EQ(ui::Application::shared().iconBadgeNumber(), 1);
        ui::Application::shared().setApplicationStateForTesting(ui::ApplicationState::Active);
        EXPECT_EQ(ui::Application::shared().iconBadgeNumber(), 0);
        // Clearing the hook puts default delivery back for later tests.
        ui::LocalNotifications::setDeliveryForTesting({});
        const MessagePtr answer = lastMessage(app);
        EXPECT_EQ(answer->content(), QStringLiteral("The answer is **42**."));
        EXPECT_EQ(answer->thinking(), QStringLiteral("Thinking it over."));
        // After the turn ends, the message is no longer marked as streaming, and its row still has
        // a live cell.
        EXPECT_FALSE(ChatMessageCell::isMessageStreaming(answer->messageID()));
        EXPECT_TRUE(chat->tableView()->cellForRowAtIndexPath(lastRow));

        // The conversation is fetched again by its ID through archived. This shows that both
        // messages, with the reasoning, reached storage and not only the in-memory conversation.
        const ConversationPtr stored = archived(chat->conversation()->conversationID());
        ASSERT_TRUE(stored);
        ASSERT_EQ(stored->messages().size(), 2);
        EXPECT_EQ(stored->messages()[0]->content(), QStringLiteral("What is the answer?"));
        EXPECT_EQ(stored->messages()[1]->content(), QStringLiteral("The answer is **42**."));
        EXPECT_EQ(stored->messages()[1]->thinking(), QStringLiteral("Thinking it over."));
    }
}

TEST_F(ChatScreenTest, StopButtonKeepsThePartialAnswer)
{
    chattest::configureProvider(server, QStringLiteral("openai"));
    server.enqueue(chattest::heldOpenAIStream({ test::events::openAIContent(QStringLiteral("Half")) },
        { test::events::openAIContent(QStringLiteral(" more")) }));
    Launched app;
    typeAndSend(app, QStringLiteral("go"));
    ASSERT_TRUE(test::waitUntil([&] { return lastMessage(app)->content() == QStringLiteral("Half"); }, chattest::WaitSeconds));

    ComposerView* composer = app.chat()->composer();
    // While streaming, the send button acts as stop. Tapping it ends streaming at once and keeps
    // the text received so far.
    ASSERT_TRUE(ui::testing::tap(composer->sendButton())); // the stop look
    EXPECT_FALSE(composer->isStreaming());
    EXPECT_EQ(lastMessage(app)->content(), QStringLiteral("Half"));
    // The held " more" is released after the stop, and the queue is drained so that any late chunk
    // would arrive. The stored last message must still read "Half".
    server.release();
    test::drainMainQueue(0.2);
    EXPECT_EQ(archived(app.chat()->conversation()->conversationID())->messages().last()->content(), QStringLiteral("Half"));
}

// The role-only first chunk of an answer adds no word: the pending "…" stays until the first text.
TEST_F(ChatScreenTest, TheRoleOnlyFirstChunkKeepsThePendingDots)
{
    chattest::configureProvider(server, QStringLiteral("openai"));
    // The first chunk carries only the assistant role and no text. The text arrives only in the
    // held second batch.
    server.enqueue(chattest::heldOpenAIStream({ test::events::openAIChunk(QJsonObject { { "role", "assistant" } }) },
        { test::events::openAIContent(QStringLiteral("Hello")) }));
    Launched app;
    ChatViewController* chat = app.chat();
    // A counting delegate is built on the chat's turn and installed as the network delegate, so
    // the test can wait for exactly one chunk. The turn is put back as delegate before the final
    // check.
    chattest::CountingDelegate counting(chat->turn());
    chat->networkService().setDelegate(&counting);
    // Out of the redraw throttle, so that the first chunk is drawn as soon as it comes.
    ASSERT_TRUE(test::waitUntil([&] {
        // Waits until more than one redraw interval has passed since the last row reload.
        return sys::Clock::monotonicSeconds() - chat->turn().lastRowReloadTime() > ChatTurn::redrawInterval();
    }, chattest::WaitSeconds));
    typeAndSend(app, QStringLiteral("hi"));
    ASSERT_TRUE(test::waitUntil([&] { return counting.chunks == 1; }, chattest::WaitSeconds));
    app.settle(0.4); // past the redraw interval

    const ui::IndexPath lastRow { 0, 1 };
    auto* cell = dynamic_cast<ChatMessageCell*>(chat->tableView()->cellForRowAtIndexPath(lastRow));
    ASSERT_TRUE(cell);
    EXPECT_EQ(lastMessage(app)->content(), QStringLiteral("…"));
    ASSERT_TRUE(cell->renderedAttr());
    // Whitespace around the rendered text is trimmed before it is compared with the pending dots.
    EXPECT_EQ(cell->renderedAttr()->string().trimmed(), QStringLiteral("…"));

    server.release();
    ASSERT_TRUE(test::waitUntil([&] { return !chat->composer()->isStreaming(); }, chattest::WaitSeconds));
    app.settle();
    // With the turn restored as delegate, the same row must now draw "Hello" where the dots were.
    chat->networkService().setDelegate(&chat->turn());
    cell = dynamic_cast<ChatMessageCell*>(chat->tableView()->cellForRowAtIndexPath(lastRow));
    ASSERT_TRUE(cell);
    EXPECT_EQ(cell->renderedAttr()->string().trimmed(), QStringLiteral("Hello"));
}

// A provider that refuses photos fails the turn, and the failure takes the photos off the question: its row
// is drawn again without them, at its new height, clear of the error row under it.
TEST_F(ChatScreenTest, AFailedTurnRedrawsTheQuestionThatLostItsPhotos)
{
    chattest::configureProvider(server, QStringLiteral("openai"));
    // The server answers the request with status 400 and an error message about image input.
    server.enqueue(LoopbackResponse::withBody(400, R"({"error":{"message":"image input is not supported"}})"));
    Launched app;
    ChatViewController* chat = app.chat();
    // A 240 by 320 single-color image is encoded as PNG in memory and attached to the composer as
    // a base64 data URL before the send.
    QImage photo(240, 320, QImage::Format_RGB32);
    photo.fill(QColor(40, 120, 200));
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    ASSERT_TRUE(photo.save(&buffer, "PNG"));
    chat->composer()->addPendingImage(QStringLiteral("data:image/png;base64,") + QString::fromLatin1(png.toBase64()));
    typeAndSend(app, QStringLiteral("What is in this photo?"));
    ASSERT_TRUE(test::waitUntil([&] { return !chat->composer()->isStreaming(); }, chattest::WaitSeconds));
    app.settle(0.3);

    const QList<MessagePtr>& messages = chat->conversation()->messages();
    ASSERT_EQ(messages.size(), 2);
    // After the failed turn the question has no images left, and the second message is an error
    // reply that starts with ErrorReplyPrefix.
    EXPECT_TRUE(messages[0]->images().isEmpty());
    EXPECT_TRUE(messages[1]->content().startsWith(QString::fromUtf8(ErrorReplyPrefix)));
    ui::TableView* table = chat->tableView();
    auto* question = dynamic_cast<ChatMessageCell*>(table->cellForRowAtIndexPath({ 0, 0 }));
    auto* answer = dynamic_cast<ChatMessageCell*>(table->cellForRowAtIndexPath({ 0, 1 }));
    ASSERT_TRUE(question);
    ASSERT_TRUE(answer);
    EXPECT_TRUE(question->imageViews().isEmpty());
    // The question cell's frame equals the table's current rect for row 0, so the row was laid out
    // again at its new height.
    EXPECT_EQ(question->frame(), table->rectForRowAtIndexPath({ 0, 0 }));
    // The bottom of the question's bubble, in table coordinates, must not reach below the top of
    // the error row beneath it.
    EXPECT_LE(question->frame().y() + question->bubble()->frame().bottom(), answer->frame().y());
}

// In the flat look rows start at a guessed height; a send from far up a long chat still ends at the new turn,
// with the scroll played out step by step as on screen.
TEST_F(ChatScreenTest, SendingFromFarUpScrollsToTheNewTurn)
{
    // Reporting version 7.0 selects the flat look for this launch.
    test::OSVersion flat("7.0");
    chattest::configureProvider(server, QStringLiteral("openai"));
    server.enqueue(chattest::heldOpenAIStream({ test::events::openAIContent(QStringLiteral("Half")) },
        { test::events::openAIContent(QStringLiteral(" more")) }));
    Launched app;
    ChatViewController* chat = app.chat();
    // Six question and answer pairs, each answer 40 words long, make 12 rows. With the new
    // question and its answer, the last row index becomes 13.
    ConversationPtr longChat = ConversationStore::sharedStore().createNewConversation();
    QString answer;
    for (int i = 0; i < 40; ++i)
        answer += QStringLiteral("word%1 ").arg(i);
    for (int i = 0; i < 6; ++i) {
        longChat->appendMessage(Message::messageWithRole(Message::User, QStringLiteral("question %1").arg(i)));
        longChat->appendMessage(Message::messageWithRole(Message::Assistant, answer));
    }
    chat->loadConversation(longChat);
    app.settle();
    ui::TableView* table = chat->tableView();
    // Scrolls to the very top, so the send has to scroll the whole length of the chat.
    table->setContentOffset(QPointF(0, 0));

    // Animations are allowed to run over time here, so the scroll plays out in steps. The test
    // waits for it to stop, and afterwards animations are set back to finishing at once.
    ui::View::setAnimationsCompleteAtOnceForTesting(false);
    typeAndSend(app, QStringLiteral("new question"));
    EXPECT_TRUE(test::waitUntil([&] { return !table->isAnimatingScroll(); }, chattest::WaitSeconds));
    test::drainMainQueue(0.5);
    ui::View::setAnimationsCompleteAtOnceForTesting(true);
    // A 5-point tolerance allows for estimated row heights being replaced by measured ones during
    // the scroll.
    EXPECT_NEAR(table->contentOffset().y(), table->maximumContentOffset().y(), 5);
    // Row 13, the new answer, has a live cell, so it is on screen.
    EXPECT_TRUE(table->cellForRowAtIndexPath(ui::IndexPath { 0, 13 }));
    server.release();
    // The held rest is released and the stream allowed to finish, so the test does not end with a
    // turn in flight.
    ASSERT_TRUE(test::waitUntil([&] { return !chat->composer()->isStreaming(); }, chattest::WaitSeconds));
}

// The second question of a chat in the flat look: its answer streams in view, redraw after redraw.
TEST_F(ChatScreenTest, TheNextQuestionStaysInViewWhileItsAnswerStreams)
{
    test::OSVersion flat("7.0");
    chattest::configureProvider(server, QStringLiteral("openai"));
    const auto reasoning = test::events::openAIReasoning(QStringLiteral("Let me think about this carefully."));
    // The first reply is sent in full once released. It carries reasoning and a long Markdown
    // answer with a list, a code block, a table, Chinese text and a link, so the first answer row
    // has real height.
    server.enqueue(chattest::heldOpenAIStream({ reasoning,
        test::events::openAIContent(QStringLiteral("Here is **an answer** with a list:\n\n- first item\n- second item with `code`\n\n"
                                                   "```python\nprint('hello')\n```\n\n| a | b |\n|---|---|\n| 1 | 2 |\n\n"
                                                   "中文回答也可以。 [link](https://example.com)\n")) }));
    // The second reply is held after "Half", so the second answer can be checked while it is still
    // streaming.
    server.enqueue(chattest::heldOpenAIStream({ reasoning, test::events::openAIContent(QStringLiteral("Half")) },
        { test::events::openAIContent(QStringLiteral(" more")) }));
    Launched app;
    ChatViewController* chat = app.chat();
    ui::TableView* table = chat->tableView();
    ui::View::setAnimationsCompleteAtOnceForTesting(false);
    typeAndSend(app, QStringLiteral("alpha"));
    // Releasing right after the first send lets the first answer finish before the second question
    // is typed.
    server.release();
    ASSERT_TRUE(test::waitUntil([&] { return !chat->composer()->isStreaming(); }, chattest::WaitSeconds));
    test::drainMainQueue(0.5);

    typeAndSend(app, QStringLiteral("short again"));
    test::drainMainQueue(1.0); // past the scroll and the redraws of the reasoning and the first text
    ASSERT_EQ(lastMessage(app)->content(), QStringLiteral("Half"));
    ui::View::setAnimationsCompleteAtOnceForTesting(true);
    // In the middle of the second answer, the table is still within 5 points of its end, and row 3
    // (the second answer) has a live cell.
    EXPECT_NEAR(table->contentOffset().y(), table->maximumContentOffset().y(), 5);
    EXPECT_TRUE(table->cellForRowAtIndexPath(ui::IndexPath { 0, 3 }));
    server.release();
    ASSERT_TRUE(test::waitUntil([&] { return !chat->composer()->isStreaming(); }, chattest::WaitSeconds));
}

TEST_F(ChatScreenTest, NewChatButtonEndsTheStreamAndKeepsEmptyChats)
{
    chattest::configureProvider(server, QStringLiteral("openai"));
    server.enqueue(chattest::heldOpenAIStream({ test::events::openAIContent(QStringLiteral("part")) },
        { test::events::openAIContent(QStringLiteral(" rest")) }));
    Launched app;
    ChatViewController* chat = app.chat();
    const ConversationPtr empty = chat->conversation();
    // Starting a new chat while the current one is empty keeps the same conversation object,
    // rather than adding another empty chat.
    chat->startNewConversation();
    EXPECT_EQ(chat->conversation(), empty);

    typeAndSend(app, QStringLiteral("q"));
    ASSERT_TRUE(test::waitUntil([&] { return lastMessage(app)->content() == QStringLiteral("part"); }, chattest::WaitSeconds));
    const ConversationPtr streaming = chat->conversation();
    // Starting a new chat in the middle of a stream gives a different, empty conversation and ends
    // streaming at once.
    chat->startNewConversation();
    EXPECT_NE(chat->conversation(), streaming);
    EXPECT_TRUE(chat->conversation()->messages().isEmpty());
    EXPECT_FALSE(chat->composer()->isStreaming());
    server.release();
    test::drainMainQueue(0.2);
    // The old conversation keeps its partial "part". The released " rest" is not added to it, and
    // its message is no longer marked as streaming.
    EXPECT_EQ(streaming->lastMessage()->content(), QStringLiteral("part"));
    EXPECT_FALSE(ChatMessageCell::isMessageStreaming(streaming->lastMessage()->messageID()));
}

TEST_F(ChatScreenTest, LoadConversationNotification)
{
    Launched app;
    ChatViewController* chat = app.chat();
    const ConversationPtr shown = chat->conversation();
    ConversationPtr other = ConversationStore::sharedStore().createNewConversation();
    other->appendMessage(Message::messageWithRole(Message::User, QStringLiteral("older")));
    // The other conversation is saved before the notification names its ID.
    ConversationStore::sharedStore().saveConversation(other);

    auto& center = sys::NotificationCenter::defaultCenter();
    const QString name = QString::fromLatin1(ChatViewControllerDidLoadConversationNotification);
    // A notification with no user info, and one with an unknown ID, must both leave the shown
    // conversation alone.
    center.post(name, {});
    center.post(name, { { QStringLiteral("conversationID"), QStringLiteral("NO-SUCH-ID") } });
    EXPECT_EQ(chat->conversation(), shown);
    center.post(name, { { QStringLiteral("conversationID"), other->conversationID() } });
    EXPECT_EQ(chat->conversation(), other);
    // The loaded conversation has one message, so the table shows exactly one row.
    EXPECT_EQ(chat->tableView()->numberOfRowsInSection(0), 1);
}

TEST_F(ChatScreenTest, SearchStatusBarSitsAboveTheInputBar)
{
    Launched app;
    ChatViewController* chat = app.chat();
    // Showing and hiding the status bar several times first must leave one bar that is laid out
    // like a single show.
    for (int i = 0; i < 3; ++i) {
        chat->showSearchStatus(QStringLiteral("AI 可调用搜索工具"));
        chat->hideSearchStatus();
    }
    chat->showSearchStatus(QStringLiteral("正在执行搜索…"));
    app.settle();
    const QRectF composer = chat->composer()->frame();
    // While shown, the status bar is 24 points high, directly above the input bar and as wide as
    // it. The table ends at the top of the status bar.
    EXPECT_EQ(chat->searchStatusView()->frame(), QRectF(0, composer.top() - 24, composer.width(), 24));
    EXPECT_EQ(chat->tableView()->frame().bottom(), composer.top() - 24);
    EXPECT_EQ(chat->searchStatusLabel()->text(), QStringLiteral("正在执行搜索…"));
    chat->hideSearchStatus();
    app.settle();
    // Once the bar is hidden, the table reaches the input bar again.
    EXPECT_EQ(chat->tableView()->frame().bottom(), chat->composer()->frame().top());
}

// The window made shorter and taller, with an input bar of one line or of three: a chat read at its end stays
// at its end, its last row above the input bar; one scrolled up keeps showing the rows it showed.
TEST_F(ChatScreenTest, AResizedWindowKeepsTheChatAtItsEndAboveTheInputBar)
{
    struct Case {
        const char* name;
        QList<int> heights; // the window's, one after the other
        bool threeLines; // typed into the input bar first
    };
    // The cases cover single resizes, round trips, and a series of small steps in both directions.
    const Case cases[] = {
        { "shorter", { 400 }, false },
        { "shorter, then taller", { 400, 568 }, false },
        { "taller, then shorter", { 700, 568 }, false },
        { "step by step, as under a drag", { 540, 500, 460, 420, 460, 500, 540, 568 }, false },
        { "three-line input bar, shorter, then taller", { 300, 568 }, true },
        { "three-line input bar, taller, then shorter", { 700, 480 }, true },
    };
    QString answer;
    for (int i = 0; i < 40; ++i)
        answer += QStringLiteral("word%1 ").arg(i);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case starts from the phone size, because the previous case's resizes stay in the
        // screen bounds.
        ui::Screen::setBounds(PhoneScreen);
        Launched app;
        ChatViewController* chat = app.chat();
        ConversationPtr longChat = ConversationStore::sharedStore().createNewConversation();
        for (int i = 0; i < 6; ++i) {
            longChat->appendMessage(Message::messageWithRole(Message::User, QStringLiteral("question %1").arg(i)));
            longChat->appendMessage(Message::messageWithRole(Message::Assistant, answer));
        }
        chat->loadConversation(longChat);
        if (c.threeLines) {
            ASSERT_TRUE(ui::testing::tap(chat->composer()->textView()));
            ASSERT_TRUE(ui::testing::typeText(QStringLiteral("one\ntwo\nthree"), chat->composer()->textView()));
            // Three lines of text grow the input bar past 60 points, taller than the 44 of a
            // single line.
            ASSERT_GT(chat->composer()->frame().height(), 60);
        }
        app.settle();
        ui::TableView* table = chat->tableView();
        // With 12 messages, the last row index is 11.
        const int last = int(longChat->messages().size()) - 1;

        for (int height : c.heights) {
            app.window()->resize(320, height);
            app.settle();
            const QRectF composer = chat->composer()->frame();
            EXPECT_EQ(composer.bottom(), chat->view()->bounds().bottom()) << height;
            EXPECT_EQ(table->frame().bottom(), composer.top()) << height;
            // An offset at or past the maximum means the table is pinned to its end after the
            // resize.
            EXPECT_GE(table->contentOffset().y(), table->maximumContentOffset().y()) << height;
            // The last row's bottom in view coordinates is the table's top plus the row's bottom,
            // minus the scroll offset. It must fall below the table's top and no lower than the
            // input bar's top.
            const double lastBottom = table->frame().top() + table->rectForRowAtIndexPath({ 0, last }).bottom()
                - table->contentOffset().y();
            EXPECT_GT(lastBottom, table->frame().top()) << height;
            EXPECT_LE(lastBottom, composer.top()) << height;
        }

        app.window()->resize(320, 568);
        app.settle();
        // The second pass scrolls so that row 3's top sits at the top of the visible area. Every
        // resize must then keep both that offset and row 3 at that point.
        const double readingAt = table->rectForRowAtIndexPath({ 0, 3 }).top();
        table->setContentOffset(QPointF(0, readingAt));
        for (int height : c.heights) {
            app.window()->resize(320, height);
            app.settle();
            EXPECT_EQ(table->contentOffset().y(), readingAt) << height;
            EXPECT_EQ(table->indexPathForRowAtPoint(table->contentOffset()), (ui::IndexPath { 0, 3 })) << height;
        }
    }
}

TEST_F(ChatScreenTest, ScrollAndLayoutMaths)
{
    // With 300 of content in a 500 view, the result is 0 less the third argument, so 10 gives -10.
    // With 1000 of content, the result is 548.
    EXPECT_EQ(ChatViewController::bottomOffsetY(300, 500, 0, 44), 0);
    EXPECT_EQ(ChatViewController::bottomOffsetY(300, 500, 10, 44), -10);
    EXPECT_EQ(ChatViewController::bottomOffsetY(1000, 500, 0, 44), 548);
    // With a 320 by 504 view, 216 points taken off below, and a 68-point composer, the composer
    // starts at 504 − 216 − 68 = 220. The 24-point status bar sits at 196, and the table runs from
    // 0 to 196.
    const auto layout = ChatViewController::layoutFor(QSizeF(320, 504), 0, 320, 216, 68, true);
    EXPECT_EQ(layout.composer, QRectF(0, 504 - 216 - 68, 320, 68));
    EXPECT_EQ(layout.table, QRectF(0, 0, 320, 504 - 216 - 68 - 24));
    EXPECT_EQ(layout.status, QRectF(0, 504 - 216 - 68 - 24, 320, 24));
}

TEST_F(ChatScreenTest, MenuSheetOpensStartsANewChatAndCloses)
{
    Launched app;
    DrawerViewController* drawer = app.drawer();
    ChatViewController* chat = app.chat();
    chat->conversation()->appendMessage(Message::messageWithRole(Message::User, QStringLiteral("hello")));
    const ConversationPtr before = chat->conversation();

    // The chat screen's menu button toggles the sheet.
    ui::NavigationBar* bar = drawer->mainNavigationController()->navigationBar();
    ASSERT_TRUE(ui::testing::tap(bar->viewForItem(chat->navigationItem()->leftBarButtonItem().get())));
    app.settle();
    // The open sheet is shown with its top at 0. The menu has one row in section 0 and five in
    // section 1.
    EXPECT_TRUE(drawer->isOpen());
    EXPECT_FALSE(drawer->sheetView()->isHidden());
    EXPECT_EQ(drawer->sheetView()->frame().top(), 0);
    EXPECT_EQ(drawer->menuTable()->numberOfRowsInSection(0), 1);
    EXPECT_EQ(drawer->menuTable()->numberOfRowsInSection(1), 5);

    // The 新对话 row: the sheet closes first, the new chat follows the close.
    ui::TableView* table = drawer->menuTable();
    const QRectF row = table->rectForRowAtIndexPath(ui::IndexPath { 0, 0 });
    // The tap point is the row's center moved by the table's scroll offset, converting the row's
    // content position into the table's visible coordinates.
    ASSERT_TRUE(ui::testing::tap(table, QPointF(row.center().x(), row.center().y() - table->contentOffset().y())));
    EXPECT_FALSE(drawer->isOpen());
    // Right after the tap the sheet is already closed, but the conversation is still the old one.
    // The new conversation only arrives later, so the test has to wait for it.
    EXPECT_EQ(chat->conversation(), before);
    ASSERT_TRUE(test::waitUntil([&] { return chat->conversation() != before; }, chattest::WaitSeconds));
    app.settle();
    EXPECT_TRUE(drawer->sheetView()->isHidden());
    // Once closed, the sheet is hidden and moved fully above the top edge, with its bottom at 0.
    EXPECT_EQ(drawer->sheetView()->frame().bottom(), 0);
    EXPECT_TRUE(chat->conversation()->messages().isEmpty());

    // The sheet keeps the status bar in the theme's style while open and gives the old one back.
    ui::Application::shared().setStatusBarStyle(ui::StatusBarStyle::LightContent);
    drawer->openSidebar();
    // The app's style is LightContent before the sheet opens. While the sheet is open, the status
    // bar uses Default, the light theme's style.
    EXPECT_EQ(ui::Application::shared().statusBarStyle(), ui::StatusBarStyle::Default);
    drawer->closeSidebarAnimated(false);
    EXPECT_EQ(ui::Application::shared().statusBarStyle(), ui::StatusBarStyle::LightContent);
    EXPECT_TRUE(drawer->sheetView()->isHidden());

    // Toggling twice ends closed.
    drawer->toggleSidebar();
    drawer->toggleSidebar();
    app.settle();
    EXPECT_FALSE(drawer->isOpen());
    EXPECT_TRUE(drawer->sheetView()->isHidden());
}

TEST_F(ChatScreenTest, SettingsScreenStoresTheConnection)
{
    Launched app;
    DrawerViewController* drawer = app.drawer();
    drawer->openSidebar();
    app.settle();
    ui::TableView* table = drawer->menuTable();
    const QRectF row = table->rectForRowAtIndexPath(ui::IndexPath { 1, 3 });
    // Row 3 of section 1 opens the settings screen, which is pushed as the second controller on
    // the main navigation stack.
    ASSERT_TRUE(ui::testing::tap(table, QPointF(row.center().x(), row.center().y() - table->contentOffset().y())));
    ASSERT_TRUE(test::waitUntil([&] { return drawer->mainNavigationController()->viewControllers().size() == 2; }, chattest::WaitSeconds));
    auto* settings = dynamic_cast<SettingsViewController*>(drawer->mainNavigationController()->topViewController());
    ASSERT_TRUE(settings);
    EXPECT_EQ(settings->title(), QStringLiteral("设置"));
    app.settle();
    ui::TextField* baseURL = settings->fields().value(QString::fromLatin1(SettingsKeyBaseURL));
    ui::TextField* apiKey = settings->fields().value(QString::fromLatin1(SettingsKeyAPIKey));
    ASSERT_TRUE(baseURL && apiKey);
    // The API key field masks what is typed.
    EXPECT_TRUE(apiKey->isSecureTextEntry());

    // The base URL field is emptied first, so the typed address replaces whatever it held.
    baseURL->setText(QString());
    ASSERT_TRUE(ui::testing::typeText(QStringLiteral("https://api.example.test/v1"), baseURL));
    ASSERT_TRUE(ui::testing::typeText(QStringLiteral("sk-typed"), apiKey));
    // The connection the chat would use already reflects the typed values, with no separate save
    // step.
    const QVariantMap connection = ModelManagementViewController::resolvedConnectionForChat();
    EXPECT_EQ(connection.value("baseURL").toString(), QStringLiteral("https://api.example.test/v1"));
    EXPECT_EQ(connection.value("apiKey").toString(), QStringLiteral("sk-typed"));
    // The typed API key is not written to user defaults.
    EXPECT_FALSE(sys::UserDefaults::standard().contains(QString::fromLatin1(SettingsKeyAPIKey)));
}

}
