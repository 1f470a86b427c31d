// The tool-call loop against a scripted provider on the loopback server.

#include "Models/Message.h"
#include "Services/NetworkService.h"
#include "support/LoopbackServer.h"
#include "support/TestUtil.h"
#include "sys/UserDefaults.h"

#include <QJsonDocument>
#include <gtest/gtest.h>

using test::LoopbackResponse;
using test::LoopbackServer;
namespace ev = test::events;

namespace {

// Turns each delegate callback into a "kind|payload" string in arrival order, so tests can compare
// whole event sequences. ended() turns true once any finish or fail event is present, and ofKind
// keeps the events whose text starts with the kind followed by a bar.
class Recorder final : public NetworkServiceDelegate {
public:
    QStringList events;
    void didReceiveChunkForConversationID(NetworkService*, const QString&, const QString& text) override { events << QStringLiteral("chunk|") + text; }
    void didReceiveThinkingForConversationID(NetworkService*, const QString&, const QString& text) override { events << QStringLiteral("thinking|") + text; }
    void didReceiveToolCallStartedForConversationID(NetworkService*, const QString& id) override { events << QStringLiteral("toolsStarted|") + id; }
    void didGenerateImageForConversationID(NetworkService*, const QString&, const QString& url) override { events << QStringLiteral("image|") + url; }
    void didFinishForConversationID(NetworkService*, const QString& id, const QString& text) override { events << QStringLiteral("finish|") + id + u'|' + text; }
    void didFailForConversationID(NetworkService*, const QString&, const ServiceError& error) override { events << QStringLiteral("fail|") + error.localizedDescription; }
    bool ended() const
    {
        for (const QString& event : events)
            if (event.startsWith(QLatin1String("finish|")) || event.startsWith(QLatin1String("fail|")))
                return true;
        return false;
    }
    QStringList ofKind(const QString& kind) const
    {
        QStringList out;
        for (const QString& event : events)
            if (event.startsWith(kind + u'|'))
                out << event;
        return out;
    }
};

// Builds one streamed chunk holding a single tool-call fragment. A null id or name leaves that key
// out, as later fragments of the same call do, so the service must join fragments by index. For
// example, three deltas at index 0 carrying {"tz, ":" and UTC"} join into {"tz":"UTC"}.
QJsonObject toolCallDelta(int index, const char* id, const char* name, const QString& arguments)
{
    QJsonObject function { { "arguments", arguments } };
    if (name)
        function.insert("name", QString::fromUtf8(name));
    QJsonObject call { { "index", index }, { "type", "function" }, { "function", function } };
    if (id)
        call.insert("id", QString::fromUtf8(id));
    return ev::openAIChunk(QJsonObject { { "tool_calls", QJsonArray { call } } });
}

QJsonObject bodyOf(const test::LoopbackRequest& request)
{
    return QJsonDocument::fromJson(request.body).object();
}

// The service appends this to the last tool result of a turn. Tests match tool message contents
// against it with endsWith or exact equality.
const QString FinalRequest = QStringLiteral("\n\n---\nPlease now provide your final answer to the user based on the above tool results.");

class ToolLoopTest : public ::testing::Test {
protected:
    void SetUp() override { service.setDelegate(&recorder); }

    // Streams one chat for conversation CONV with two opening messages, so every request's
    // messages array begins with those two. The result tells whether streaming started.
    bool start(const QString& provider = QStringLiteral("openai"))
    {
        return service.streamChatWithUseTransit(false, {}, server.url(QStringLiteral("/v1")), provider,
            QStringLiteral("sk"), QStringLiteral("gpt-x"), 0.5f,
            { Message::messageWithRole(2, QStringLiteral("sys")), Message::messageWithRole(0, QStringLiteral("What time is it?")) },
            QStringLiteral("CONV"));
    }

    // Members are destroyed in reverse order, so the service goes first, before the recorder and
    // server it refers to.
    LoopbackServer server;
    Recorder recorder;
    NetworkService service;
};

TEST_F(ToolLoopTest, MultiTurnConversationWithStatusAndReasoningBlocks)
{
    service.setThinkingEnabled(true);
    // Turn 1: reasoning and two calls, the first one's arguments split over three deltas, the second
    // without an id for a tool that does not exist. Turn 2: text and one call. Then the answer.
    server.enqueue(LoopbackResponse::eventStream(ev::openAI({
        ev::openAIReasoning(QStringLiteral("R1")),
        toolCallDelta(0, "c1", "get_current_time", QStringLiteral("{\"tz")),
        toolCallDelta(0, nullptr, nullptr, QStringLiteral("\":\"")),
        toolCallDelta(0, nullptr, nullptr, QStringLiteral("UTC\"}")),
        toolCallDelta(1, nullptr, "mystery", QStringLiteral("")),
    })));
    server.enqueue(LoopbackResponse::eventStream(ev::openAI({
        ev::openAIContent(QStringLiteral("Checked. ")),
        toolCallDelta(0, "c2", "get_device_info", QStringLiteral("{}")),
    })));
    server.enqueue(LoopbackResponse::eventStream(ev::openAI({ ev::openAIContent(QStringLiteral("Final answer.")) })));

    ASSERT_TRUE(start());
    ASSERT_TRUE(test::waitUntil([&] { return recorder.ended(); }, 20));

    // This separator is added to the thinking at each turn boundary. Turn 2 has no reasoning of
    // its own but still adds one, so after three turns accumulatedThinking is R1 followed by two
    // separators.
    const QString separator = QString::fromUtf8("\n\n──────────\n\n");
    // Turn 1's visible text is the thinking block, then one progress block per call in index
    // order. The unknown tool gets the generic progress text naming mystery.
    const QString turn1 = QStringLiteral("\n:::thinking\nR1\n:::\n") + QString::fromUtf8("\n\n:::tool\n获取时间中…\n:::\n\n")
        + QString::fromUtf8("\n\n:::tool\n正在调用工具 mystery…\n:::\n\n");
    // After the tools run, the done blocks are appended after the progress blocks, one per call,
    // leaving the progress blocks in place.
    const QString done1 = QString::fromUtf8("\n:::tool\n已获取时间\n:::\n\n:::tool\n已完成工具调用 mystery\n:::\n");
    // Turn 2's text comes before its thinking block, and that block shows the accumulated thinking
    // so far, R1 plus a separator.
    const QString turn2 = QStringLiteral("Checked. \n:::thinking\nR1") + separator + QStringLiteral("\n:::\n")
        + QString::fromUtf8("\n\n:::tool\n获取设备简单信息中…\n:::\n\n");
    const QString done2 = QString::fromUtf8("\n:::tool\n已获取设备简单信息\n:::\n");
    EXPECT_EQ(recorder.ofKind("toolsStarted"), (QStringList { "toolsStarted|CONV", "toolsStarted|CONV" }));
    EXPECT_EQ(recorder.ofKind("finish"), QStringList { QStringLiteral("finish|CONV|") + turn1 + done1 + turn2 + done2 + QStringLiteral("Final answer.") });
    EXPECT_EQ(service.accumulatedThinking(), QStringLiteral("R1") + separator + separator);
    // Chunks carry the whole answer so far, not increments. One chunk ends after the progress
    // blocks, and a later one after the done blocks.
    EXPECT_TRUE(recorder.events.contains(QStringLiteral("chunk|") + turn1));
    EXPECT_TRUE(recorder.events.contains(QStringLiteral("chunk|") + turn1 + done1));

    ASSERT_EQ(server.requestCount(), 3);
    const QJsonObject second = bodyOf(server.requests().at(1));
    // Follow-up requests keep tool_choice set to auto, so the model may call tools again.
    EXPECT_EQ(second.value("tool_choice").toString(), QStringLiteral("auto"));
    const QJsonArray messages = second.value("messages").toArray();
    // 5 = the two opening messages, the assistant call message, and one tool message per call.
    ASSERT_EQ(messages.size(), 5);
    const QJsonObject call = messages.at(2).toObject();
    EXPECT_EQ(call.value("role").toString(), QStringLiteral("assistant"));
    // The call message has null content and lists both calls. The call without an id is sent with
    // an empty id and empty arguments.
    EXPECT_TRUE(call.value("content").isNull());
    EXPECT_EQ(call.value("tool_calls").toArray(), QJsonDocument::fromJson(R"([
        {"id":"c1","type":"function","function":{"name":"get_current_time","arguments":"{\"tz\":\"UTC\"}"}},
        {"id":"","type":"function","function":{"name":"mystery","arguments":""}}])").array());
    EXPECT_EQ(messages.at(3).toObject().value("tool_call_id").toString(), QStringLiteral("c1"));
    EXPECT_TRUE(messages.at(3).toObject().value("content").toString().startsWith(QLatin1String("Current time: ")));
    // An unknown tool still gets a tool message with an error as its content. Being the turn's
    // last result, it also carries FinalRequest.
    EXPECT_EQ(messages.at(4).toObject(),
        (QJsonObject { { "role", "tool" }, { "tool_call_id", "" }, { "content", QStringLiteral("Error: unknown tool mystery") + FinalRequest } }));

    const QJsonArray third = bodyOf(server.requests().at(2)).value("messages").toArray();
    ASSERT_EQ(third.size(), 7);
    // 7 = the five above plus turn 2's call message and tool message. Turn 2's call message
    // carries the visible answer so far, status blocks included, as its content.
    EXPECT_EQ(third.at(5).toObject().value("content").toString(), turn1 + done1 + QStringLiteral("Checked. "));
    EXPECT_TRUE(third.at(6).toObject().value("content").toString().startsWith(QLatin1String("Device: ")));
    EXPECT_TRUE(third.at(6).toObject().value("content").toString().endsWith(FinalRequest));
}

TEST_F(ToolLoopTest, ThinkingTemplatesSendEachTurnsReasoningBackWithItsToolCalls)
{
    struct Case {
        const char* provider;
        bool thinking;
        bool sendsReasoning;
    };
    // Reasoning goes back only for the deepseek and kimi templates with thinking on. With thinking
    // off, or with the openai template, the field is left out.
    const Case cases[] = {
        { "deepseek", true, true },
        { "kimi", true, true },
        { "deepseek", false, false },
        { "openai", true, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.provider) + (c.thinking ? " thinking" : " plain"));
        // The fixture's server and service live across all cases, so events are cleared and
        // request counts are taken relative to before.
        recorder.events.clear();
        const int before = server.requestCount();
        service.setThinkingEnabled(c.thinking);
        server.enqueue(LoopbackResponse::eventStream(ev::openAI({ ev::openAIReasoning(QStringLiteral("R1")),
            toolCallDelta(0, "c1", "get_current_time", QStringLiteral("{}")) })));
        server.enqueue(LoopbackResponse::eventStream(ev::openAI({ ev::openAIReasoning(QStringLiteral("R2")),
            toolCallDelta(0, "c2", "get_current_time", QStringLiteral("{}")) })));
        server.enqueue(LoopbackResponse::eventStream(ev::openAI({ ev::openAIContent(QStringLiteral("Done.")) })));
        ASSERT_TRUE(start(QString::fromLatin1(c.provider)));
        ASSERT_TRUE(test::waitUntil([&] { return recorder.ended(); }, 20));
        ASSERT_EQ(server.requestCount(), before + 3);

        // The last request carries both turns, each call message with only its own turn's reasoning.
        const QJsonArray messages = bodyOf(server.requests().last()).value("messages").toArray();
        // 6 = the two opening messages, then a call message and a tool result for each of the two
        // tool turns. The answer turn adds nothing.
        ASSERT_EQ(messages.size(), 6);
        const QJsonObject first = messages.at(2).toObject();
        const QJsonObject second = messages.at(4).toObject();
        ASSERT_TRUE(first.contains("tool_calls"));
        ASSERT_TRUE(second.contains("tool_calls"));
        if (c.sendsReasoning) {
            EXPECT_EQ(first.value("reasoning_content").toString(), QStringLiteral("R1"));
            EXPECT_EQ(second.value("reasoning_content").toString(), QStringLiteral("R2"));
        } else {
            EXPECT_FALSE(first.contains("reasoning_content"));
            EXPECT_FALSE(second.contains("reasoning_content"));
        }
    }
}

TEST_F(ToolLoopTest, WithoutShowToolCallsNothingIsWrittenIntoTheAnswer)
{
    // With showToolCalls off, neither status blocks nor thinking blocks enter the answer text.
    sys::UserDefaults::standard().setBool(QStringLiteral("showToolCalls"), false);
    service.setThinkingEnabled(true);
    server.enqueue(LoopbackResponse::eventStream(ev::openAI({ ev::openAIReasoning(QStringLiteral("R")), ev::openAIContent(QStringLiteral("A ")),
        toolCallDelta(0, "c1", "get_current_time", QStringLiteral("{}")) })));
    server.enqueue(LoopbackResponse::eventStream(ev::openAI({ ev::openAIContent(QStringLiteral("B")) })));
    ASSERT_TRUE(start());
    ASSERT_TRUE(test::waitUntil([&] { return recorder.ended(); }, 20));
    EXPECT_EQ(recorder.ofKind("finish"), QStringList { "finish|CONV|A B" });
    // The chunks are empty, then A twice, then A B, so the answer never gains blocks between
    // chunks.
    EXPECT_EQ(recorder.ofKind("chunk"), (QStringList { "chunk|", "chunk|A ", "chunk|A ", "chunk|A B" }));
    // Thinking is still collected while hidden. Unlike the first test, no turn separator is added.
    EXPECT_EQ(service.accumulatedThinking(), QStringLiteral("R"));
    EXPECT_EQ(recorder.ofKind("toolsStarted").size(), 1);
}

TEST_F(ToolLoopTest, AtMostFiveTurnsRunForOneRequest)
{
    sys::UserDefaults::standard().setBool(QStringLiteral("showToolCalls"), false);
    // Every request, follow-ups included, is answered with text x and another tool call, so only
    // the turn limit ends the loop.
    server.setHandler([](const test::LoopbackRequest&) {
        return LoopbackResponse::eventStream(ev::openAI({ ev::openAIContent(QStringLiteral("x")),
            toolCallDelta(0, "c", "get_current_time", QStringLiteral("{}")) }));
    });
    ASSERT_TRUE(start());
    ASSERT_TRUE(test::waitUntil([&] { return recorder.ended(); }, 30));
    // 6 requests = the first plus five tool turns. The sixth reply's text still joins the answer,
    // giving six x, and its call does not cause a seventh request.
    EXPECT_EQ(server.requestCount(), 6);
    EXPECT_EQ(recorder.ofKind("finish"), QStringList { "finish|CONV|xxxxxx" });
    EXPECT_EQ(service.toolCallTurn(), 5);
    // The last request carries the five earlier turns.
    EXPECT_EQ(bodyOf(server.requests().last()).value("messages").toArray().size(), 2 + 5 * 2);
}

TEST_F(ToolLoopTest, StopWhileAToolRunsFinishesWithThePartialTextsAndNeverRelaunches)
{
    LoopbackServer location(LoopbackServer::Transport::Plain);
    // chopped(1) drops the trailing slash of the root URL, since the tool appends its own path
    // starting with a slash.
    NetworkService::setLocationServiceURLForTesting(location.url(QStringLiteral("/")).chopped(1));
    // The location reply is held back, so the get_location tool stays blocked until release() is
    // called below.
    location.enqueue(LoopbackResponse().hold().send(LoopbackResponse::head(200, { { "Content-Length", "2" } }) + "{}"));
    service.setThinkingEnabled(true);
    server.enqueue(LoopbackResponse::eventStream(ev::openAI({ ev::openAIReasoning(QStringLiteral("R")), ev::openAIContent(QStringLiteral("Partial")),
        toolCallDelta(0, "c1", "get_location", QStringLiteral("{}")) })));
    ASSERT_TRUE(start());
    // Waiting for the location connection ensures the tool is running when stop is called.
    ASSERT_TRUE(test::waitUntil([&] { return location.connectionCount() == 1; }, 10));

    recorder.events.clear();
    // Stopping emits the thinking so far with a separator, then finishes at once with the partial
    // text and the progress block. No done block is added because the tool has not returned.
    service.stopGenerating();
    const QString text = QString::fromUtf8("Partial\n:::thinking\nR\n:::\n\n\n:::tool\n获取位置中…\n:::\n\n");
    EXPECT_EQ(recorder.events, (QStringList { QString::fromUtf8("thinking|R\n\n──────────\n\n"), QStringLiteral("finish|CONV|") + text }));

    // Releasing the held reply lets the tool finish. Draining the main queue afterwards shows that
    // its result adds no events and starts no follow-up request.
    location.release();
    ASSERT_TRUE(test::waitUntil([&] { return location.finishedConnections() == 1; }, 10));
    test::drainMainQueue(0.3);
    EXPECT_EQ(recorder.events.size(), 2);
    EXPECT_EQ(server.requestCount(), 1);
    NetworkService::setLocationServiceURLForTesting({});
}

TEST_F(ToolLoopTest, AFetchedImageFollowsTheToolResultsAsAUserMessage)
{
    LoopbackServer images(LoopbackServer::Transport::Plain);
    const QByteArray png = QByteArray::fromHex("89504E470D0A1A0A0000000D49484452");
    // A charset parameter on the image content type does not stop the image from being accepted.
    images.enqueue(LoopbackResponse::withBody(200, png, "image/png; charset=binary"));
    server.enqueue(LoopbackResponse::eventStream(ev::openAI({
        toolCallDelta(0, "c1", "get_image", QStringLiteral("{\"url\":\"%1\"}").arg(images.url(QStringLiteral("/cat.png")))) })));
    server.enqueue(LoopbackResponse::eventStream(ev::openAI({ ev::openAIContent(QStringLiteral("A cat.")) })));
    ASSERT_TRUE(start());
    ASSERT_TRUE(test::waitUntil([&] { return recorder.ended(); }, 20));
    ASSERT_EQ(server.requestCount(), 2);
    const QJsonArray messages = bodyOf(server.requests().at(1)).value("messages").toArray();
    // 5 = the two opening messages, the call message, the tool result, and a user message carrying
    // the image after the tool messages.
    ASSERT_EQ(messages.size(), 5);
    const QJsonObject result = messages.at(3).toObject();
    EXPECT_EQ(result.value("role").toString(), QStringLiteral("tool"));
    // The tool message's content stays a plain string ending in FinalRequest. The image goes only
    // in the following user message, as a base64 data URL of the fetched bytes.
    ASSERT_TRUE(result.value("content").isString());
    EXPECT_TRUE(result.value("content").toString().endsWith(FinalRequest));
    const QJsonObject follow = messages.at(4).toObject();
    EXPECT_EQ(follow.value("role").toString(), QStringLiteral("user"));
    EXPECT_EQ(follow.value("content").toArray().at(0).toObject().value("image_url").toObject().value("url").toString(),
        QStringLiteral("data:image/png;base64,") + QString::fromLatin1(png.toBase64()));
}

}
