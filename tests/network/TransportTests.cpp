// The stand-by stream transports against the loopback server: the libcurl transport must feed the parser and
// the finish and failure paths exactly as the TLS client does.

#include "NetworkTestSupport.h"

#include "Services/Logger.h"
#include "support/LoopbackServer.h"
#include "support/TestUtil.h"
#include "sys/URLRequest.h"

#include <gtest/gtest.h>

using nettest::message;
using nettest::RecordingDelegate;
using test::LoopbackResponse;
using test::LoopbackServer;

namespace {

// Each test gets a fresh loopback server, recording delegate and service. Members are built in
// declaration order and destroyed in reverse, so the service goes before the delegate and the
// server it talks to.
class TransportTest : public ::testing::Test {
protected:
    // Every callback the service makes is appended to delegate.events. That list is what each test
    // compares, clears and searches.
    void SetUp() override { service.setDelegate(&delegate); }

    // Two messages built with the codes 2 and 0. The second carries non-ASCII text, so the request
    // body holds multi-byte UTF-8 on both transports.
    RequestMessageList messages() const
    {
        return { message(2, QStringLiteral("You are a helpful assistant.")), message(0, QString::fromUtf8("你好")) };
    }

    // The request the chat path would send, ready for a stand-by transport.
    sys::URLRequest preparedRequest()
    {
        sys::URLRequest request(QUrl(server.url(QStringLiteral("/v1/chat/completions"))));
        request.setHTTPMethod(QStringLiteral("POST"));
        request.setValueForHTTPHeaderField(QStringLiteral("application/json"), QStringLiteral("Content-Type"));
        request.setValueForHTTPHeaderField(QStringLiteral("Bearer sk-test"), QStringLiteral("Authorization"));
        // The body comes from the service's own builder with its second argument true. The libcurl
        // run therefore sends exactly the bytes the test later compares with what the server
        // received.
        request.setHTTPBody(service._buildOpenAIRequestBody(messages(), true));
        return request;
    }

    LoopbackServer server; // TLS; points SSL_CERT_FILE (read by the libcurl transport) at the test root
    RecordingDelegate delegate;
    NetworkService service;
};

// For each of two replies, a split event stream and a 401 error, the exchange runs once over the
// TLS path and its events are recorded. The same exchange is then run over libcurl, and its events
// must equal the recorded ones.
TEST_F(TransportTest, URLSessionDeliversWhatTheTLSPathDelivers)
{
    QByteArray stream;
    for (const QByteArray& event : test::events::openAI({ test::events::openAIReasoning(QStringLiteral("Hmm.")),
             test::events::openAIContent(QString::fromUtf8("你好，")), test::events::openAIContent(QStringLiteral("world")) }))
        stream += event;
    // One byte past the start of that three-byte sequence. The first split point therefore falls
    // inside the sequence rather than on its boundary.
    const qsizetype inChar = stream.indexOf("\xE4\xBD\xA0") + 1;
    // Factories, not finished responses: each round calls its factory twice, so the TLS call and
    // the libcurl call each get their own copy.
    const QList<std::function<LoopbackResponse()>> replies {
        [&] {
            // The body goes out in three pieces, cut at inChar and at two bytes past the next
            // "data:" after it. If that "data:" began at offset 120, the cuts would be at inChar
            // and 122. Both transports must therefore join a character and an event prefix across
            // reads.
            return LoopbackResponse()
                .send(LoopbackResponse::head(200, { { "Content-Type", "text/event-stream" },
                                                      { "Content-Length", QByteArray::number(stream.size()) } }))
                .sendSplit(stream, { inChar, stream.indexOf("data:", inChar) + 2 });
        },
        [] { return LoopbackResponse::withBody(401, R"({"error":{"message":"bad key"}})"); },
    };
    // Set once before either path runs, so both transports see the same setting.
    service.setThinkingEnabled(true);
    for (const auto& reply : replies) {
        delegate.events.clear();
        // Two identical replies are queued: the TLS call below takes the first and the libcurl
        // launch takes the second.
        server.enqueue(reply());
        server.enqueue(reply());
        ASSERT_TRUE(service.streamChatWithUseTransit(false, {}, server.url(QStringLiteral("/v1")), QStringLiteral("deepseek"),
            QStringLiteral("sk-test"), QStringLiteral("model-x"), 0.7f, messages(), QStringLiteral("CONV-1")));
        ASSERT_TRUE(test::waitUntil([&] { return delegate.ended(); }));
        // The TLS path's events carry the conversation id between bars. The libcurl launch has no
        // conversation, so the id is blanked here for the two lists to compare equal.
        const QStringList viaTLS = delegate.events.replaceInStrings(QStringLiteral("|CONV-1|"), QStringLiteral("||"));
        ASSERT_GE(viaTLS.size(), 1);

        // Fresh stream state (this also forgets the conversation), then the same exchange over libcurl.
        service.cancelStream();
        delegate.events.clear();
        const sys::URLRequest request = preparedRequest();
        // The launch receives the request and its body length. The body itself travels inside the
        // request.
        service._launchStreamWithURLSession(request, request.httpBody().size());
        ASSERT_TRUE(test::waitUntil([&] { return delegate.ended(); }));
        // Runs anything posted to the main queue after the end event. Without this, a late
        // callback could be missed and the lists would match by accident.
        test::drainMainQueue();
        EXPECT_EQ(delegate.events, viaTLS);

        // The libcurl request was the last one made, so it is last in the server's record.
        const test::LoopbackRequest received = server.requests().last();
        EXPECT_EQ(received.method, "POST");
        EXPECT_EQ(received.body, request.httpBody());
        EXPECT_EQ(received.header("Authorization"), "Bearer sk-test");
    }
    // The final round used the 401 reply, so the last recorded error carries that status.
    EXPECT_EQ(delegate.errors.last().code, 401);
}

TEST_F(TransportTest, URLSessionDeliversNothingAfterCancel)
{
    // Round false stops the stream with cancel(). Round true stops it by launching a second
    // request that replaces the first.
    for (const bool replace : { false, true }) {
        delegate.events.clear();
        LoopbackResponse held;
        // Only the first event reaches the client at first. The hold keeps the second event and
        // the closing chunk back until server.release() below.
        held.send(nettest::chunkedEventStreamHead())
            .send(LoopbackResponse::chunk(test::events::openAI({ test::events::openAIContent(QStringLiteral("one")) }, false).first()))
            .hold()
            .send(LoopbackResponse::chunk(test::events::openAI({ test::events::openAIContent(QStringLiteral("two")) }).join()))
            .send(LoopbackResponse::lastChunk());
        server.enqueue(held);
        // Baseline for counting connections that close during this round.
        const int finishedBefore = server.finishedConnections();
        service._launchStreamWithURLSession(preparedRequest(), 0);
        // The held stream must already have delivered a chunk, so the interruption happens
        // mid-stream.
        ASSERT_TRUE(test::waitUntil([&] { return !delegate.ofKind(QStringLiteral("chunk")).isEmpty(); }));
        // Everything delivered before the interruption. Nothing from the held connection may be
        // added after this.
        const QStringList before = delegate.events;

        if (replace) {
            // A new launch replaces the running task: the old one's remaining bytes go nowhere.
            server.enqueue(LoopbackResponse::withBody(500, R"({"error":"later"})"));
            service._launchStreamWithURLSession(preparedRequest(), 0);
            // The end seen here is the replacement's 500 failure.
            ASSERT_TRUE(test::waitUntil([&] { return delegate.ended(); }));
        } else {
            service.cancel();
        }
        // The server now sends the held second event and closing chunk down the old connection.
        server.release();
        // One closed connection for the held stream, plus one more in the replace round for the
        // 500 reply.
        ASSERT_TRUE(test::waitUntil([&] { return server.finishedConnections() >= finishedBefore + 1 + int(replace); }));
        // Gives any late delivery from the old task 0.2 on the main queue to show up before the
        // lists are compared.
        test::drainMainQueue(0.2);
        QStringList after = delegate.events;
        if (replace) {
            ASSERT_FALSE(after.isEmpty());
            // The only event added in the replace round must be the replacement's failure line
            // with status 500. takeLast removes it, so the comparison below checks that nothing of
            // the held stream arrived.
            EXPECT_TRUE(after.takeLast().startsWith(QStringLiteral("fail||500 "))) << after.join(u'\n').toStdString();
        }
        EXPECT_EQ(after, before);
        // The delegate is set again before the next round starts.
        service.setDelegate(&delegate);
    }
}

TEST_F(TransportTest, ReadStreamTransportFailsWithoutItsLibrary)
{
    const sys::URLRequest request = preparedRequest();
    // The launch over the read-stream transport must refuse the request.
    EXPECT_FALSE(service._launchStreamWithCFNetwork(request, request.httpBody()));
    // The header-setting function it depends on resolves to null here.
    EXPECT_EQ(NetworkService::_getCFHTTPMessageSetHeaderField(), nullptr);
    service._cleanupCFStream();
    // Cleanup runs twice with nothing launched and must tolerate both calls.
    service._cleanupCFStream();

    test::drainMainQueue();
    EXPECT_TRUE(delegate.events.isEmpty());
    // The refused launch never opened a connection to the server.
    EXPECT_EQ(server.connectionCount(), 0);
    // Log writes may still be pending; the wait makes sure the expected fallback line is on disk
    // before the log is read.
    Logger::sharedLogger().waitForPendingWritesForTesting();
    EXPECT_TRUE(Logger::sharedLogger().readAllLog().contains(
        QString::fromUtf8("CFHTTPMessageSetHeaderField dlsym 失败，fallback 到 NSURLConnection")));
}

}
