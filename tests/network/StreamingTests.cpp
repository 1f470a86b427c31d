// Chat streams end to end: NetworkService over the own TLS client against the loopback server.

#include "NetworkTestSupport.h"

#include "support/LoopbackServer.h"
#include "support/TestUtil.h"
#include "sys/UserDefaults.h"

#include <QJsonDocument>
#include <gtest/gtest.h>
#include <limits>

using nettest::message;
using nettest::RecordingDelegate;
using test::LoopbackResponse;
using test::LoopbackServer;

namespace {

// A chunked event stream that stops after `before` until the server is released, then sends `after`.
LoopbackResponse heldStream(const QList<QByteArray>& before, const QList<QByteArray>& after = {})
{
    // The response is a script played in order: a chunked event-stream head, one chunk per
    // `before` event, a pause at hold() until server.release(), then the `after` events and the
    // closing chunk. The closing chunk comes only after the pause, so while held the client sees a
    // stream that is open and still running, which the stop, cancel and replace tests need.
    LoopbackResponse response;
    response.send(nettest::chunkedEventStreamHead());
    for (const QByteArray& event : before)
        response.send(LoopbackResponse::chunk(event));
    response.hold();
    for (const QByteArray& event : after)
        response.send(LoopbackResponse::chunk(event));
    response.send(LoopbackResponse::lastChunk());
    return response;
}

// Each test gets a fresh server, delegate and service. Members are destroyed in reverse order, so
// the service goes first, before the delegate it points to and the server it talks to.
class StreamingTest : public ::testing::Test {
protected:
    // The delegate is attached before any start so that every callback is recorded. Tests clear
    // delegate.events themselves whenever they begin a new phase.
    void SetUp() override { service.setDelegate(&delegate); }

    // Sends a fixed two-message conversation to the loopback server's /v1 base. The role-2 message
    // is the system text, as the Anthropic test shows when it reads the top-level "system" field.
    // The result is the service's own return value, which is false when a start fails at once.
    bool start(const QString& provider, const QString& conversationID = QStringLiteral("CONV-1"),
        const QString& key = QStringLiteral("sk-test"))
    {
        return service.streamChatWithUseTransit(false, {}, server.url(QStringLiteral("/v1")), provider, key,
            QStringLiteral("model-x"), 0.7f,
            { message(2, QStringLiteral("You are a helpful assistant.")), message(0, QString::fromUtf8("你好")) },
            conversationID);
    }

    // Polls until the delegate reports that the stream ended. waitUntil returns false on timeout,
    // so the ASSERT stops the test instead of letting it hang.
    bool waitForEnd() { return test::waitUntil([&] { return delegate.ended(); }); }

    LoopbackServer server;
    RecordingDelegate delegate;
    NetworkService service;
};

TEST_F(StreamingTest, OpenAIStreamEndToEnd)
{
    // With thinking on, reasoning deltas reach the delegate as "thinking" events, and the request
    // body carries a "thinking" object with type "enabled".
    service.setThinkingEnabled(true);
    QByteArray body;
    for (const QByteArray& event : test::events::openAI({ test::events::openAIChunk(QJsonObject { { "role", "assistant" } }),
             test::events::openAIReasoning(QStringLiteral("Let me think.")), test::events::openAIContent(QString::fromUtf8("你好，")),
             test::events::openAIContent(QStringLiteral("world")),
             QJsonObject { { "choices", QJsonArray() }, { "usage", QJsonObject { { "total_tokens", 9 } } } } }))
        body += event;
    // Cut inside the first Chinese character and inside a "data:" word.
    const qsizetype inChar = body.indexOf("\xE4\xBD\xA0") + 1;
    // The second cut falls two bytes into the next "data:" after the first cut, for example at
    // offset 122 when "data:" starts at 120. inChar is one byte past the start of a three-byte
    // UTF-8 character, so that character is split 1+2 across reads.
    const qsizetype inWord = body.indexOf("data:", inChar) + 2;
    // This body is framed by Content-Length instead of chunked. sendSplit writes it as three
    // separate pieces at the two offsets, so the client must rejoin a split character and a split
    // event line before it decodes them.
    server.enqueue(LoopbackResponse()
                       .send(LoopbackResponse::head(200, { { "Content-Type", "text/event-stream" }, { "Content-Length", QByteArray::number(body.size()) } }))
                       .sendSplit(body, { inChar, inWord }));

    // The "deepseek" provider goes to the OpenAI-style /chat/completions path with Bearer auth, as
    // checked below.
    ASSERT_TRUE(start(QStringLiteral("deepseek")));
    ASSERT_TRUE(waitForEnd());

    // Each chunk event carries the whole text so far, not the delta. The role-only event and the
    // reasoning event each still produce an empty chunk, while the usage-only event with empty
    // choices produces nothing. The finish event repeats the full text.
    EXPECT_EQ(delegate.events, (QStringList { "chunk|CONV-1|", "thinking|CONV-1|Let me think.", "chunk|CONV-1|",
                                   QString::fromUtf8("chunk|CONV-1|你好，"), QString::fromUtf8("chunk|CONV-1|你好，world"),
                                   QString::fromUtf8("finish|CONV-1|你好，world") }));
    // The reasoning text stays readable after the stream has finished.
    EXPECT_EQ(service.accumulatedThinking(), QStringLiteral("Let me think."));
    EXPECT_EQ(service.httpStatus(), 200);
    // After the end no TLS client is left attached to the service.
    EXPECT_EQ(service.mbedtlsClient(), nullptr);

    // Exactly one request reached the server, so nothing was retried.
    ASSERT_EQ(server.requestCount(), 1);
    const test::LoopbackRequest request = server.requests().first();
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.target, "/v1/chat/completions");
    EXPECT_EQ(request.header("Authorization"), "Bearer sk-test");
    EXPECT_EQ(request.header("Accept"), "text/event-stream");
    EXPECT_EQ(request.header("Content-Type"), "application/json");
    // OpenAI-style providers get only the Bearer header, never x-api-key.
    EXPECT_TRUE(request.header("x-api-key").isNull());
    const QJsonObject sent = QJsonDocument::fromJson(request.body).object();
    EXPECT_EQ(sent.value("model").toString(), QStringLiteral("model-x"));
    EXPECT_EQ(sent.value("thinking").toObject().value("type").toString(), QStringLiteral("enabled"));
    // The system message stays inside "messages" here, unlike the Anthropic body, so the array
    // holds both messages.
    EXPECT_EQ(sent.value("messages").toArray().size(), 2);
}

TEST_F(StreamingTest, AnthropicStreamEndToEnd)
{
    service.setThinkingEnabled(true);
    // message_start yields no event. A delta at content index 1 is still appended to the same
    // text, which gives "Hi there".
    server.enqueue(LoopbackResponse::eventStream(test::events::anthropic({
        QJsonObject { { "type", "message_start" }, { "message", QJsonObject { { "id", "msg_1" } } } },
        test::events::anthropicThinkingDelta(QStringLiteral("Hmm.")),
        test::events::anthropicTextDelta(QStringLiteral("Hi")),
        test::events::anthropicTextDelta(QStringLiteral(" there"), 1),
        test::events::anthropicMessageStop(),
    })));

    ASSERT_TRUE(start(QStringLiteral("anthropic")));
    ASSERT_TRUE(waitForEnd());
    // Unlike the OpenAI stream, no empty chunk events appear, and thinking arrives before any
    // text.
    EXPECT_EQ(delegate.events, (QStringList { "thinking|CONV-1|Hmm.", "chunk|CONV-1|Hi", "chunk|CONV-1|Hi there",
                                   "finish|CONV-1|Hi there" }));

    const test::LoopbackRequest request = server.requests().first();
    EXPECT_EQ(request.target, "/v1/messages");
    EXPECT_EQ(request.header("x-api-key"), "sk-test");
    // Anthropic requests carry the same key twice, as x-api-key and as Bearer.
    EXPECT_EQ(request.header("Authorization"), "Bearer sk-test");
    EXPECT_EQ(request.header("anthropic-version"), "2023-06-01");
    const QJsonObject sent = QJsonDocument::fromJson(request.body).object();
    // The system message is lifted out of the messages into the top-level "system" string.
    EXPECT_EQ(sent.value("system").toString(), QStringLiteral("You are a helpful assistant."));
    // With thinking on, the Anthropic body asks for a fixed budget of 4096 tokens.
    EXPECT_EQ(sent.value("thinking").toObject().value("budget_tokens").toInt(), 4096);
}

TEST_F(StreamingTest, WithoutAKeyNoKeyHeadersAreSent)
{
    server.enqueue(LoopbackResponse::eventStream(test::events::anthropic({ test::events::anthropicTextDelta("ok") })));
    // The key passed here is a null QString.
    ASSERT_TRUE(start(QStringLiteral("anthropic"), QStringLiteral("C"), QString()));
    ASSERT_TRUE(waitForEnd());
    const test::LoopbackRequest request = server.requests().first();
    // With no key, both auth headers are left out, yet the version header is still sent.
    EXPECT_TRUE(request.header("Authorization").isNull());
    EXPECT_TRUE(request.header("x-api-key").isNull());
    EXPECT_EQ(request.header("anthropic-version"), "2023-06-01");
}

TEST_F(StreamingTest, HTTPErrorsBecomeFailuresWithTheirDetail)
{
    struct Case {
        int status;
        QByteArray body;
        QString description;
    };
    // The page is 6 + 294 = 300 bytes. The expected text keeps only the first 200 bytes ("<html>"
    // plus 194 'x'), because a body that is not JSON is cut to 200 bytes.
    const QByteArray page = QByteArray("<html>") + QByteArray(294, 'x');
    // Each case covers one body shape: a nested error.message, an error given as a plain string, a
    // raw HTML page, and an empty body that falls back to a fixed text.
    const Case cases[] = {
        { 401, R"({"error":{"message":"Incorrect API key provided","type":"invalid_request_error"}})",
          QStringLiteral("HTTP 401: Incorrect API key provided") },
        { 429, R"({"error":"Rate limit reached"})", QStringLiteral("HTTP 429: Rate limit reached") },
        { 500, page, QStringLiteral("HTTP 500: ") + QString::fromLatin1(page.left(200)) },
        { 502, QByteArray(), QString::fromUtf8("HTTP 502: 请求失败（中转或上游返回错误）") },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        // The delegate is shared across loop iterations, so its records are cleared before each
        // case.
        delegate.events.clear();
        delegate.errors.clear();
        server.enqueue(LoopbackResponse::withBody(c.status, c.body));
        ASSERT_TRUE(start(QStringLiteral("openai")));
        ASSERT_TRUE(waitForEnd());
        // A fail event is "<status> <description>", and the description itself begins with "HTTP
        // <status>: ". For 429 this gives "fail|CONV-1|429 HTTP 429: Rate limit reached".
        EXPECT_EQ(delegate.events, QStringList { QStringLiteral("fail|CONV-1|%1 %2").arg(c.status).arg(c.description) });
        ASSERT_EQ(delegate.errors.size(), 1);
        EXPECT_EQ(delegate.errors.first().domain, QStringLiteral("Velmora"));
        // The error code is the HTTP status itself.
        EXPECT_EQ(delegate.errors.first().code, c.status);
        // Running the queued callbacks gives a late finish event the chance to appear, and the
        // next check would then catch it.
        test::drainMainQueue();
        EXPECT_EQ(delegate.events.size(), 1); // no finish follows
    }
}

TEST_F(StreamingTest, ANewRequestNeverReportsTheStatusOfTheOneBefore)
{
    server.enqueue(LoopbackResponse::withBody(401, R"({"error":"no"})"));
    ASSERT_TRUE(start(QStringLiteral("openai")));
    ASSERT_TRUE(waitForEnd());
    // After an error response, httpStatus holds that response's status.
    EXPECT_EQ(service.httpStatus(), 401);

    // The next response stalls before its status line; whatever ends it, the old status must not count.
    server.enqueue(LoopbackResponse().hold().closeWithoutNotify());
    delegate.events.clear();
    ASSERT_TRUE(start(QStringLiteral("openai")));
    // httpStatus is reset to 0 as the request starts, before any reply line arrives.
    EXPECT_EQ(service.httpStatus(), 0);
    // The test waits until the second connection is open, so that the release below applies to it
    // and not to an empty queue.
    ASSERT_TRUE(test::waitUntil([&] { return server.connectionCount() == 2; }));
    // Releasing lets the held response close with no status line at all.
    server.release();
    ASSERT_TRUE(waitForEnd());
    // The first event, of whatever kind, must not carry the 401 from the earlier request.
    EXPECT_FALSE(delegate.events.first().contains(QLatin1String("401")));
}

TEST_F(StreamingTest, NonStreamReplyIsReadAtTheEnd)
{
    // With streamingOutput off in the user defaults, the request asks for no stream ("stream":
    // false), and the reply is one JSON body.
    sys::UserDefaults::standard().setBool(QStringLiteral("streamingOutput"), false);
    service.setThinkingEnabled(true);
    server.enqueue(LoopbackResponse::withBody(200,
        R"({"id":"x","choices":[{"index":0,"message":{"role":"assistant","content":"Plain answer","reasoning_content":"why"}}]})"));
    ASSERT_TRUE(start(QStringLiteral("kimi")));
    ASSERT_TRUE(waitForEnd());
    // A reply that is not streamed yields no chunk events, only a finish with message.content. Its
    // reasoning_content goes into accumulatedThinking.
    EXPECT_EQ(delegate.events, QStringList { "finish|CONV-1|Plain answer" });
    EXPECT_EQ(service.accumulatedThinking(), QStringLiteral("why"));
    EXPECT_EQ(QJsonDocument::fromJson(server.requests().first().body).object().value("stream"), QJsonValue(false));
}

TEST_F(StreamingTest, EmptyReplyFinishesWithAnEmptyText)
{
    // A chunk with an empty delta still ends the stream with a finish that carries empty text.
    // ofKind filters events by kind, so any empty chunk events are ignored.
    server.enqueue(LoopbackResponse::eventStream(test::events::openAI({ test::events::openAIChunk(QJsonObject {}) })));
    ASSERT_TRUE(start(QStringLiteral("openai")));
    ASSERT_TRUE(waitForEnd());
    EXPECT_EQ(delegate.ofKind("finish"), QStringList { "finish|CONV-1|" });
}

TEST_F(StreamingTest, AnthropicErrorEventIsTerminal)
{
    // After the error event, a further delta and a stop event are still sent, with Chunked framing
    // and a pacing value between sends.
    server.enqueue(LoopbackResponse::eventStream(test::events::anthropic({
        test::events::anthropicTextDelta(QStringLiteral("Partial")),
        QJsonObject { { "type", "error" }, { "error", QJsonObject { { "type", "overloaded_error" }, { "message", "Overloaded" } } } },
        test::events::anthropicTextDelta(QStringLiteral(" more")),
        test::events::anthropicMessageStop(),
    }), LoopbackResponse::Framing::Chunked, 0.01));
    ASSERT_TRUE(start(QStringLiteral("anthropic")));
    ASSERT_TRUE(waitForEnd());
    // This wait is bounded and unchecked. It only gives the server time to send everything after
    // the error, and the drain then lets any late callbacks run.
    test::waitUntil([&] { return server.finishedConnections() == 1; }, 2);
    test::drainMainQueue(0.2);
    // The error ends the stream as a fail with status 500 and the event's message. " more" is
    // never appended, and no finish follows.
    EXPECT_EQ(delegate.events, (QStringList { "chunk|CONV-1|Partial", "fail|CONV-1|500 Overloaded" }));
    EXPECT_EQ(delegate.errors.value(0).domain, QStringLiteral("Velmora"));
}

TEST_F(StreamingTest, OpenAIErrorEventUnderStatus200IsTerminal)
{
    // The HTTP status is 200, but an event carries an "error" object. Its "code" of 529 is not
    // used, since the fail reports 500.
    server.enqueue(LoopbackResponse::eventStream(test::events::openAI({
        test::events::openAIContent(QStringLiteral("Partial")),
        QJsonObject { { "error", QJsonObject { { "message", "Provider overloaded" }, { "code", 529 } } } },
        test::events::openAIContent(QStringLiteral(" more")),
    }), LoopbackResponse::Framing::Chunked, 0.01));
    ASSERT_TRUE(start(QStringLiteral("deepseek")));
    ASSERT_TRUE(waitForEnd());
    test::waitUntil([&] { return server.finishedConnections() == 1; }, 2);
    test::drainMainQueue(0.2);
    EXPECT_EQ(delegate.events, (QStringList { "chunk|CONV-1|Partial", "fail|CONV-1|500 Provider overloaded" }));
    EXPECT_EQ(delegate.errors.value(0).domain, QStringLiteral("Velmora"));
    // The partial text stays in accumulated after the failure.
    EXPECT_EQ(service.accumulated(), QStringLiteral("Partial")); // kept as for other failures
}

TEST_F(StreamingTest, ARefusalIsTheAnswer)
{
    // The first chunk has null content and an empty refusal. The refusal text then arrives in the
    // second chunk alone.
    server.enqueue(LoopbackResponse::eventStream(test::events::openAI({
        test::events::openAIChunk(QJsonObject { { "role", "assistant" }, { "content", QJsonValue::Null }, { "refusal", "" } }),
        test::events::openAIChunk(QJsonObject { { "refusal", "I can't help with that." } }),
    })));
    ASSERT_TRUE(start(QStringLiteral("openai")));
    ASSERT_TRUE(waitForEnd());
    // With no content at all, the refusal text becomes the finished answer.
    EXPECT_EQ(delegate.ofKind("finish"), QStringList { "finish|CONV-1|I can't help with that." });
}

TEST_F(StreamingTest, AStartThatFailsAtOnceStillEndsTheRunningStream)
{
    // Each case makes the second start fail before any request is sent: either the base URL is
    // invalid, or the server URL is kept and the temperature is NaN.
    struct Case {
        const char* name;
        QString base;
        float temperature;
        QString failure;
    };
    const Case cases[] = {
        { "invalid base URL", QStringLiteral("https://bad host/v1"), 0.5f, QString::fromUtf8("400 无效的 BaseURL") },
        { "body not built", QString(), std::numeric_limits<float>::quiet_NaN(), QString::fromUtf8("500 请求体序列化失败") },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        delegate.events.clear();
        // Finished connections add up across iterations on the same server, so the count is taken
        // before each case.
        const int finishedBefore = server.finishedConnections();
        server.enqueue(heldStream(test::events::openAI({ test::events::openAIContent(QStringLiteral("old")) }, false),
            test::events::openAI({ test::events::openAIContent(QStringLiteral(" stale")) })));
        ASSERT_TRUE(start(QStringLiteral("openai"), QStringLiteral("OLD")));
        // The test waits for the old stream's first chunk, so the old stream is live when the new
        // start fails.
        ASSERT_TRUE(test::waitUntil([&] { return delegate.events.contains(QStringLiteral("chunk|OLD|old")); }));

        const QString base = c.base.isNull() ? server.url(QStringLiteral("/v1")) : c.base;
        // The failing start returns false, and its fail event has already been delivered by the
        // time it returns, as the next line checks at once.
        EXPECT_FALSE(service.streamChatWithUseTransit(false, {}, base, QStringLiteral("openai"), QStringLiteral("k"),
            QStringLiteral("m"), c.temperature, { message(0, QStringLiteral("hi")) }, QStringLiteral("NEW")));
        EXPECT_EQ(delegate.events.last(), QStringLiteral("fail|NEW|") + c.failure);

        // The old stream is over: its rest never arrives, under either conversation, and a stop finds nothing.
        server.release();
        // This wait is bounded: it lets the released old response run to its end before the events
        // are checked.
        test::waitUntil([&] { return server.finishedConnections() == finishedBefore + 1; }, 5);
        test::drainMainQueue(0.2);
        // The stop comes after the failed start, and it must find no stream left to finish.
        service.stopGenerating();
        // Neither conversation receives a finish or the old stream's " stale" text.
        EXPECT_EQ(delegate.events, (QStringList { "chunk|OLD|old", QStringLiteral("fail|NEW|") + c.failure }));
    }
}

TEST_F(StreamingTest, StopDuringASlowStreamDeliversThePartialTextsOnce)
{
    service.setThinkingEnabled(true);
    server.enqueue(heldStream(test::events::openAI({ test::events::openAIReasoning(QStringLiteral("Thinking")),
                                  test::events::openAIContent(QStringLiteral("abc")) }, false),
        test::events::openAI({ test::events::openAIContent(QStringLiteral("late")) })));
    ASSERT_TRUE(start(QStringLiteral("openai")));
    ASSERT_TRUE(test::waitUntil([&] { return delegate.events.contains(QStringLiteral("chunk|CONV-1|abc")); }));

    QString thinkingSeenAtFinish;
    // The hook runs inside the delegate callback. It reads accumulatedThinking at finish time,
    // because the service clears its state once the stop completes.
    delegate.onEvent = [&](const QString& kind) {
        if (kind == QLatin1String("finish"))
            thinkingSeenAtFinish = service.accumulatedThinking();
    };
    delegate.events.clear();
    // The generation rises by exactly 1 on stop, which is how callbacks from the stopped stream
    // are told apart and dropped.
    const quint32 generation = service.streamGeneration();
    // The stop delivers its events at once: the thinking text first, then a finish with the
    // partial text.
    service.stopGenerating();
    EXPECT_EQ(delegate.events, (QStringList { "thinking|CONV-1|Thinking", "finish|CONV-1|abc" }));
    EXPECT_EQ(thinkingSeenAtFinish, QStringLiteral("Thinking"));
    EXPECT_EQ(service.streamGeneration(), generation + 1);
    // After a stop, the conversation ID and the text gathered so far are cleared.
    EXPECT_TRUE(service.conversationID().isEmpty());
    EXPECT_TRUE(service.accumulated().isEmpty());

    // The rest of the stream never reaches the delegate, and a second stop delivers nothing.
    server.release();
    test::waitUntil([&] { return server.finishedConnections() == 1; }, 2);
    test::drainMainQueue(0.2);
    service.stopGenerating();
    // Neither the released tail ("late") nor the second stop adds any event.
    EXPECT_EQ(delegate.events.size(), 2);
}

TEST_F(StreamingTest, StopWithoutReasoningSendsOnlyTheFinish)
{
    server.enqueue(heldStream(test::events::openAI({ test::events::openAIContent(QStringLiteral("xy")) }, false)));
    ASSERT_TRUE(start(QStringLiteral("openai")));
    ASSERT_TRUE(test::waitUntil([&] { return delegate.events.contains(QStringLiteral("chunk|CONV-1|xy")); }));
    delegate.events.clear();
    service.stopGenerating();
    // With no reasoning gathered, a stop sends only the finish.
    EXPECT_EQ(delegate.events, QStringList { "finish|CONV-1|xy" });
    // The held response is released so it can finish before the fixture is torn down.
    server.release();
}

TEST_F(StreamingTest, CancelStreamDeliversNothingAndTheNextStartWorks)
{
    server.enqueue(heldStream(test::events::openAI({ test::events::openAIContent(QStringLiteral("old")) }, false),
        test::events::openAI({ test::events::openAIContent(QStringLiteral(" tail")) })));
    ASSERT_TRUE(start(QStringLiteral("openai"), QStringLiteral("OLD")));
    ASSERT_TRUE(test::waitUntil([&] { return !delegate.events.isEmpty(); }));
    delegate.events.clear();
    // cancelStream clears the stream state like a stop does, but delivers no finish.
    service.cancelStream();
    EXPECT_TRUE(service.conversationID().isEmpty());
    EXPECT_TRUE(service.accumulated().isEmpty());
    server.release();
    test::waitUntil([&] { return server.finishedConnections() == 1; }, 2);
    test::drainMainQueue(0.2);
    // The released " tail" reaches no one after the cancel.
    EXPECT_TRUE(delegate.events.isEmpty());

    server.enqueue(LoopbackResponse::eventStream(test::events::openAI({ test::events::openAIContent(QStringLiteral("new")) })));
    ASSERT_TRUE(start(QStringLiteral("openai"), QStringLiteral("NEW")));
    ASSERT_TRUE(waitForEnd());
    // The new stream works normally, and only its own events appear, under NEW.
    EXPECT_EQ(delegate.events, (QStringList { "chunk|NEW|new", "finish|NEW|new" }));
}

TEST_F(StreamingTest, CancelDetachesTheDelegate)
{
    server.enqueue(heldStream(test::events::openAI({ test::events::openAIContent(QStringLiteral("a")) }, false),
        test::events::openAI({ test::events::openAIContent(QStringLiteral("b")) })));
    ASSERT_TRUE(start(QStringLiteral("openai")));
    ASSERT_TRUE(test::waitUntil([&] { return !delegate.events.isEmpty(); }));
    delegate.events.clear();
    // cancel() also drops the delegate pointer. The stop and the stream's rest below therefore
    // reach no one.
    service.cancel();
    EXPECT_EQ(service.delegate(), nullptr);
    service.stopGenerating();
    server.release();
    test::waitUntil([&] { return server.finishedConnections() == 1; }, 2);
    test::drainMainQueue(0.2);
    EXPECT_TRUE(delegate.events.isEmpty());
}

TEST_F(StreamingTest, AReplacedClientNeverReachesTheNewStream)
{
    // Two held responses are queued and served in order: the first to conversation A, the second
    // to B.
    server.enqueue(heldStream(test::events::openAI({ test::events::openAIContent(QStringLiteral("first")) }, false),
        test::events::openAI({ test::events::openAIContent(QStringLiteral(" stale")) })));
    server.enqueue(heldStream(test::events::openAI({ test::events::openAIContent(QStringLiteral("second")) }, false),
        test::events::openAI({ test::events::openAIContent(QStringLiteral(" done")) })));
    ASSERT_TRUE(start(QStringLiteral("openai"), QStringLiteral("A")));
    ASSERT_TRUE(test::waitUntil([&] { return !delegate.events.isEmpty(); }));
    // Starting B while A is still live replaces A's client.
    ASSERT_TRUE(start(QStringLiteral("openai"), QStringLiteral("B")));
    ASSERT_TRUE(test::waitUntil([&] { return delegate.events.contains(QStringLiteral("chunk|B|second")); }));
    // There are two releases, one for each held response. A's tail is then sent but must not reach
    // the delegate.
    server.release();
    server.release();
    ASSERT_TRUE(waitForEnd());
    test::drainMainQueue(0.2);
    // A's " stale" never appears. B's text grows to "second done" and finishes.
    EXPECT_EQ(delegate.events, (QStringList { "chunk|A|first", "chunk|B|second", "chunk|B|second done", "finish|B|second done" }));
}

TEST_F(StreamingTest, TransportFailureIsPassedOnUnchanged)
{
    // The server sends one content event and then resets the connection, so the stream ends at the
    // transport level.
    server.enqueue(LoopbackResponse().send(nettest::chunkedEventStreamHead()).send(LoopbackResponse::chunk("data: {\"choices\":[{\"delta\":{\"content\":\"a\"}}]}\n\n")).reset());
    ASSERT_TRUE(start(QStringLiteral("openai")));
    ASSERT_TRUE(waitForEnd());
    ASSERT_EQ(delegate.errors.size(), 1);
    // The transport error reaches the delegate with its own domain and code, -1, unchanged, and is
    // not wrapped in the service's domain.
    EXPECT_EQ(delegate.errors.first().domain, QStringLiteral("MbedTLSHTTP"));
    EXPECT_EQ(delegate.errors.first().code, -1);
    EXPECT_EQ(delegate.ofKind("finish"), QStringList {});
    // The text gathered before the failure is still readable afterwards.
    EXPECT_EQ(service.accumulated(), QStringLiteral("a")); // kept until the next start
}

}
