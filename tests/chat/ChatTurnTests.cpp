// The chat turn without widgets: its texts and request list, its callbacks, its redraw throttle, and whole
// turns against loopback providers.

#include "ChatTestSupport.h"

#include "Controllers/ModelManagementViewController.h"
#include "Services/Logger.h"
#include "Services/SecretRedaction.h"
#include "support/TestUtil.h"
#include "sys/Clock.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <gtest/gtest.h>

using chattest::archived;
using chattest::RecordingScreen;
using test::LoopbackResponse;
using test::LoopbackServer;

namespace {

// OutputFormat ends every expected system prompt; DeepThinking follows it only when deep thinking
// is asked for.
const QString OutputFormat = QString::fromUtf8(
    "\n\nOutput format: Use plain markdown for lists (- item, 1. item), tables (| col1 | col2 |), blockquotes (> text), "
    "and explanations. Do NOT wrap lists, tables, blockquotes, or normal prose in ``` code fences — code fences are "
    "for actual code only. Keep responses concise unless asked for detail.");
const QString DeepThinking
    = QStringLiteral(" Think step by step before answering. Reasoning goes in reasoning_content, not in the answer.");

// std::get_if gives null when the element holds another alternative, so a check against a message
// fails on the comparison instead of throwing.
MessagePtr requestMessage(const RequestMessage& element)
{
    const MessagePtr* message = std::get_if<MessagePtr>(&element);
    return message ? *message : MessagePtr();
}

// Each test gets a fresh RecordingScreen and a ChatTurn bound to it. The screen is declared first,
// so it is built before the turn and destroyed after it.
class ChatTurnTest : public ::testing::Test {
protected:
    // Without the user identity line, prompt texts can be compared exactly.
    void SetUp() override { CharacterManagementViewController::setInjectUserIdentity(false); }
    void TearDown() override
    {
        // This undoes any manual clock set by a test and lets queued saves finish, so neither
        // carries into the next test.
        sys::Clock::restoreForTesting();
        ConversationStore::sharedStore().waitForPendingWritesForTesting();
    }

    ConversationPtr showNewConversation()
    {
        ConversationPtr conversation = ConversationStore::sharedStore().createNewConversation();
        turn.setConversation(conversation);
        return conversation;
    }
    MessagePtr lastMessage() const { return turn.conversation()->lastMessage(); }
    // The turn ends by calling setComposerStreaming(false), so this returns false only if that has
    // not happened within WaitSeconds.
    bool waitForEnd()
    {
        return test::waitUntil([&] { return !screen.streaming; }, chattest::WaitSeconds);
    }

    RecordingScreen screen;
    ChatTurn turn { screen };
};

TEST_F(ChatTurnTest, SystemPromptTexts)
{
    // With nothing stored, the prompt is the default line plus the format text, and the thinking
    // text when asked for.
    EXPECT_EQ(ChatTurn::systemPrompt(false), QStringLiteral("You are a helpful assistant.") + OutputFormat);
    EXPECT_EQ(ChatTurn::systemPrompt(true), QStringLiteral("You are a helpful assistant.") + OutputFormat + DeepThinking);

    // The stored prompt goes through the character composition; an empty stored prompt stays empty.
    sys::UserDefaults::standard().setString(QString::fromLatin1(SettingsKeySystemPrompt), QStringLiteral("Be brief."));
    CharacterManagementViewController::saveCharacters({ QVariantMap { { "name", "Pirate" }, { "prompt", "Talk like a pirate." } } });
    CharacterManagementViewController::setActiveCharacterName(QStringLiteral("Pirate"));
    // With a character active, the prompt is the role line with the character's prompt, a newline,
    // then the stored prompt.
    EXPECT_EQ(ChatTurn::systemPrompt(false),
        QStringLiteral("You are playing the role of \"Pirate\". Talk like a pirate.\nBe brief.") + OutputFormat);
    CharacterManagementViewController::setActiveCharacterName(QString());
    sys::UserDefaults::standard().setString(QString::fromLatin1(SettingsKeySystemPrompt), QString(""));
    EXPECT_EQ(ChatTurn::systemPrompt(true), OutputFormat + DeepThinking);
}

// Expected order: SYS, PRE, the first user message itself, a picture-free copy of the drawn
// answer, the "…" answer and the new user message; the placeholder is left out. Only the copy
// loses its pictures, so the shown answer keeps them.
TEST_F(ChatTurnTest, RequestListSendsEverythingButThePlaceholderAndNoPicturesOfAnswers)
{
    ConversationPtr conversation = Conversation::newConversation();
    MessagePtr firstUser = Message::messageWithRole(Message::User, QStringLiteral("draw a cat"));
    firstUser->setImages({ QStringLiteral("data:image/jpeg;base64,USER") });
    MessagePtr drawnAnswer = Message::messageWithRole(Message::Assistant, QStringLiteral("here it is"));
    drawnAnswer->setImages({ QStringLiteral("data:image/png;base64,TOOL") });
    drawnAnswer->setThinking(QStringLiteral("why"));
    // An earlier answer that happens to read "…" is still sent: the placeholder is known by identity.
    MessagePtr ellipsisAnswer = Message::messageWithRole(Message::Assistant, QStringLiteral("…"));
    MessagePtr newUser = Message::messageWithRole(Message::User, QStringLiteral("again"));
    MessagePtr placeholder = Message::messageWithRole(Message::Assistant, QStringLiteral("…"));
    for (const MessagePtr& message : { firstUser, drawnAnswer, ellipsisAnswer, newUser, placeholder })
        conversation->appendMessage(message);

    const RequestMessageList list = ChatTurn::requestMessageList(*conversation, QStringLiteral("SYS"), QStringLiteral("PRE"), placeholder);
    ASSERT_EQ(list.size(), 6u);
    EXPECT_EQ(requestMessage(list[0])->role(), int(Message::System));
    EXPECT_EQ(requestMessage(list[0])->content(), QStringLiteral("SYS"));
    EXPECT_EQ(requestMessage(list[1])->content(), QStringLiteral("PRE"));
    EXPECT_EQ(requestMessage(list[2]), firstUser); // a user's photos are sent
    const MessagePtr sentAnswer = requestMessage(list[3]);
    EXPECT_NE(sentAnswer, drawnAnswer);
    EXPECT_TRUE(sentAnswer->images().isEmpty());
    EXPECT_EQ(sentAnswer->content(), QStringLiteral("here it is"));
    EXPECT_EQ(drawnAnswer->images().size(), 1); // still shown
    EXPECT_EQ(requestMessage(list[4]), ellipsisAnswer);
    EXPECT_EQ(requestMessage(list[5]), newUser);

    // A first turn: the prompt and the user message.
    ConversationPtr first = Conversation::newConversation();
    MessagePtr hello = Message::messageWithRole(Message::User, QStringLiteral("hi"));
    MessagePtr pending = Message::messageWithRole(Message::Assistant, QStringLiteral("…"));
    first->appendMessage(hello);
    first->appendMessage(pending);
    const RequestMessageList firstList = ChatTurn::requestMessageList(*first, QStringLiteral("SYS"), QString(), pending);
    ASSERT_EQ(firstList.size(), 2u);
    EXPECT_EQ(requestMessage(firstList[1]), hello);
    // An empty prefix text adds no entry, and neither does an empty system prompt, which leaves
    // only the user message.
    EXPECT_EQ(ChatTurn::requestMessageList(*first, QString(), QString(), pending).size(), 1u);
}

TEST_F(ChatTurnTest, AnswerTexts)
{
    struct Case {
        QString fullText, reasoning;
        bool stopped;
        QString expected;
    };
    // A stop decides the text whenever there is no answer text, even with reasoning present;
    // reasoning is shown only for an unstopped turn with no text.
    const Case finished[] = {
        { "Hi", "R", false, "Hi" },
        { "Hi", "", true, "Hi" },
        { "", "R", false, QString::fromUtf8("（AI 完成了推理但未生成回复。推理内容：）\n\nR") },
        { "", "", false, QString::fromUtf8("⚠️ 服务器返回了空回复（详见日志——可能为上游异常）") },
        { "", "", true, QString::fromUtf8("（已停止生成）") },
        { "", "R", true, QString::fromUtf8("（已停止生成）") },
    };
    for (const Case& c : finished)
        EXPECT_EQ(ChatTurn::finishedAnswerText(c.fullText, c.reasoning, c.stopped), c.expected) << c.expected.toStdString();

    // A partial text of "…" is not added below the error, and a null error gives the default
    // network text.
    EXPECT_EQ(ChatTurn::failedAnswerText(QStringLiteral("HTTP 500: boom"), QStringLiteral("…")), QString::fromUtf8("⚠️ HTTP 500: boom"));
    EXPECT_EQ(ChatTurn::failedAnswerText(QString(), QString()), QString::fromUtf8("⚠️ 网络错误"));
    EXPECT_EQ(ChatTurn::failedAnswerText(QStringLiteral("cut"), QStringLiteral("Half an answ")),
        QString::fromUtf8("⚠️ cut\n\nHalf an answ"));
}

// Markdown marks are dropped and newlines become spaces. Bodies longer than 80 characters are cut
// with "…" added, and a body left empty gets the default text. In the tool case, ":::tool", ":::"
// and the three newlines give " Searching  Done".
TEST_F(ChatTurnTest, NotificationBodies)
{
    const QString hundred = QString(100, u'a');
    // The emoji's surrogate pair sits at indexes 79 and 80, so a cut at 80 would split it; the
    // body stops at 79.
    const QString emojiAt80 = QString(79, u'b') + QString::fromUtf8("😀") + QStringLiteral("tail");
    const std::pair<QString, QString> cases[] = {
        { QStringLiteral("**Hi**\n`x`"), QStringLiteral("Hi x") },
        { hundred, QString(80, u'a') + QStringLiteral("…") },
        { QString(80, u'c'), QString(80, u'c') },
        { QStringLiteral(""), QStringLiteral("AI 回复完成") },
        { QStringLiteral("**``**"), QStringLiteral("AI 回复完成") },
        { QStringLiteral(":::tool\nSearching\n:::\nDone"), QStringLiteral(" Searching  Done") },
        // A cut never splits a surrogate pair.
        { emojiAt80, QString(79, u'b') + QStringLiteral("…") },
    };
    for (const auto& [answer, body] : cases)
        EXPECT_EQ(ChatTurn::notificationBody(answer), body) << answer.toStdString();
}

TEST_F(ChatTurnTest, RedrawIntervalAndThrottle)
{
    auto& defaults = sys::UserDefaults::standard();
    const QString key = QString::fromLatin1(SettingsKeyStreamingInterval);
    // Unset, the interval is 0.3 s. Stored values are milliseconds: 50 gives 0.16, 5000 gives 1.0
    // and 450 gives 0.45.
    EXPECT_DOUBLE_EQ(ChatTurn::redrawInterval(), 0.3);
    const std::pair<qint64, double> intervals[] = { { 50, 0.16 }, { 5000, 1.0 }, { 450, 0.45 } };
    for (const auto& [stored, seconds] : intervals) {
        defaults.setInteger(key, stored);
        EXPECT_DOUBLE_EQ(ChatTurn::redrawInterval(), seconds);
    }
    defaults.removeObject(key);

    // Under a manual clock, time moves only through advanceForTesting, so the throttle can be
    // checked exactly.
    sys::Clock::setManualForTesting(QDateTime::currentDateTime());
    ConversationPtr conversation = showNewConversation();
    // There is no assistant message yet, so the forced-free refresh draws nothing.
    turn.refreshLastRow();
    EXPECT_EQ(screen.redraws, 0); // nothing to draw yet

    conversation->appendMessage(Message::messageWithRole(Message::Assistant, QStringLiteral("…")));
    const QString id = conversation->conversationID();
    // Chunks carry the whole text so far, which replaces the content. The first chunk draws at
    // once; the second chunk at 0 s and the thinking at 0.29 s fall inside 0.3 s, so they are only
    // stored. The chunk at 0.31 s draws again.
    turn.didReceiveChunkForConversationID(&turn.networkService(), id, QStringLiteral("a"));
    EXPECT_EQ(screen.redraws, 1);
    turn.didReceiveChunkForConversationID(&turn.networkService(), id, QStringLiteral("ab"));
    sys::Clock::advanceForTesting(0.29);
    turn.didReceiveThinkingForConversationID(&turn.networkService(), id, QStringLiteral("t"));
    EXPECT_EQ(screen.redraws, 1);
    EXPECT_EQ(lastMessage()->content(), QStringLiteral("ab")); // stored at once, drawn later
    EXPECT_EQ(lastMessage()->thinking(), QStringLiteral("t"));
    sys::Clock::advanceForTesting(0.02);
    turn.didReceiveChunkForConversationID(&turn.networkService(), id, QStringLiteral("abc"));
    EXPECT_EQ(screen.redraws, 2);
    turn.refreshLastRow(true); // forced redraws skip the throttle
    EXPECT_EQ(screen.redraws, 3);
}

TEST_F(ChatTurnTest, CallbacksOfAnotherConversationChangeNothing)
{
    ConversationPtr conversation = showNewConversation();
    MessagePtr user = Message::messageWithRole(Message::User, QStringLiteral("q"));
    user->setImages({ QStringLiteral("data:image/jpeg;base64,AA==") });
    conversation->appendMessage(user);
    conversation->appendMessage(Message::messageWithRole(Message::Assistant, QStringLiteral("…")));
    const QDateTime updated = conversation->updatedAt();
    NetworkService* service = &turn.networkService();

    // A different ID and an empty ID must both be ignored by every callback, including the
    // failure. The user's photo and updatedAt stay as they were, while a real failure clears the
    // photo.
    for (const QString& other : { QStringLiteral("OTHER"), QString() }) {
        turn.didReceiveChunkForConversationID(service, other, QStringLiteral("x"));
        turn.didReceiveThinkingForConversationID(service, other, QStringLiteral("x"));
        turn.didReceiveToolCallForConversationID(service, other, QStringLiteral("web_search"));
        turn.didReceiveToolCallStartedForConversationID(service, other);
        turn.didGenerateImageForConversationID(service, other, QStringLiteral("data:image/png;base64,AA=="));
        turn.didFinishForConversationID(service, other, QStringLiteral("x"));
        turn.didFailForConversationID(service, other, makeServiceError(500, QStringLiteral("x")));
    }
    EXPECT_EQ(lastMessage()->content(), QStringLiteral("…"));
    EXPECT_TRUE(lastMessage()->thinking().isEmpty());
    EXPECT_TRUE(lastMessage()->images().isEmpty());
    EXPECT_EQ(user->images().size(), 1);
    EXPECT_EQ(conversation->updatedAt(), updated);
    EXPECT_EQ(screen.redraws, 0);
    EXPECT_TRUE(screen.status.isNull());
    EXPECT_TRUE(screen.calls.isEmpty());

    // The shown conversation's tool reports reach the status bar; an image goes onto the answer.
    const QString id = conversation->conversationID();
    // An empty tool name is shown as "unknown".
    turn.didReceiveToolCallForConversationID(service, id, QString());
    EXPECT_EQ(screen.status, QStringLiteral("调用工具: unknown"));
    turn.didReceiveToolCallForConversationID(service, id, QStringLiteral("web_search"));
    EXPECT_EQ(screen.status, QStringLiteral("调用工具: web_search"));
    turn.didReceiveToolCallStartedForConversationID(service, id);
    EXPECT_EQ(screen.status, QStringLiteral("正在执行搜索…"));
    // An image goes onto the answer and redraws the row at once.
    turn.didGenerateImageForConversationID(service, id, QStringLiteral("data:image/png;base64,AA=="));
    EXPECT_EQ(lastMessage()->images(), QStringList { QStringLiteral("data:image/png;base64,AA==") });
    EXPECT_EQ(screen.redraws, 1);
}

TEST_F(ChatTurnTest, ReasoningIsIgnoredWhenTheLastMessageIsNoAnswer)
{
    ConversationPtr conversation = showNewConversation();
    conversation->appendMessage(Message::messageWithRole(Message::User, QStringLiteral("q")));
    // Thinking is stored only on an assistant message; here the last message is the user's.
    turn.didReceiveThinkingForConversationID(&turn.networkService(), conversation->conversationID(), QStringLiteral("t"));
    EXPECT_TRUE(lastMessage()->thinking().isEmpty());
    EXPECT_EQ(screen.redraws, 0);
}

TEST_F(ChatTurnTest, ImageModeChecksLeaveTheConversationAlone)
{
    ConversationPtr conversation = showNewConversation();
    // The last flag turns image mode on. The first call fails because a picture is attached, and
    // the second because no image model is saved. Each failure shows an alert, switches the
    // composer back off and adds no message.
    turn.sendUserMessage(QStringLiteral("cat"), { QStringLiteral("data:image/jpeg;base64,AA==") }, false, false, true);
    turn.sendUserMessage(QStringLiteral("cat"), {}, false, false, true);
    EXPECT_EQ(screen.calls, (QStringList { QStringLiteral("alert:生图模式不支持附带图片|请先删除附图，或关闭生图开关。"),
                                QStringLiteral("streaming:0"),
                                QStringLiteral("alert:未添加生图模型|请到 模型管理 → 添加模型，把模型类型选为「生图模型」（如智谱 cogview-3plus）。"),
                                QStringLiteral("streaming:0") }));
    EXPECT_TRUE(conversation->messages().isEmpty());
}

TEST_F(ChatTurnTest, SecretsAreCutFromServerTexts)
{
    // redactConfigured cuts the global key and each saved provider's keys, the search key
    // included, and puts "••••" in place of each.
    SettingsViewController::setCredentialSetting(QString::fromLatin1(SettingsKeyAPIKey), QStringLiteral("sk-global-0123"));
    ModelManagementViewController::saveProviders({ QVariantMap { { "template", "openai" }, { "apiKey", "sk-provider-abcd" },
        { "autonomousSearchKey", "search-key-1" }, { "models", QVariantList() } } });
    EXPECT_EQ(SecretRedaction::redactConfigured(
                  QStringLiteral("bad key sk-global-0123, also sk-provider-abcd and search-key-1; x stays")),
        QStringLiteral("bad key ••••, also •••• and ••••; x stays"));
    // The longer of two overlapping keys goes whole; very short "keys" are not cut out of the text.
    EXPECT_EQ(SecretRedaction::redact(QStringLiteral("key sk-abcdef!"), { QStringLiteral("sk-abc"), QStringLiteral("sk-abcdef") }),
        QStringLiteral("key ••••!"));
    EXPECT_EQ(SecretRedaction::redact(QStringLiteral("x marks"), { QStringLiteral("x") }), QStringLiteral("x marks"));
}

// ---- Whole turns over loopback providers ---------------------------------------------------------------

class ChatTurnStreamTest : public ChatTurnTest {
protected:
    // Each test gets its own loopback server, and configureProvider points the settings at it.
    LoopbackServer server;
};

TEST_F(ChatTurnStreamTest, OpenAITurnWithReasoningIsDrawnSavedAndArchived)
{
    chattest::configureProvider(server, QStringLiteral("deepseek"));
    // The deepseek template uses the OpenAI stream format here.
    server.enqueue(LoopbackResponse::eventStream(test::events::openAI({ test::events::openAIReasoning(QStringLiteral("Think.")),
        test::events::openAIContent(QStringLiteral("**Hello**")), test::events::openAIContent(QStringLiteral(" there")) })));

    // Sending with no conversation shown makes one first.
    turn.sendUserMessage(QStringLiteral("hi"), {}, true, false, false);
    ASSERT_TRUE(turn.conversation());
    const QString id = turn.conversation()->conversationID();
    const MessagePtr answer = lastMessage();
    // The first five screen calls come in this order: reload, animated scroll, placeholder update,
    // composer on, and the new answer marked as streaming.
    EXPECT_EQ(screen.calls.mid(0, 5), (QStringList { "reload", "scroll:1", "placeholder", "streaming:1", "markStreaming:" + answer->messageID() }));
    EXPECT_TRUE(screen.streaming);
    ASSERT_TRUE(waitForEnd());

    EXPECT_EQ(answer->content(), QStringLiteral("**Hello** there"));
    EXPECT_EQ(answer->thinking(), QStringLiteral("Think."));
    EXPECT_EQ(screen.calls.last(), QStringLiteral("streaming:0"));
    EXPECT_TRUE(screen.calls.contains("markDone:" + answer->messageID()));
    EXPECT_GE(screen.redraws, 1);
    EXPECT_TRUE(screen.notifications.isEmpty()); // the application is active

    const QJsonObject sent = QJsonDocument::fromJson(server.requests().first().body).object();
    const QJsonArray messages = sent.value("messages").toArray();
    // Only the system prompt and "hi" are sent; the "…" placeholder is not. The first flag of the
    // send asked for deep thinking, so the prompt ends with DeepThinking.
    ASSERT_EQ(messages.size(), 2);
    EXPECT_EQ(messages[0].toObject().value("content").toString(),
        QStringLiteral("You are a helpful assistant.") + OutputFormat + DeepThinking);
    EXPECT_EQ(messages[1].toObject().value("content").toString(), QStringLiteral("hi"));
    EXPECT_EQ(sent.value("model").toString(), QStringLiteral("model-x"));
    // The key comes from the default in configureProvider.
    EXPECT_EQ(server.requests().first().header("Authorization"), "Bearer sk-loopback-secret");

    // The conversation is read back from disk, so the title taken from the first user message and
    // both texts must have been saved.
    const ConversationPtr stored = archived(id);
    ASSERT_TRUE(stored);
    ASSERT_EQ(stored->messages().size(), 2);
    EXPECT_EQ(stored->title(), QStringLiteral("hi"));
    EXPECT_EQ(stored->messages()[0]->content(), QStringLiteral("hi"));
    EXPECT_EQ(stored->messages()[1]->content(), QStringLiteral("**Hello** there"));
    EXPECT_EQ(stored->messages()[1]->thinking(), QStringLiteral("Think."));
}

TEST_F(ChatTurnStreamTest, AnthropicTurnInTheBackgroundPostsANotification)
{
    chattest::configureProvider(server, QStringLiteral("anthropic"));
    server.enqueue(LoopbackResponse::eventStream(test::events::anthropic({ test::events::anthropicThinkingDelta(QStringLiteral("Hmm.")),
        test::events::anthropicTextDelta(QStringLiteral("Hi\n")), test::events::anthropicTextDelta(QStringLiteral("`x`")),
        test::events::anthropicMessageStop() })));
    // With the app inactive, the finished answer posts a notification whose body comes from
    // notificationBody: "Hi\n`x`" becomes "Hi x".
    screen.active = false;
    showNewConversation();
    turn.sendUserMessage(QStringLiteral("hello"), {}, true, false, false);
    ASSERT_TRUE(waitForEnd());
    EXPECT_EQ(lastMessage()->content(), QStringLiteral("Hi\n`x`"));
    EXPECT_EQ(lastMessage()->thinking(), QStringLiteral("Hmm."));
    EXPECT_EQ(screen.notifications, QStringList { QStringLiteral("Hi x") });
    // The base URL ends in /v1, so the Anthropic request goes to /v1/messages.
    EXPECT_EQ(server.requests().first().target, "/v1/messages");
}

TEST_F(ChatTurnStreamTest, StopMidStreamKeepsThePartialAnswer)
{
    chattest::configureProvider(server, QStringLiteral("openai"));
    // The server holds back "er" until release(), so stop() comes between the two parts.
    server.enqueue(chattest::heldOpenAIStream({ test::events::openAIReasoning(QStringLiteral("Plan")),
        test::events::openAIContent(QStringLiteral("Half an answ")) }, { test::events::openAIContent(QStringLiteral("er")) }));
    showNewConversation();
    turn.sendUserMessage(QStringLiteral("q"), {}, true, false, false);
    ASSERT_TRUE(test::waitUntil([&] { return lastMessage()->content() == QStringLiteral("Half an answ"); }, chattest::WaitSeconds));

    turn.stop();
    EXPECT_FALSE(screen.streaming);
    EXPECT_EQ(lastMessage()->content(), QStringLiteral("Half an answ"));
    EXPECT_EQ(lastMessage()->thinking(), QStringLiteral("Plan"));
    const QString id = turn.conversation()->conversationID();
    // Text that arrives after the stop must change neither the shown answer nor the saved one.
    server.release();
    test::drainMainQueue(0.2);
    EXPECT_EQ(lastMessage()->content(), QStringLiteral("Half an answ"));
    EXPECT_EQ(archived(id)->messages().last()->content(), QStringLiteral("Half an answ"));
}

TEST_F(ChatTurnStreamTest, StopBeforeTheFirstWordIsNoServerFailure)
{
    chattest::configureProvider(server, QStringLiteral("openai"));
    server.enqueue(chattest::heldOpenAIStream({ test::events::openAIReasoning(QStringLiteral("Plan")) }));
    showNewConversation();
    turn.sendUserMessage(QStringLiteral("q"), {}, true, false, false);
    ASSERT_TRUE(test::waitUntil([&] { return !lastMessage()->thinking().isEmpty(); }, chattest::WaitSeconds));
    turn.stop();
    // With no answer text yet, a stop gives the stopped text, as finishedAnswerText("", "Plan",
    // true) does, not a server failure text; the reasoning is kept.
    EXPECT_EQ(lastMessage()->content(), QString::fromUtf8("（已停止生成）"));
    EXPECT_EQ(lastMessage()->thinking(), QStringLiteral("Plan"));
    server.release();
}

TEST_F(ChatTurnStreamTest, FailureMidStreamKeepsThePartialAnswerBelowTheErrorWithoutKeys)
{
    chattest::configureProvider(server, QStringLiteral("anthropic"));
    LoopbackResponse response;
    response.send(LoopbackResponse::head(200, { { "Content-Type", "text/event-stream" }, { "Transfer-Encoding", "chunked" } }));
    // The stream sends some text and then an error event whose message holds the configured key.
    for (const QByteArray& event : test::events::anthropic({ test::events::anthropicTextDelta(QStringLiteral("Partial")),
             QJsonObject { { "type", "error" }, { "error", QJsonObject { { "type", "overloaded_error" },
                                                  { "message", "Overloaded for key sk-loopback-secret" } } } } }))
        response.send(LoopbackResponse::chunk(event));
    response.send(LoopbackResponse::lastChunk());
    server.enqueue(response);

    ConversationPtr conversation = showNewConversation();
    MessagePtr withPhoto = Message::messageWithRole(Message::User, QStringLiteral("look"));
    withPhoto->setImages({ QStringLiteral("data:image/jpeg;base64,AA==") });
    conversation->appendMessage(withPhoto);
    conversation->appendMessage(Message::messageWithRole(Message::Assistant, QStringLiteral("seen")));
    turn.sendUserMessage(QStringLiteral("and now?"), {}, false, false, false);
    ASSERT_TRUE(waitForEnd());

    const QString content = lastMessage()->content();
    // The stored answer is "⚠️ " with the redacted error, then a blank line and the partial text.
    EXPECT_TRUE(content.startsWith(QString::fromUtf8("⚠️ "))) << content.toStdString();
    EXPECT_TRUE(content.endsWith(QStringLiteral("\n\nPartial"))) << content.toStdString();
    EXPECT_TRUE(content.contains(QStringLiteral("••••")));
    EXPECT_FALSE(content.contains(QStringLiteral("sk-loopback-secret")));
    // After this failure the earlier user photo is cleared.
    EXPECT_TRUE(withPhoto->images().isEmpty()); // a later turn no longer sends the photo
    EXPECT_EQ(archived(conversation->conversationID())->messages().last()->content(), content);

    Logger::sharedLogger().waitForPendingWritesForTesting();
    // The key is also kept out of the log, not only out of the answer.
    EXPECT_FALSE(Logger::sharedLogger().readAllLog().contains(QStringLiteral("sk-loopback-secret")));
}

TEST_F(ChatTurnStreamTest, WebSearchWithoutTavilyKeyRunsWithoutSearchTools)
{
    chattest::configureProvider(server, QStringLiteral("openai"));
    server.enqueue(chattest::heldOpenAIStream({ test::events::openAIContent(QStringLiteral("ok")) }));
    showNewConversation();
    // The second flag asks for web search. Without a Tavily key the status says so and the search
    // tools stay off for this turn.
    turn.sendUserMessage(QStringLiteral("news?"), {}, false, true, false);
    EXPECT_EQ(screen.status, QStringLiteral("未配置 Tavily API Key，搜索不可用"));
    EXPECT_FALSE(turn.networkService().enableWebSearchTools());
    server.release();
    ASSERT_TRUE(waitForEnd());
    // The status is cleared when the turn ends.
    EXPECT_TRUE(screen.status.isNull());

    // With a key the status announces the search tool and the stored maximum is used.
    SettingsViewController::setCredentialSetting(QString::fromLatin1(SettingsKeyTavilyAPIKey), QStringLiteral("tvly-key"));
    sys::UserDefaults::standard().setInteger(QString::fromLatin1(SettingsKeyTavilyMaxResults), 20);
    server.enqueue(chattest::heldOpenAIStream({ test::events::openAIContent(QStringLiteral("ok")) }));
    turn.sendUserMessage(QStringLiteral("news?"), {}, false, true, false);
    EXPECT_EQ(screen.status, QStringLiteral("AI 可调用搜索工具"));
    EXPECT_TRUE(turn.networkService().enableWebSearchTools());
    // A stored maximum of 20 reaches the service as 4.
    EXPECT_EQ(turn.networkService().tavilyMaxResults(), 4);
    server.release();
    ASSERT_TRUE(waitForEnd());
}

TEST_F(ChatTurnStreamTest, TeardownEndsTheStreamWithoutACallback)
{
    chattest::configureProvider(server, QStringLiteral("openai"));
    server.enqueue(chattest::heldOpenAIStream({ test::events::openAIContent(QStringLiteral("part")) }, { test::events::openAIContent(QStringLiteral("more")) }));
    showNewConversation();
    turn.sendUserMessage(QStringLiteral("q"), {}, false, false, false);
    ASSERT_TRUE(test::waitUntil([&] { return lastMessage()->content() == QStringLiteral("part"); }, chattest::WaitSeconds));
    const MessagePtr answer = lastMessage();
    // teardown ends the stream at once: the composer goes off and the answer is marked done. The
    // text released afterwards is never appended.
    turn.teardown();
    EXPECT_FALSE(screen.streaming);
    EXPECT_TRUE(screen.calls.contains("markDone:" + answer->messageID()));
    server.release();
    test::drainMainQueue(0.2);
    EXPECT_EQ(answer->content(), QStringLiteral("part"));
}

}
