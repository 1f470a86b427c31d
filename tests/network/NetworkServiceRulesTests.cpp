/*
 * Checks NetworkService rules that need no live server. These cover how a chat endpoint is built
 * from a base URL, and how a start that fails validation reports through the delegate within the
 * call. They also cover what stopping does with nothing running, how error text is pulled from a
 * JSON body, and how a side-service HTTP status becomes a ServiceError. RecordingDelegate flattens
 * each callback into one string, so whole callback sequences compare as lists.
 */
#include "NetworkTestSupport.h"

#include "sys/URLRequest.h"

#include <gtest/gtest.h>

using nettest::message;
using nettest::RecordingDelegate;

namespace {

// Bases ending in /v1, /api/v3 or /api/paas/v4 only get /chat/completions, while others, /v2
// included, get /v1/chat/completions. Trailing slashes are dropped, an empty base falls back to
// the provider default, and the anthropic flag selects /v1/messages. A space, a non-ASCII host, a
// bad percent escape or braces give a null string.
TEST(NetworkServiceRules, ChatEndpoints)
{
    struct Case {
        const char* base;
        bool anthropic;
        const char* endpoint; // null: not a valid URL
    };
    const Case cases[] = {
        { "https://api.example.com/v1/", false, "https://api.example.com/v1/chat/completions" },
        { "https://api.example.com", false, "https://api.example.com/v1/chat/completions" },
        { "https://api.example.com//", false, "https://api.example.com/v1/chat/completions" },
        { "https://open.bigmodel.cn/api/paas/v4", false, "https://open.bigmodel.cn/api/paas/v4/chat/completions" },
        { "https://relay.example/api/v3", false, "https://relay.example/api/v3/chat/completions" },
        { "https://relay.example/v2", false, "https://relay.example/v2/v1/chat/completions" },
        { "http://localhost:11434", false, "http://localhost:11434/v1/chat/completions" },
        { "", false, "https://api.openai.com/v1/chat/completions" },
        { "", true, "https://api.anthropic.com/v1/messages" },
        { "https://api.anthropic.com/v1", true, "https://api.anthropic.com/v1/messages" },
        { "https://proxy.example/anthropic", true, "https://proxy.example/anthropic/v1/messages" },
        { "https://api.example.com/my base", false, nullptr },
        { "https://例子.com", false, nullptr },
        { "https://api.example.com/%zz", false, nullptr },
        { "https://api.example.com/{x}", false, nullptr },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.base);
        const QString endpoint = NetworkService::chatEndpointForBaseURL(QString::fromUtf8(c.base), c.anthropic);
        if (c.endpoint) {
            EXPECT_EQ(endpoint, QString::fromUtf8(c.endpoint));
        } else {
            // Null, not merely empty, marks an invalid base; the streamed value shows what was
            // built instead.
            EXPECT_TRUE(endpoint.isNull()) << endpoint.toStdString();
        }
    }
}

// A failed start returns false and has already called didFail before returning, so the events can
// be checked without waiting. The number in each event is the error code.
TEST(NetworkServiceRules, StartFailuresAreReportedInsideTheCall)
{
    RecordingDelegate delegate;
    NetworkService service;
    service.setDelegate(&delegate);

    EXPECT_FALSE(service.streamChatWithUseTransit(false, {}, QStringLiteral("https://bad host"), QStringLiteral("openai"),
        QStringLiteral("k"), QStringLiteral("m"), 0.5f, { message(0, QStringLiteral("hi")) }, QStringLiteral("C1")));
    // A bad host fails with code 400, and no TLS client is left behind.
    EXPECT_EQ(delegate.events, QStringList { QString::fromUtf8("fail|C1|400 无效的 BaseURL") });
    EXPECT_EQ(delegate.errors.value(0).domain, QStringLiteral("Velmora"));
    EXPECT_EQ(service.mbedtlsClient(), nullptr);

    // The Anthropic format has no body for a list that holds only the system prompt.
    delegate.events.clear();
    EXPECT_FALSE(service.streamChatWithUseTransit(false, {}, QStringLiteral("https://127.0.0.1:1"), QStringLiteral("anthropic"),
        QStringLiteral("k"), QStringLiteral("m"), 0.5f, { message(2, QStringLiteral("system")) }, QStringLiteral("C2")));
    // Code 500: the only message is the system prompt, which leaves the Anthropic body with no
    // messages.
    EXPECT_EQ(delegate.events, QStringList { QString::fromUtf8("fail|C2|500 请求体序列化失败") });
    EXPECT_EQ(service.mbedtlsClient(), nullptr);

    // The relay address falls back to the built-in one; the parameters stay stored.
    EXPECT_FALSE(service.transitURL().isEmpty());
    // The conversation ID of the last start is kept although that start failed.
    EXPECT_EQ(service.conversationID(), QStringLiteral("C2"));
}

// stopGenerating and cancelStream each raise the generation by one even when no stream exists.
TEST(NetworkServiceRules, StopWithNothingRunningOnlyRaisesTheGeneration)
{
    RecordingDelegate delegate;
    NetworkService service;
    service.setDelegate(&delegate);
    const quint32 before = service.streamGeneration();
    service.stopGenerating();
    service.cancelStream();
    EXPECT_EQ(service.streamGeneration(), before + 2);
    // A start that failed leaves no turn running either.
    service.streamChatWithUseTransit(false, {}, QStringLiteral("https://bad host"), QStringLiteral("openai"), {}, {}, 0.5f,
        { message(0, QStringLiteral("hi")) }, QStringLiteral("C"));
    // After a failed start, stopping sends no callback, so no turn was left open to finish or
    // fail.
    delegate.events.clear();
    service.stopGenerating();
    EXPECT_TRUE(delegate.events.isEmpty());
}

// Lookup order shown by the cases: error.message when error is an object, then error itself when
// it is a string, even an empty one. After that come the top-level message and then detail. A
// non-string error.message is passed over. The result is null when nothing matches or the body is
// not a JSON object.
TEST(NetworkServiceRules, ErrorTextOfAJSONBody)
{
    struct Case {
        const char* body;
        const char* text; // null: none
    };
    const Case cases[] = {
        { R"({"error":{"message":"Invalid API key","type":"auth"}})", "Invalid API key" },
        { R"({"error":"rate limited","message":"ignored"})", "rate limited" },
        { R"({"error":"","message":"ignored"})", "" },
        { R"({"error":{"code":1},"message":"top-level"})", "top-level" },
        { R"({"detail":"Not Found"})", "Not Found" },
        { R"({"error":{"message":7},"detail":"d"})", "d" },
        { R"({"status":500})", nullptr },
        { R"(["error"])", nullptr },
        { "<html>502</html>", nullptr },
        { "", nullptr },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        const QString text = NetworkService::_extractErrorMessageFromBody(QString::fromUtf8(c.body));
        // Null and empty differ: the empty error string must come back empty, not null.
        EXPECT_EQ(text.isNull(), c.text == nullptr);
        if (c.text) {
            EXPECT_EQ(text, QString::fromUtf8(c.text));
        }
    }
}

// _checkHTTPError returns true only for an error status. A null response gives false, and 204
// counts as success and leaves the error null.
TEST(NetworkServiceRules, SideServiceHTTPCheck)
{
    const auto response = [](int status) { return sys::URLResponse(QUrl("https://h/x"), status, {}); };
    ServiceError error;
    EXPECT_FALSE(NetworkService::_checkHTTPError(nullptr, QByteArray("x"), &error));
    const sys::URLResponse noContent = response(204);
    EXPECT_FALSE(NetworkService::_checkHTTPError(&noContent, {}, &error));
    EXPECT_TRUE(error.isNull());

    const sys::URLResponse serverError = response(500);
    EXPECT_TRUE(NetworkService::_checkHTTPError(&serverError, {}, &error));
    EXPECT_EQ(error.domain, QStringLiteral("Velmora"));
    EXPECT_EQ(error.code, 500);
    EXPECT_EQ(error.localizedDescription, QString::fromUtf8("HTTP 500: 请求失败"));

    const sys::URLResponse notFound = response(404);
    // A body that is not JSON is cut after the status prefix: 300 characters become 160.
    const QByteArray page(300, 'x');
    EXPECT_TRUE(NetworkService::_checkHTTPError(&notFound, page, &error));
    EXPECT_EQ(error.localizedDescription, QStringLiteral("HTTP 404: ") + QString(160, u'x'));
    // A null error pointer is accepted; the status alone decides the result.
    EXPECT_TRUE(NetworkService::_checkHTTPError(&notFound, R"({"error":{"message":"no such model"}})", nullptr));
    EXPECT_TRUE(NetworkService::_checkHTTPError(&notFound, R"({"error":{"message":"no such model"}})", &error));
    EXPECT_EQ(error.localizedDescription, QStringLiteral("HTTP 404: no such model"));
}

}
