// Each tool against loopback stand-ins for Tavily, the provider's search and page endpoints, the location
// service and image hosts.

#include "Services/NetworkService.h"
#include "Services/NetworkServiceToolsText.h"
#include "support/LoopbackServer.h"

#include <QJsonDocument>
#include <QRegularExpression>
#include <gtest/gtest.h>
#include <thread>

using test::LoopbackResponse;
using test::LoopbackServer;

namespace {

// The tools block on synchronous requests, which never run on the main thread.
template<typename F>
auto offMain(F work)
{
    // The worker writes result, and join() orders that write before the return reads it. The
    // result type must therefore be default-constructible and assignable.
    decltype(work()) result {};
    std::thread worker([&] { result = work(); });
    worker.join();
    return result;
}

// A string that is not a JSON object, such as [] or invalid JSON, yields an empty object.
QJsonObject args(const char* json)
{
    return QJsonDocument::fromJson(QByteArray(json)).object();
}

// Parses the most recent request the server received, so at least one request must have arrived.
QJsonObject sentBody(const LoopbackServer& server)
{
    return QJsonDocument::fromJson(server.requests().last().body).object();
}

TEST(Tools, TavilySearch)
{
    LoopbackServer tavily;
    NetworkService::setTavilyEndpointForTesting(tavily.url(QStringLiteral("/search")));
    NetworkService::ToolTurnValues values;
    values.tavilyKey = QStringLiteral("tvly-1");

    // The item 7 is not an object and is skipped. The second result has no content, leaving an
    // indented empty line. The header counts only the two kept results.
    tavily.enqueue(LoopbackResponse::withBody(200, R"({"results":[{"title":"T1","url":"https://a","content":"C1"},7,{"title":"T2","url":"https://b"}]})"));
    // Out-of-range limits are clamped: 0 is sent as max_results 1 here, and 12 below is sent as 8.
    values.tavilyMaxResults = 0;
    EXPECT_EQ(offMain([&] { return NetworkService::toolTavilySearch(args(R"({"query":"天气"})"), values); }),
        QString::fromUtf8("Search results for \"天气\" (2):\n1. T1\n   URL: https://a\n   C1\n\n2. T2\n   URL: https://b\n   \n\n"));
    EXPECT_EQ(sentBody(tavily), args(R"({"api_key":"tvly-1","query":"天气","max_results":1})"));

    tavily.enqueue(LoopbackResponse::withBody(200, R"({"results":[]})"));
    values.tavilyMaxResults = 12;
    EXPECT_EQ(offMain([&] { return NetworkService::toolTavilySearch(args(R"({"query":"q"})"), values); }),
        QStringLiteral("Search returned no results: empty"));
    EXPECT_EQ(sentBody(tavily).value("max_results").toInt(), 8);

    // For an error status, the text is built from the status and the top-level message field, not
    // from the nested detail.
    tavily.enqueue(LoopbackResponse::withBody(401, R"({"detail":{"error":"x"},"message":"Unauthorized: missing or invalid API key."})"));
    EXPECT_EQ(offMain([&] { return NetworkService::toolTavilySearch(args(R"({"query":"q"})"), values); }),
        QStringLiteral("Search returned no results: HTTP 401: Unauthorized: missing or invalid API key."));

    // A non-string query fails on argument checking, so this call runs on the main thread without
    // a request.
    EXPECT_EQ(NetworkService::toolTavilySearch(args(R"({"query":7})"), values), QStringLiteral("Error: missing 'query' argument"));
    NetworkService::setTavilyEndpointForTesting({});
}

TEST(Tools, ProviderSideSearch)
{
    LoopbackServer provider;
    NetworkService::ToolConnection connection;
    connection.provider = QStringLiteral("deepseek");
    connection.baseURL = provider.url(QStringLiteral("/v1/chat/completions"));
    connection.apiKey = QStringLiteral("chat-key");

    // The first of twelve results has a 320-character snippet. Snippets are cut to 300 characters
    // plus an ellipsis, and only items 1 to 8 are listed, though the header still counts 12.
    QJsonArray twelve;
    for (int i = 1; i <= 12; ++i)
        twelve.append(QJsonObject { { "title", QStringLiteral("T%1").arg(i) }, { "link", QStringLiteral("https://r/%1").arg(i) },
            { "snippet", i == 1 ? QString(320, u's') : QStringLiteral("s%1").arg(i) } });
    provider.enqueue(LoopbackResponse::withBody(200, QJsonDocument(QJsonObject { { "search_result", twelve } }).toJson()));
    const QString text = offMain([&] { return NetworkService::toolWebSearch(args(R"({"search_query":"news"})"), connection); });
    EXPECT_TRUE(text.startsWith(QStringLiteral("Search results for \"news\" (12):\n1. T1\n   URL: https://r/1\n   ") + QString(300, u's')
        + QString::fromUtf8("…\n\n2. T2")));
    EXPECT_TRUE(text.contains(QLatin1String("8. T8")));
    EXPECT_FALSE(text.contains(QLatin1String("9. T9")));
    const test::LoopbackRequest request = provider.requests().last();
    // The search path is derived from the chat base URL: /v1/chat/completions becomes
    // /v1/tools/search for this template.
    EXPECT_EQ(request.target, "/v1/tools/search");
    EXPECT_EQ(request.header("Authorization"), "Bearer chat-key");
    // The one query is sent under three keys, with count and limit of 5 and a 30-second timeout
    // field.
    EXPECT_EQ(sentBody(provider), args(R"({"query":"news","search_query":"news","text_query":"news","search_engine":"search_std",
        "search_intent":false,"count":5,"limit":5,"need_content":true,"include_content":true,"timeout_seconds":30})"));

    // Another template, slashes at the end of the base, a configured key, items under "results".
    connection.provider = QStringLiteral("zhipu");
    connection.baseURL = provider.url(QStringLiteral("/api/paas/v4//"));
    // A configured searchKey replaces apiKey in the Authorization header. The repeated trailing
    // slashes of the base are collapsed before web_search is appended.
    connection.searchKey = QStringLiteral("search-key");
    provider.enqueue(LoopbackResponse::withBody(200, R"({"results":[{"title":"A","url":"https://u","content":"body"}]})"));
    EXPECT_EQ(offMain([&] { return NetworkService::toolWebSearch(args(R"({"query":"q"})"), connection); }),
        QStringLiteral("Search results for \"q\" (1):\n1. A\n   URL: https://u\n   body\n\n"));
    EXPECT_EQ(provider.requests().last().target, "/api/paas/v4/web_search");
    EXPECT_EQ(provider.requests().last().header("Authorization"), "Bearer search-key");

    // With neither baseURL nor searchURL, no search URL can be derived. A searchURL containing a
    // space is rejected as invalid.
    connection.baseURL.clear();
    EXPECT_EQ(NetworkService::toolWebSearch(args(R"({"query":"q"})"), connection),
        QString::fromUtf8("Web search failed: 自主搜索未配置 URL 且无 baseURL 可推导"));
    connection.searchURL = QStringLiteral("https://bad host/search");
    EXPECT_EQ(NetworkService::toolWebSearch(args(R"({"query":"q"})"), connection), QString::fromUtf8("Web search failed: 自主搜索 URL 无效"));
}

TEST(Tools, ProviderSidePageReading)
{
    LoopbackServer provider;
    NetworkService::ToolConnection connection;
    connection.provider = QStringLiteral("kimi");
    // An explicit fetchURL is used as given: the target below is exactly /custom/fetch.
    connection.fetchURL = provider.url(QStringLiteral("/custom/fetch"));
    connection.apiKey = QStringLiteral("k");
    struct Case {
        QByteArray reply;
        QByteArray type;
        QString expected;
    };
    // "<html>" plus 9000 bytes is 9006 bytes of non-JSON text. It is returned raw, cut to 8000
    // characters plus an ellipsis.
    const QByteArray html = "<html>" + QByteArray(9000, 'h');
    // An empty title and content give (empty page). Empty content falls back to markdown, and a
    // non-empty title is prefixed as a Title line.
    const Case cases[] = {
        { R"({"title":"","content":""})", "application/json", QStringLiteral("(empty page)") },
        { R"({"title":"Page","content":"","markdown":"# md"})", "application/json", QStringLiteral("Title: Page\n\n# md") },
        { html, "text/html", QString::fromLatin1(html.left(8000)) + QString::fromUtf8("…") },
    };
    for (const Case& c : cases) {
        provider.enqueue(LoopbackResponse::withBody(200, c.reply, c.type));
        EXPECT_EQ(offMain([&] { return NetworkService::toolFetchURL(args(R"({"url":"https://example.com/a"})"), connection); }), c.expected);
    }
    EXPECT_EQ(provider.requests().last().target, "/custom/fetch");
    EXPECT_EQ(sentBody(provider), args(R"({"url":"https://example.com/a"})"));

    provider.enqueue(LoopbackResponse::withBody(502, ""));
    // A 502 reply with an empty body gives the status plus a fixed fallback text.
    EXPECT_EQ(offMain([&] { return NetworkService::toolFetchURL(args(R"({"url":"https://example.com/a"})"), connection); }),
        QString::fromUtf8("URL fetch failed: HTTP 502: 请求失败"));
    // [] parses to an empty object, so the url is reported missing without a request.
    EXPECT_EQ(NetworkService::toolFetchURL(args("[]"), connection), QStringLiteral("Error: missing 'url' argument"));
}

TEST(Tools, Location)
{
    LoopbackServer location(LoopbackServer::Transport::Plain);
    NetworkService::setLocationServiceURLForTesting(location.url(QStringLiteral("/")).chopped(1));
    // The text is built from city, country, lat and lon. The empty regionName adds nothing.
    location.enqueue(LoopbackResponse::withBody(200,
        R"({"status":"success","city":"北京","country":"中国","regionName":"","lat":39.9042,"lon":116.4074,"query":"1.2.3.4"})"));
    EXPECT_EQ(offMain([] { return NetworkService::toolLocation(); }),
        QString::fromUtf8("Location: 北京, 中国. Coordinates: 39.9042, 116.4074. (IP-based, city-level accuracy)"));
    EXPECT_EQ(location.requests().last().target, "/json/?lang=zh-CN&fields=status,city,country,lat,lon,regionName,query");

    // A missing city and country each become unknown, a non-empty regionName is appended, and
    // missing coordinates print as ?.
    location.enqueue(LoopbackResponse::withBody(200, R"({"status":"success","regionName":"Bavaria"})"));
    EXPECT_EQ(offMain([] { return NetworkService::toolLocation(); }),
        QStringLiteral("Location: unknown, unknown, Bavaria. Coordinates: ?, ?. (IP-based, city-level accuracy)"));

    // A status other than success yields the fixed unavailable text.
    location.enqueue(LoopbackResponse::withBody(200, R"({"status":"fail","message":"reserved range"})"));
    EXPECT_EQ(offMain([] { return NetworkService::toolLocation(); }), QStringLiteral("Location unavailable (IP lookup failed)"));
    NetworkService::setLocationServiceURLForTesting({});
}

TEST(Tools, ImageFetchAcceptsOnlyWebImages)
{
    LoopbackServer host(LoopbackServer::Transport::Plain);
    // The hex bytes padded with zeros make exactly 375000 bytes, the accepted maximum. One extra
    // byte in the too large case is rejected.
    const QByteArray png = QByteArray::fromHex("89504E470D0A1A0A") + QByteArray(375000 - 8, '\0');
    struct Case {
        const char* name;
        QString arguments;
        std::optional<LoopbackResponse> reply;
        QString content; // a prefix of the expected text
        bool image;
    };
    const QString url = host.url(QStringLiteral("/img"));
    // Argument and scheme errors make no request. The reply bytes, not the declared type, decide
    // acceptance, so HTML labelled image/png is refused.
    const Case cases[] = {
        { "no url", QStringLiteral("{}"), {}, QStringLiteral("Error: missing 'url' argument"), false },
        { "url of another kind", QStringLiteral("{\"url\":5}"), {}, QStringLiteral("Error: missing 'url' argument"), false },
        { "arguments not JSON", QStringLiteral("url="), {}, QStringLiteral("Error: missing 'url' argument"), false },
        { "local file", QStringLiteral("{\"url\":\"file:///etc/passwd\"}"), {}, QStringLiteral("Error: invalid image URL"), false },
        { "other scheme", QStringLiteral("{\"url\":\"ftp://example.com/a.png\"}"), {}, QStringLiteral("Error: invalid image URL"), false },
        { "not found", QStringLiteral("{\"url\":\"%1\"}").arg(url), LoopbackResponse::withBody(404, R"({"error":"gone"})"),
          QStringLiteral("Error fetching image: HTTP 404: gone"), false },
        { "a page, not an image", QStringLiteral("{\"url\":\"%1\"}").arg(url), LoopbackResponse::withBody(200, "<html></html>", "image/png"),
          QStringLiteral("Error fetching image: the reply is not a PNG, JPEG or GIF image"), false },
        { "too large", QStringLiteral("{\"url\":\"%1\"}").arg(url), LoopbackResponse::withBody(200, png + "x", "image/png"),
          QStringLiteral("Image too large (375001 bytes, max 375000). URL: ") + url, false },
        { "the largest accepted", QStringLiteral("{\"url\":\"%1\"}").arg(url), LoopbackResponse::withBody(200, png, "image/png; q=1"),
          QStringLiteral("Image fetched from ") + url, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.reply)
            host.enqueue(*c.reply);
        const int before = host.requestCount();
        const NetworkService::ToolResult result = offMain([&] {
            // The raw argument string is parsed here, so url= is treated like missing arguments.
            return NetworkService::toolFetchImage(toolText::parsedArguments(c.arguments));
        });
        EXPECT_TRUE(result.content.startsWith(c.content)) << result.content.toStdString();
        EXPECT_EQ(!result.imageDataURL.isEmpty(), c.image);
        if (c.image) {
            EXPECT_TRUE(result.imageDataURL.startsWith(QLatin1String("data:image/png;base64,iVBORw0KGgo")));
        }
        // A request is expected only for cases with an enqueued reply.
        EXPECT_EQ(host.requestCount() - before, c.reply ? 1 : 0);
    }
}

TEST(Tools, OutsideTextWithPlaceMarkersIsKeptWhole)
{
    LoopbackServer tavily;
    NetworkService::setTavilyEndpointForTesting(tavily.url(QStringLiteral("/search")));
    NetworkService::ToolTurnValues values;
    values.tavilyKey = QStringLiteral("k");
    // Percent sequences such as %1 and %2B in the query and results come back unchanged, so the
    // text is not passed through any placeholder substitution.
    tavily.enqueue(LoopbackResponse::withBody(200, R"({"results":[{"title":"Sale","url":"https://s/a%2Fb","content":"50%2B off"}]})"));
    EXPECT_EQ(offMain([&] { return NetworkService::toolTavilySearch(args(R"({"query":"50%2B off %1"})"), values); }),
        QStringLiteral("Search results for \"50%2B off %1\" (1):\n1. Sale\n   URL: https://s/a%2Fb\n   50%2B off\n\n"));
    NetworkService::setTavilyEndpointForTesting({});

    LoopbackServer provider;
    NetworkService::ToolConnection connection;
    // Only searchURL is set, with no provider, base or key, and the search goes straight to it.
    connection.searchURL = provider.url(QStringLiteral("/search"));
    provider.enqueue(LoopbackResponse::withBody(200, R"({"results":[{"title":"T","url":"https://u","content":"c"}]})"));
    EXPECT_EQ(offMain([&] { return NetworkService::toolWebSearch(args(R"({"query":"100%1 sure %2"})"), connection); }),
        QStringLiteral("Search results for \"100%1 sure %2\" (1):\n1. T\n   URL: https://u\n   c\n\n"));

    LoopbackServer host(LoopbackServer::Transport::Plain);
    const QByteArray png = QByteArray::fromHex("89504E470D0A1A0A0000000D49484452");
    // Spaces before the parameter in the content type are tolerated.
    host.enqueue(LoopbackResponse::withBody(200, png, "image/png ; x=1"));
    const QString url = host.url(QStringLiteral("/a%2Fb%31.png"));
    const NetworkService::ToolResult image = offMain([&] {
        return NetworkService::toolFetchImage(QJsonObject { { "url", url } });
    });
    // The content reports the byte count, 16 here, and says the image follows in the next message.
    EXPECT_EQ(image.content, QStringLiteral("Image fetched from ") + url + QStringLiteral(" (16 bytes); it follows as an image in the next message."));
    EXPECT_EQ(image.imageDataURL, QStringLiteral("data:image/png;base64,") + QString::fromLatin1(png.toBase64()));
}

TEST(Tools, ToolResultsCarryImagesOutsideTheToolMessages)
{
    std::vector<NetworkService::ToolResult> results(2);
    results[0].content = QStringLiteral("Image fetched");
    results[0].imageDataURL = QStringLiteral("data:image/gif;base64,R0lG");
    results[0].callID = QStringLiteral("a");
    results[1].content = QStringLiteral("12:00");
    RequestMessageList list;
    // The image is kept out of its tool message and appended as a user message after all tool
    // messages. FinalRequest goes only on the last tool message.
    NetworkService::appendToolResults(list, results);
    // 3 = two tool messages plus one user message for the single image.
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(std::get<QJsonObject>(list[0]), (QJsonObject { { "role", "tool" }, { "tool_call_id", "a" }, { "content", "Image fetched" } }));
    EXPECT_TRUE(std::get<QJsonObject>(list[1]).value("content").toString().startsWith(QLatin1String("12:00\n\n---\nPlease now provide")));
    EXPECT_EQ(std::get<QJsonObject>(list[2]), args(R"({"role":"user","content":[{"type":"image_url","image_url":{"url":"data:image/gif;base64,R0lG"}}]})"));
}

TEST(Tools, StatusBlocksAndCuts)
{
    const QString emoji = QString::fromUtf8("😀");
    // A 60-unit cut that would split a surrogate pair keeps the pair out.
    EXPECT_EQ(toolText::shortened(QString(58, u'a') + emoji, 60), QString(58, u'a') + emoji);
    EXPECT_EQ(toolText::shortened(QString(59, u'a') + emoji, 60), QString(59, u'a') + QString::fromUtf8("…"));
    // _textPrefix also drops the whole pair instead of splitting it, and adds no ellipsis.
    EXPECT_EQ(NetworkService::_textPrefix(QString(199, u'x') + emoji, 200), QString(199, u'x'));

    const QString longURL = QStringLiteral("https://example.com/") + QString(80, u'p');
    const QJsonObject fetch { { "url", longURL } };
    // The 100-character URL is shown as its first 60 characters followed by two ellipsis
    // characters.
    EXPECT_EQ(toolText::progressBlock(QStringLiteral("fetch_url"), fetch),
        QString::fromUtf8("\n\n:::tool\n正在读取 ") + longURL.left(60) + QString::fromUtf8("……\n:::\n\n"));
    EXPECT_EQ(toolText::doneBlock(QStringLiteral("web_search"), args(R"({"search_query":"x"})")), QString::fromUtf8("\n:::tool\n已搜索“x”\n:::\n"));
    EXPECT_EQ(toolText::progressBlock(QStringLiteral("web_search"), args(R"({"search_query":"x"})")), QString::fromUtf8("\n\n:::tool\n正在搜索“?”…\n:::\n\n"));
    // An empty tool name gives the generic progress text with nothing after it.
    EXPECT_EQ(toolText::progressBlock(QString(), {}), QString::fromUtf8("\n\n:::tool\n正在调用工具 …\n:::\n\n"));
    // A tool without its own done text gets the generic completion text with its name.
    EXPECT_EQ(toolText::doneBlock(QStringLiteral("get_image"), {}), QString::fromUtf8("\n:::tool\n已完成工具调用 get_image\n:::\n"));
    EXPECT_EQ(toolText::progressBlock(QStringLiteral("generate_image"), args(R"({"prompt":"一只猫"})")),
        QString::fromUtf8("\n\n:::tool\n正在生成图片“一只猫”…\n:::\n\n"));
}

TEST(Tools, TimeAndDeviceFacts)
{
    EXPECT_TRUE(QRegularExpression(QStringLiteral(R"(^Current time: \d{4}-\d\d-\d\d \d\d:\d\d:\d\d \(\S+, UTC.*\)\. Timezone: .+\.$)"))
                    .match(NetworkService::toolCurrentTime()).hasMatch())
        << NetworkService::toolCurrentTime().toStdString();
    // The screen rect and scale are printed as width x height @scale, so 320x568 at 2 becomes
    // 320x568 @2.0x.
    const QString device = NetworkService::toolDeviceInfo(QRectF(0, 0, 320, 568), 2);
    EXPECT_TRUE(QRegularExpression(QStringLiteral(R"(^Device: .+ \(hardware .+\)\. System: .+ .+\. Battery: .+ \((unplugged|charging|full|unknown)\)\. Screen: 320x568 @2\.0x\. Language: .+\. Locale: .+\.$)"))
                    .match(device).hasMatch())
        << device.toStdString();
}

}
