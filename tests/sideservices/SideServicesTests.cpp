/*
 * Runs the side services against a local LoopbackServer, plain or TLS, that queues or computes
 * replies and records each connection and request. Each blocking call goes through offMain on a
 * worker thread. Each test then checks the returned value, the ServiceError, the recorded method,
 * target, headers and body, and at times the log text. HTTP failures are judged by
 * NetworkService::_checkHTTPError, passed to every call as check. checkedDescription asks that
 * same check for its text, so expected messages follow whatever the check produces. The tests
 * cover model lists, the relay model list, image generation with relay fetch, relay image fetch on
 * its own, a synchronous timeout, and NetworkService's wrapper members.
 */
#include "Services/Logger.h"
#include "Services/NetworkService.h"
#include "Services/NetworkServiceSide.h"
#include "support/LoopbackServer.h"
#include "sys/URLConnection.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <functional>
#include <gtest/gtest.h>
#include <thread>

using test::LoopbackRequest;
using test::LoopbackResponse;
using test::LoopbackServer;

namespace {

// The side services block their caller, so every call is made from a worker as the screens do.
template<typename Result>
Result offMain(const std::function<Result()>& call)
{
    // Result must be default-constructible. The worker writes it through a reference, and join
    // runs before return, so the reference never outlives the call.
    Result result;
    std::thread worker([&] { result = call(); });
    worker.join();
    return result;
}

QJsonObject jsonOf(const QByteArray& body)
{
    // Invalid or non-object JSON yields an empty object.
    return QJsonDocument::fromJson(body).object();
}

QString logText()
{
    // Waiting first makes the log include the lines from the calls just made.
    Logger::sharedLogger().waitForPendingWritesForTesting();
    return Logger::sharedLogger().readAllLog();
}

// The chat client's shared HTTP check, as NetworkService's members pass it.
constexpr side::HTTPCheck check = &NetworkService::_checkHTTPError;

// What the check makes of a reply: the services hand its error out unchanged.
QString checkedDescription(int status, const QByteArray& body)
{
    ServiceError error;
    // Empty URL and no headers: only status and body reach the check.
    const sys::URLResponse response(QUrl(), status, {});
    check(&response, body, &error);
    return error.localizedDescription;
}

// These begin with the PNG and JPEG signatures the helper tests accept, followed by more bytes.
const QByteArray PngBytes = QByteArray::fromHex("89504E470D0A1A0A0000000D49484452");
const QByteArray JpegBytes = QByteArray::fromHex("FFD8FFE000104A464946");

LoopbackResponse rawReply(int status, const QByteArray& body, const test::HeaderList& headers = {})
{
    // The head is built by hand, so the test picks every header, including none or a lower-case
    // one; only Content-Length is added, from the body size, so an empty body is sent with length
    // 0.
    test::HeaderList all = headers;
    all.append({ "Content-Length", QByteArray::number(body.size()) });
    return LoopbackResponse().send(LoopbackResponse::head(status, all) + body);
}

}

// ---- Model lists ------------------------------------------------------------------------------------------

TEST(ModelList, ListsUnderTheVersionSegmentWithTheBearerKeyAndKeepsUsableIds)
{
    LoopbackServer server(LoopbackServer::Transport::Plain);
    server.enqueue(LoopbackResponse::withBody(200,
        R"({"object":"list","data":[{"id":""},{"id":42},"glm-4",{"id":"glm-4-flash","owned_by":"z"}]})"));
    ServiceError error;
    const auto models = offMain<std::optional<QStringList>>([&] {
        // The base's trailing "//" is trimmed, so the request still goes to /api/paas/v4/models.
        return side::listModels(server.url("/api/paas/v4//"), "zhipu",
            "sk-secret", check, &error);
    });
    ASSERT_TRUE(models.has_value());
    EXPECT_EQ(QStringList { "glm-4-flash" }, *models);
    EXPECT_TRUE(error.isNull());
    const LoopbackRequest request = server.requests().value(0);
    EXPECT_EQ("GET", request.method);
    EXPECT_EQ("/api/paas/v4/models", request.target);
    EXPECT_EQ("Bearer sk-secret", request.header("Authorization"));
    EXPECT_TRUE(request.header("x-api-key").isNull());
    EXPECT_TRUE(request.header("anthropic-version").isNull());

    // The log counts all four entries, not only the one kept, and never contains the key.
    const QString log = logText();
    EXPECT_TRUE(log.contains("MODELS → GET " + server.url("/api/paas/v4/models")));
    EXPECT_TRUE(log.contains("— 4 models"));
    EXPECT_FALSE(log.contains("sk-secret"));
}

TEST(ModelList, AnthropicFormatSendsItsKeyAndVersionHeaders)
{
    LoopbackServer server; // TLS
    server.setHandler([](const LoopbackRequest&) {
        return LoopbackResponse::withBody(200, R"({"data":[{"type":"model","id":"claude-3-5-haiku-20241022"}],"has_more":false})");
    });
    struct Case {
        QString key;
        QByteArray bearer;
        QByteArray apiKey;
    };
    // With a key, both Authorization and x-api-key carry it; with an empty key neither header is
    // sent. The version header is sent either way.
    for (const Case& c : { Case { "ak-1", "Bearer ak-1", "ak-1" }, Case { "", {}, {} } }) {
        ServiceError error;
        const auto models = offMain<std::optional<QStringList>>(
            [&] { return side::listModels(server.url("/"), "anthropic", c.key, check, &error); });
        // value_or with "nil" turns a missing list into a visible mismatch, and the error text is
        // shown beside it.
        EXPECT_EQ(QStringList { "claude-3-5-haiku-20241022" }, models.value_or(QStringList { "nil" }))
            << error.localizedDescription.toStdString();
        const LoopbackRequest request = server.requests().last();
        // The base "/" has no version segment, so /v1 is inserted.
        EXPECT_EQ("/v1/models", request.target);
        EXPECT_EQ(c.bearer, request.header("Authorization"));
        EXPECT_EQ(c.apiKey, request.header("x-api-key"));
        EXPECT_EQ("2023-06-01", request.header("anthropic-version"));
    }
}

TEST(ModelList, FailuresAreNilWithAnErrorOnlyForTransportAndHttp)
{
    struct Case {
        const char* name;
        LoopbackResponse reply;
        bool hasList;
        int code; // 0: no error
        QString description;
    };
    // Only the HTTP failures (401, 500) set an error. An empty body, non-JSON or a non-array data
    // field give no list and no error. An empty array gives an empty list.
    const QList<Case> cases {
        { "unauthorised", LoopbackResponse::withBody(401, R"({"error":{"message":"Invalid API key"}})"), false, 401,
            checkedDescription(401, R"({"error":{"message":"Invalid API key"}})") },
        { "server error, no body", rawReply(500, {}), false, 500, checkedDescription(500, {}) },
        { "empty body", rawReply(200, {}), false, 0, {} },
        { "not json", LoopbackResponse::withBody(200, "<html>hi</html>", "text/html"), false, 0, {} },
        { "data not an array", LoopbackResponse::withBody(200, R"({"data":{"id":"m"}})"), false, 0, {} },
        { "empty data", LoopbackResponse::withBody(200, R"({"data":[]})"), true, 0, {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LoopbackServer server(LoopbackServer::Transport::Plain);
        server.enqueue(c.reply);
        // The error starts non-null, so the cases show that success and unusable replies clear it.
        ServiceError error = makeServiceError(1, "stale");
        const auto models = offMain<std::optional<QStringList>>(
            [&] { return side::listModels(server.url("/v1"), "openai", "k", check, &error); });
        EXPECT_EQ(c.hasList, models.has_value());
        if (models) {
            EXPECT_TRUE(models->isEmpty());
        }
        EXPECT_EQ(c.code, error.code);
        if (c.code) {
            // HTTP errors carry the app's own domain string, unlike the URL-domain transport
            // errors below.
            EXPECT_EQ(QStringLiteral("Velmora"), error.domain);
            EXPECT_EQ(c.description, error.localizedDescription);
        } else {
            EXPECT_TRUE(error.isNull());
        }
    }
}

TEST(ModelList, TransportErrorsPassThroughAndABaseWithoutUrlSendsNothing)
{
    ServiceError error;
    // A probe server is opened and closed to learn a port that nothing listens on once the block
    // ends, so connecting is refused.
    quint16 freePort = 0;
    {
        LoopbackServer probe(LoopbackServer::Transport::Plain);
        freePort = probe.port();
    }
    auto models = offMain<std::optional<QStringList>>([&] {
        return side::listModels(QStringLiteral("http://127.0.0.1:%1").arg(freePort), "openai", {}, check, &error);
    });
    EXPECT_FALSE(models.has_value());
    EXPECT_EQ(QString::fromLatin1(sys::URLErrorDomain), error.domain);
    EXPECT_EQ(sys::URLErrorCannotConnectToHost, error.code);
    // The log records the transport error code.
    EXPECT_TRUE(logText().contains(QStringLiteral("net code=%1").arg(sys::URLErrorCannotConnectToHost)));

    // "///" leaves no URL, so nothing is sent. The earlier transport error is cleared to null, and
    // the log notes a zero-byte response.
    models = offMain<std::optional<QStringList>>([&] { return side::listModels("///", "openai", {}, check, &error); });
    EXPECT_FALSE(models.has_value());
    EXPECT_TRUE(error.isNull());
    EXPECT_TRUE(logText().contains("MODELS ✗ zero-byte response"));
}

TEST(TransitModels, ReadsTheRelayListOverTls)
{
    LoopbackServer relay;
    // Four queued replies, taken in order by the four ask() calls below.
    relay.enqueue(LoopbackResponse::withBody(200, R"({"enabled":true})"));
    relay.enqueue(LoopbackResponse::withBody(200, R"({"enabled":0,"models":["gpt-4o","",7,"glm-4"]})"));
    relay.enqueue(LoopbackResponse::withBody(200, R"(["gpt-4o"])"));
    relay.enqueue(LoopbackResponse::withBody(503, R"({"message":"relay down"})"));
    ServiceError error;
    const auto ask = [&] { return offMain<std::optional<QJsonObject>>([&] { return side::transitModels(relay.url("/"), check, &error); }); };

    // A reply without models comes back with an empty models array added.
    EXPECT_EQ(jsonOf(R"({"enabled":true,"models":[]})"), ask().value_or(QJsonObject()));
    EXPECT_EQ("/v1/transit/models", relay.requests().value(0).target);
    EXPECT_EQ("application/json", relay.requests().value(0).header("Accept"));
    // Enabled 0 becomes false, and the empty and numeric model entries are dropped.
    EXPECT_EQ(jsonOf(R"({"enabled":false,"models":["gpt-4o","glm-4"]})"), ask().value_or(QJsonObject()));
    // A top-level array gives no result and no error; only the 503 below sets one.
    EXPECT_FALSE(ask().has_value());
    EXPECT_TRUE(error.isNull());
    EXPECT_FALSE(ask().has_value());
    EXPECT_EQ(503, error.code);
    EXPECT_EQ(checkedDescription(503, R"({"message":"relay down"})"), error.localizedDescription);
    EXPECT_TRUE(logText().contains("TRANSIT-MODELS ✓"));
}

TEST(TransitModels, CertificateFailureIsReportedWithoutAPlainHttpRetry)
{
    // Each bad server identity must fail the same way.
    for (const auto identity : { LoopbackServer::Identity::Untrusted, LoopbackServer::Identity::WrongHost }) {
        LoopbackServer relay(LoopbackServer::Transport::Tls, identity);
        relay.setHandler([](const LoopbackRequest&) { return LoopbackResponse::withBody(200, R"({"enabled":true})"); });
        ServiceError error;
        const auto reply = offMain<std::optional<QJsonObject>>([&] { return side::transitModels(relay.url(), check, &error); });
        EXPECT_FALSE(reply.has_value());
        EXPECT_EQ(QString::fromLatin1(sys::URLErrorDomain), error.domain);
        EXPECT_EQ(sys::URLErrorServerCertificateUntrusted, error.code);
        // One connection and no request means the handshake failed and no second, plain attempt
        // was made.
        EXPECT_EQ(1, relay.connectionCount());
        EXPECT_EQ(0, relay.requestCount());
    }
}

// ---- Image generation -------------------------------------------------------------------------------------

TEST(ImageGeneration, BodyHeadersAndEndpointFollowModelFamilyAndBase)
{
    struct Case {
        QString model;
        QString size;
        QString provider;
        QString basePath;
        QByteArray target;
        QByteArray body;
    };
    // An empty model and size fall back by provider: one provider gets a model with only a prompt,
    // the custom one a model with n 1 and size 1024x1024. A trailing slash on the base is trimmed,
    // and /api/v2 gains /v1.
    const QList<Case> cases {
        { "", "", "zhipu", "/api/paas/v4/", "/api/paas/v4/images/generations", R"({"model":"cogview-3plus","prompt":"一只猫"})" },
        { "", "", "custom", "", "/v1/images/generations",
            R"({"model":"gpt-image-1","n":1,"prompt":"一只猫","size":"1024x1024"})" },
        { "dall-e-3", "512x512", "openai", "/v1", "/v1/images/generations",
            R"({"model":"dall-e-3","n":1,"prompt":"一只猫","response_format":"b64_json","size":"512x512"})" },
        { "cogview-4", "768x768", "zhipu", "/api/v2", "/api/v2/v1/images/generations", R"({"model":"cogview-4","prompt":"一只猫"})" },
    };
    LoopbackServer api;
    api.setHandler([](const LoopbackRequest&) {
        // Every case gets the same base64 reply; the result must be a PNG data URL whatever the
        // model.
        return LoopbackResponse::withBody(200, R"({"created":1,"data":[{"b64_json":"iVBORw0KGgo="}]})");
    });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body.toStdString());
        ServiceError error;
        const QString image = offMain<QString>([&] {
            return side::generateImage("一只猫", c.model, c.size, {}, api.url(c.basePath), c.provider, "key-1", check, &error);
        });
        EXPECT_EQ(QStringLiteral("data:image/png;base64,iVBORw0KGgo="), image) << error.localizedDescription.toStdString();
        const LoopbackRequest request = api.requests().last();
        EXPECT_EQ("POST", request.method);
        EXPECT_EQ(c.target, request.target);
        EXPECT_EQ("application/json", request.header("Content-Type"));
        EXPECT_EQ("Bearer key-1", request.header("Authorization"));
        EXPECT_EQ(jsonOf(c.body), jsonOf(request.body));
    }
}

TEST(ImageGeneration, ALinkIsFetchedThroughTheRelayAsGiven)
{
    LoopbackServer api(LoopbackServer::Transport::Plain);
    // Empty b64_json sends the client to the url, which holds a space and its own query.
    api.enqueue(LoopbackResponse::withBody(200, R"({"data":[{"b64_json":"","url":"https://cdn.example/a b.png?x=1&y=2"}]})"));
    LoopbackServer relay;
    relay.enqueue(LoopbackResponse::withBody(200, PngBytes, "image/webp; charset=binary"));
    ServiceError error;
    const QString image = offMain<QString>([&] {
        // Relay base with extra slashes, api base second, and an empty key, so no Authorization
        // header is sent. The relay's image/webp type wins over the PNG bytes in the data URL.
        return side::generateImage("p", "gpt-image-1", {}, relay.url("//"), api.url(), "openai", {}, check, &error);
    });
    EXPECT_EQ("data:image/webp;base64," + PngBytes.toBase64(), image.toLatin1()) << error.localizedDescription.toStdString();
    EXPECT_TRUE(api.requests().value(0).header("Authorization").isNull());
    ASSERT_EQ(1, relay.requestCount());
    // The link arrives with only the space escaped.
    EXPECT_EQ("/v1/fetch_image?url=https://cdn.example/a%20b.png?x=1&y=2", relay.requests().first().target);
}

TEST(ImageGeneration, FailuresCarryTheirCodesAndTexts)
{
    struct Case {
        const char* name;
        QString prompt;
        QString provider;
        bool withBase;
        std::optional<LoopbackResponse> reply;
        int code; // 0: no error
        QString description;
    };
    // An empty prompt and a provider with no image API and no base send nothing; the latter fails
    // with 400 and a fixed text. A 429 keeps the check's text. A reply with no image or with an
    // error object fails with 500. An empty or non-object reply is null with no error.
    const QList<Case> cases {
        { "empty prompt", "", "openai", true, std::nullopt, 0, {} },
        { "no image API", "p", "deepseek", false, std::nullopt, 400, "该提供商没有生图 API（建议用智谱 CogView 或 OpenAI）" },
        { "rate limited", "p", "openai", true, LoopbackResponse::withBody(429, R"({"error":{"message":"slow down"}})"), 429,
            checkedDescription(429, R"({"error":{"message":"slow down"}})") },
        { "no image in data", "p", "openai", true, LoopbackResponse::withBody(200, R"({"data":[{"revised_prompt":"p"}]})"), 500,
            "Image gen response missing both b64_json and url" },
        { "api error object", "p", "openai", true, LoopbackResponse::withBody(200, R"({"error":{"message":"内容不合规"}})"), 500,
            "内容不合规" },
        { "error without message", "p", "openai", true, LoopbackResponse::withBody(200, R"({"data":[],"error":{}})"), 500, "unknown" },
        { "empty reply", "p", "openai", true, rawReply(200, {}), 0, {} },
        { "not an object", "p", "openai", true, LoopbackResponse::withBody(200, "[]"), 0, {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LoopbackServer api(LoopbackServer::Transport::Plain);
        if (c.reply)
            api.enqueue(*c.reply);
        ServiceError error;
        const QString image = offMain<QString>([&] {
            return side::generateImage(c.prompt, {}, {}, {}, c.withBase ? api.url() : QString(), c.provider, "k", check, &error);
        });
        EXPECT_TRUE(image.isNull());
        EXPECT_EQ(c.code, error.code);
        EXPECT_EQ(c.description, error.localizedDescription);
        // A request is made only in the cases that queue a reply.
        EXPECT_EQ(c.reply ? 1 : 0, api.requestCount());
    }
    ServiceError error;
    // A base of only slashes is refused with 400 before anything is sent.
    EXPECT_TRUE(offMain<QString>([&] { return side::generateImage("p", {}, {}, {}, "//", "openai", {}, check, &error); }).isNull());
    EXPECT_EQ(400, error.code);
    EXPECT_EQ(QStringLiteral("无效的生图 BaseURL"), error.localizedDescription);
}

// ---- Relay image fetch ------------------------------------------------------------------------------------

TEST(RelayImageFetch, AcceptsOnlyPngJpegAndGifBytesWhateverTheStatus)
{
    struct Case {
        const char* name;
        LoopbackResponse reply;
        QByteArray dataURL; // null: refused
        QString preview;
    };
    const QByteArray notFound = R"({"error":"upstream 404"})";
    const QByteArray webp = QByteArray("RIFF\x1a\0\0\0WEBPVP8 ", 16);
    // The bytes decide, not the status or the type. JPEG with an octet-stream type is accepted,
    // while WEBP with an image type and JSON with 200 or 404 are refused. A refusal quotes the
    // body as text or as "<binary>".
    const QList<Case> cases {
        { "png", rawReply(200, PngBytes), "data:image/png;base64," + PngBytes.toBase64(), {} },
        { "jpeg, non-image type", LoopbackResponse::withBody(200, JpegBytes, "application/octet-stream"),
            "data:image/jpeg;base64," + JpegBytes.toBase64(), {} },
        { "gif, lower-case header", rawReply(200, QByteArray("GIF89a\x01\0", 8), { { "content-type", "image/gif" } }),
            "data:image/gif;base64," + QByteArray("GIF89a\x01\0", 8).toBase64(), {} },
        { "webp", LoopbackResponse::withBody(200, webp, "image/webp"), {}, QString::fromLatin1(webp) },
        { "json 404", LoopbackResponse::withBody(404, notFound), {}, QString::fromLatin1(notFound) },
        { "json 200", LoopbackResponse::withBody(200, notFound), {}, QString::fromLatin1(notFound) },
        { "binary", rawReply(200, QByteArray::fromHex("00FFFE8081")), {}, "<binary>" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LoopbackServer relay(LoopbackServer::Transport::Plain);
        relay.enqueue(c.reply);
        ServiceError error;
        const QString image = offMain<QString>([&] { return side::fetchImageViaRelay("http://img.example/x.png", relay.url(), &error); });
        EXPECT_EQ(c.dataURL, image.toLatin1());
        if (c.dataURL.isNull()) {
            EXPECT_EQ(500, error.code);
            EXPECT_EQ("生图服务返回非图片数据: " + c.preview, error.localizedDescription);
        } else {
            EXPECT_TRUE(error.isNull());
        }
    }
    // The binary case logs its size of 5 bytes and the "<binary>" preview.
    EXPECT_TRUE(logText().contains("imggen transit ✗ not image (5B, starts: <binary>)"));
}

TEST(RelayImageFetch, CertificateFailureStaysAFailure)
{
    LoopbackServer relay(LoopbackServer::Transport::Tls, LoopbackServer::Identity::Untrusted);
    relay.setHandler([](const LoopbackRequest&) { return LoopbackResponse::withBody(200, PngBytes, "image/png"); });
    ServiceError error;
    const QString image = offMain<QString>([&] { return side::fetchImageViaRelay("https://img.example/x.png", relay.url(), &error); });
    EXPECT_TRUE(image.isNull());
    EXPECT_EQ(sys::URLErrorServerCertificateUntrusted, error.code);
    // The handshake fails, so the handler never runs and no request is recorded.
    EXPECT_EQ(1, relay.connectionCount());
    EXPECT_EQ(0, relay.requestCount());
}

TEST(RelayImageFetch, EmptyLinkOrEmptyReplyIsNilWithoutError)
{
    LoopbackServer relay(LoopbackServer::Transport::Plain);
    relay.enqueue(rawReply(200, {}));
    ServiceError error;
    // An empty link is refused without contacting the relay.
    EXPECT_TRUE(offMain<QString>([&] { return side::fetchImageViaRelay({}, relay.url(), &error); }).isNull());
    EXPECT_EQ(0, relay.requestCount());
    // An empty reply gives null without an error, after one request.
    EXPECT_TRUE(offMain<QString>([&] { return side::fetchImageViaRelay("http://i/x", relay.url(), &error); }).isNull());
    EXPECT_TRUE(error.isNull());
    EXPECT_EQ(1, relay.requestCount());
}

TEST(SyncSend, ARequestPastItsTimeOutEndsWithTheTimeOutError)
{
    LoopbackServer server(LoopbackServer::Transport::Plain);
    // hold() keeps the connection open with no reply, so only the request's 0.3 time-out can end
    // the call.
    server.setHandler([](const LoopbackRequest&) { return LoopbackResponse().hold(); });
    sys::URLRequest request(QUrl(server.url("/slow")), sys::URLCachePolicy::ReloadIgnoringLocalCacheData, 0.3);
    std::optional<sys::URLResponse> response;
    sys::Error error;
    const QByteArray body = offMain<QByteArray>([&] { return sys::URLConnection::sendSynchronousRequest(request, &response, &error); });
    // Released after the worker has joined, so the held connection can close.
    server.release();
    EXPECT_TRUE(body.isEmpty());
    EXPECT_FALSE(response.has_value());
    EXPECT_EQ(sys::URLErrorTimedOut, error.code);
}

TEST(NetworkServiceSideMembers, ServeTheScreensWithTheSharedHttpCheck)
{
    const QByteArray gif("GIF89a\x01\0\x01\0", 10);
    LoopbackServer server(LoopbackServer::Transport::Plain);
    // Routes by exact target; anything unmatched gets a 404.
    server.setHandler([&](const LoopbackRequest& request) {
        if (request.target == "/v1/models")
            return LoopbackResponse::withBody(401, R"({"error":{"message":"Invalid API key"}})");
        if (request.target == "/v1/transit/models")
            return LoopbackResponse::withBody(200, R"({"enabled":true,"models":["glm-4"]})");
        if (request.target == "/v1/images/generations")
            return LoopbackResponse::withBody(200, R"({"data":[{"url":"http://cdn.example/x.gif"}]})");
        if (request.target == "/v1/fetch_image?url=http://cdn.example/x.gif")
            return rawReply(200, gif);
        return LoopbackResponse::withBody(404, "{}");
    });
    NetworkService service;
    ServiceError error;
    const auto models = offMain<std::optional<QStringList>>(
        [&] { return service.listModelsWithUseTransit(false, {}, server.url(), "openai", "bad", &error); });
    EXPECT_FALSE(models.has_value());
    EXPECT_EQ(401, error.code);
    EXPECT_EQ(QStringLiteral("HTTP 401: Invalid API key"), error.localizedDescription);

    const auto relayModels = offMain<std::optional<QJsonObject>>([&] { return service.transitModelsAtTransitURL(server.url(), &error); });
    EXPECT_EQ(jsonOf(R"({"enabled":true,"models":["glm-4"]})"), relayModels.value_or(QJsonObject()));

    const QString image = offMain<QString>([&] {
        // The same server acts as relay and api. The url reply is fetched through the relay's
        // fetch_image route, and the GIF bytes give a GIF data URL.
        return service.generateImageWithPrompt("p", "cogview-4", {}, false, server.url(), server.url(), "zhipu", "k", &error);
    });
    EXPECT_EQ("data:image/gif;base64," + gif.toBase64(), image.toLatin1());
    EXPECT_TRUE(error.isNull());
    EXPECT_TRUE(NetworkService::_imageAPIBaseURLForProvider("openai").endsWith("/v1"));
    // The provider that has no base here is the one refused with 400 in the image failure cases.
    EXPECT_TRUE(NetworkService::_imageAPIBaseURLForProvider("deepseek").isNull());
}
