// The tools that reach the web for the model: Tavily search and the provider's own search and page-reading
// endpoints. Synchronous; called from a tool-call turn's worker.

#include "Services/NetworkService.h"

#include "Controllers/SettingsViewController.h"
#include "Services/Logger.h"
#include "Services/NetworkServiceToolsText.h"
#include "sys/Clock.h"
#include "sys/URLConnection.h"
#include "sys/URLRequest.h"

#include <QJsonDocument>
#include <QStringDecoder>
#include <mutex>

namespace {

// Guards s_tavilyEndpoint between the test setter and tavilySearchWithQuery, which may run on
// different threads.
std::mutex s_tavilyLock;
QString s_tavilyEndpoint = QStringLiteral("https://api.tavily.com/search");

// Returns a copy, so the lock is held only for the read and never across the request.
QString tavilyEndpoint()
{
    const std::lock_guard<std::mutex> guard(s_tavilyLock);
    return s_tavilyEndpoint;
}

// Elapsed monotonic seconds to one decimal, e.g. a start of 100.0 read at 102.37 gives "2.4".
QString elapsedSince(double start)
{
    return QString::number(sys::Clock::monotonicSeconds() - start, 'f', 1);
}

// The body as text; null when it is not UTF-8.
QString utf8OrNull(const QByteArray& bytes)
{
    // A stateless decoder judges this one buffer alone, and hasError flags any invalid UTF-8
    // sequence in it.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return {};
    // Empty input may decode to a null string. It is turned into an empty non-null one so that
    // null keeps meaning only "not UTF-8".
    return text.isNull() ? QString(QLatin1String("")) : text;
}

// A missing or non-string field comes back null rather than converted.
QString textValue(const QJsonObject& object, const char* key)
{
    const QJsonValue value = object.value(QLatin1String(key));
    return value.isString() ? value.toString() : QString();
}

// The endpoint of a provider-side operation: the configured one, else the chat base (without a trailing
// "/chat/completions") and the provider's path.
QString providerEndpoint(const QString& configured, const NetworkService::ToolConnection& connection,
    const char* deepSeekKimiPath, const char* otherPath, const QString& missingText, ServiceError* error)
{
    // A configured endpoint is returned as given. Neither the slash trimming below nor any URL
    // check applies here.
    if (!configured.isEmpty())
        return configured;
    // Without a base there is nothing to derive from. The null return is what callers test with
    // isNull, and the error is set only when a pointer was given.
    if (connection.baseURL.isEmpty()) {
        if (error)
            *error = makeServiceError(ServiceErrorInvalidRequest, missingText);
        return {};
    }
    QString base = connection.baseURL;
    // Slashes are trimmed at both ends. For example, a base ending in "/v1/chat/completions/"
    // loses its trailing slash, then the 17-character "/chat/completions", and becomes ".../v1"
    // before the provider path is added.
    while (base.startsWith(u'/'))
        base.remove(0, 1);
    while (base.endsWith(u'/'))
        base.chop(1);
    if (base.endsWith(QLatin1String("/chat/completions")))
        base.chop(int(qstrlen("/chat/completions")));
    // Connections whose provider is ProviderIDDeepSeek or ProviderIDKimi get the first path; every
    // other provider gets the second.
    const bool toolsPath = connection.provider == QLatin1String(ProviderIDDeepSeek) || connection.provider == QLatin1String(ProviderIDKimi);
    return base + u'/' + QLatin1String(toolsPath ? deepSeekKimiPath : otherPath);
}

bool makesURL(const QString& text, QUrl& url)
{
    // Strict parsing, plus a required scheme and host, rejects bare words and relative paths that
    // a lenient parse would accept.
    url = QUrl(text, QUrl::StrictMode);
    return url.isValid() && !url.scheme().isEmpty() && !url.host().isEmpty();
}

// POSTs a JSON body and returns the body of a 2xx reply; null with the error (or none) otherwise.
QByteArray postJSON(const QUrl& url, const QJsonObject& body, const QString& key, double timeout, ServiceError* error)
{
    sys::URLRequest request(url, sys::URLCachePolicy::ReloadIgnoringLocalCacheData, timeout);
    request.setHTTPMethod(QStringLiteral("POST"));
    // The header setter takes the value first and the field name second.
    request.setValueForHTTPHeaderField(QStringLiteral("application/json"), QStringLiteral("Content-Type"));
    // The bearer header is added only for a non-empty key, so a keyless endpoint gets no
    // Authorization header at all.
    if (!key.isEmpty())
        request.setValueForHTTPHeaderField(QStringLiteral("Bearer ") + key, QStringLiteral("Authorization"));
    request.setHTTPBody(QJsonDocument(body).toJson(QJsonDocument::Compact));
    std::optional<sys::URLResponse> response;
    sys::Error failure;
    const QByteArray reply = sys::URLConnection::sendSynchronousRequest(request, &response, &failure);
    if (!failure.isNull()) {
        if (error)
            *error = failure;
        return {};
    }
    // On an HTTP failure, the checker fills in error when a pointer is given.
    if (NetworkService::_checkHTTPError(response ? &*response : nullptr, reply, error))
        return {};
    // An empty 2xx body also returns empty. Callers test isEmpty, so they can tell it from a
    // failure only by whether error was set.
    return reply.isEmpty() ? QByteArray() : reply;
}

}

void NetworkService::setTavilyEndpointForTesting(const QString& url)
{
    const std::lock_guard<std::mutex> guard(s_tavilyLock);
    // An empty argument restores the default endpoint.
    s_tavilyEndpoint = url.isEmpty() ? QStringLiteral("https://api.tavily.com/search") : url;
}

std::optional<QList<QJsonObject>> NetworkService::tavilySearchWithQuery(const QString& query, const QString& apiKey,
    int maxResults, bool /*useTransit*/, const QString& /*transitURL*/, ServiceError* error) const
{
    // An empty query returns nullopt without setting error. The two transit parameters are not
    // used.
    if (query.isEmpty())
        return std::nullopt;
    // The requested count is held to 1..8: 0 becomes 1 and 20 becomes 8.
    const int count = std::clamp(maxResults, 1, 8);
    // A null key is sent as an empty string. The key travels in the JSON body; no auth header is
    // set.
    const QJsonObject body { { QStringLiteral("api_key"), apiKey.isNull() ? QString(QLatin1String("")) : apiKey },
        { QStringLiteral("query"), query }, { QStringLiteral("max_results"), count } };
    const QString endpoint = tavilyEndpoint();
    Logger& log = Logger::sharedLogger();
    // Only the first 40 units of the query reach the log.
    log.info(QString::fromUtf8("SEARCH → POST %1 | q=%2… max=%3").arg(endpoint, toolText::shortened(query, 40), QString::number(count)));

    const double start = sys::Clock::monotonicSeconds();
    // A 30-second time-out, with the local cache bypassed.
    sys::URLRequest request(QUrl(endpoint), sys::URLCachePolicy::ReloadIgnoringLocalCacheData, 30);
    request.setHTTPMethod(QStringLiteral("POST"));
    request.setValueForHTTPHeaderField(QStringLiteral("application/json"), QStringLiteral("Content-Type"));
    request.setHTTPBody(QJsonDocument(body).toJson(QJsonDocument::Compact));
    std::optional<sys::URLResponse> response;
    sys::Error failure;
    const QByteArray reply = sys::URLConnection::sendSynchronousRequest(request, &response, &failure);
    // A transport failure is logged with its elapsed time and code, then copied to the caller's
    // error.
    if (!failure.isNull()) {
        log.error(QString::fromUtf8("SEARCH ✗ %1s net code=%2 — %3")
                      .arg(elapsedSince(start), QString::number(failure.code),
                          failure.localizedDescription.isEmpty() ? QStringLiteral("(no desc)") : failure.localizedDescription));
        if (error)
            *error = failure;
        return std::nullopt;
    }
    // The log line leaves the details to the error the checker filled in.
    if (_checkHTTPError(response ? &*response : nullptr, reply, error)) {
        log.error(QString::fromUtf8("SEARCH ✗ %1s HTTP error — see bubble for detail").arg(elapsedSince(start)));
        return std::nullopt;
    }
    if (reply.isEmpty()) {
        log.error(QString::fromUtf8("SEARCH ✗ %1s — zero-byte response").arg(elapsedSince(start)));
        return std::nullopt;
    }
    // A reply that is not an object, or has no "results" array, is treated as a failure even with
    // a 2xx status.
    const QJsonDocument document = QJsonDocument::fromJson(reply);
    const QJsonValue results = document.isObject() ? document.object().value(QLatin1String("results")) : QJsonValue();
    if (!results.isArray()) {
        QString head = utf8OrNull(reply);
        // The log shows at most 160 units of the body, or "(empty)" when it is empty or not valid
        // UTF-8.
        head = head.isEmpty() ? QStringLiteral("(empty)") : toolText::prefix(head, 160);
        log.error(QString::fromUtf8("SEARCH ✗ %1s — 200 OK but no 'results' array (body head: %2)").arg(elapsedSince(start), head));
        return std::nullopt;
    }
    QList<QJsonObject> items;
    const QJsonArray array = results.toArray();
    // Each object result is reduced to title, url and content strings, and any missing or
    // non-string field becomes empty. Non-object elements are skipped, though the log below still
    // counts them through array.size().
    for (const QJsonValue& element : array) {
        if (!element.isObject())
            continue;
        const QJsonObject object = element.toObject();
        items.append(QJsonObject { { QStringLiteral("title"), textValue(object, "title").isNull() ? QString(QLatin1String("")) : textValue(object, "title") },
            { QStringLiteral("url"), textValue(object, "url").isNull() ? QString(QLatin1String("")) : textValue(object, "url") },
            { QStringLiteral("content"), textValue(object, "content").isNull() ? QString(QLatin1String("")) : textValue(object, "content") } });
    }
    log.info(QString::fromUtf8("SEARCH ✓ %1s — %2 results, %3 bytes")
                 .arg(elapsedSince(start), QString::number(array.size()), QString::number(reply.size())));
    return items;
}

// Wraps the static search with the service's current connection.
QString NetworkService::_autonomousWebSearchWithQuery(const QString& query, ServiceError* error) const
{
    return autonomousWebSearch(currentToolConnection(), query, error);
}

// Wraps the static fetch with the service's current connection.
QString NetworkService::_autonomousFetchURLWithURL(const QString& url, ServiceError* error) const
{
    return autonomousFetchURL(currentToolConnection(), url, error);
}

QString NetworkService::autonomousWebSearch(const ToolConnection& connection, const QString& query, ServiceError* error)
{
    // An empty query returns null without touching error.
    if (query.isEmpty())
        return {};
    // With no configured search URL, the endpoint is derived from the base: "tools/search" or
    // "web_search" depending on the provider.
    const QString endpoint = providerEndpoint(connection.searchURL, connection, "tools/search", "web_search",
        QString::fromUtf8("自主搜索未配置 URL 且无 baseURL 可推导"), error);
    if (endpoint.isNull())
        return {};
    // A dedicated search key wins over the chat key.
    const QString key = connection.searchKey.isEmpty() ? connection.apiKey : connection.searchKey;
    // The query is sent under three field names and the count of 5 under two. The request also
    // asks for page content and allows 30 seconds.
    const QJsonObject body { { QStringLiteral("query"), query }, { QStringLiteral("search_query"), query },
        { QStringLiteral("text_query"), query }, { QStringLiteral("search_engine"), QStringLiteral("search_std") },
        { QStringLiteral("search_intent"), false }, { QStringLiteral("count"), 5 }, { QStringLiteral("limit"), 5 },
        { QStringLiteral("need_content"), true }, { QStringLiteral("include_content"), true },
        { QStringLiteral("timeout_seconds"), 30 } };
    QUrl url;
    // Also catches a configured search URL that is not absolute, since providerEndpoint returns
    // those unchecked.
    if (!makesURL(endpoint, url)) {
        if (error)
            *error = makeServiceError(ServiceErrorInvalidRequest, QString::fromUtf8("自主搜索 URL 无效"));
        return {};
    }
    Logger::sharedLogger().info(QString::fromUtf8("AUTO-SEARCH → POST %1 | q=%2…").arg(endpoint, toolText::shortened(query, 40)));
    const QByteArray reply = postJSON(url, body, key, 30, error);
    // Covers both a failed POST and an empty 2xx body; only the former sets error.
    if (reply.isEmpty())
        return {};
    const QJsonDocument document = QJsonDocument::fromJson(reply);
    if (!document.isObject())
        return {};
    const QJsonObject object = document.object();
    QJsonValue results;
    // The first of these keys that holds an array wins, in this order.
    for (const char* name : { "search_result", "search_results", "results" }) {
        if (object.value(QLatin1String(name)).isArray()) {
            results = object.value(QLatin1String(name));
            break;
        }
    }
    // A JSON object without a result array is returned as raw text cut to 6000 units, or as a
    // fixed note when it is not UTF-8.
    if (!results.isArray()) {
        const QString text = utf8OrNull(reply);
        return text.isNull() ? QStringLiteral("(search returned non-standard response)") : toolText::shortened(text, 6000);
    }
    const QJsonArray array = results.toArray();
    QString out = QStringLiteral("Search results for \"%1\" (%2):\n").arg(query, QString::number(array.size()));
    int number = 0;
    // For each result, "link" falls back to "url". The snippet falls back from "snippet" to
    // "content" to the text of the first chunk.
    for (const QJsonValue& element : array) {
        if (!element.isObject())
            continue;
        const QJsonObject item = element.toObject();
        QString link = textValue(item, "link");
        if (link.isEmpty())
            link = textValue(item, "url");
        QString snippet = textValue(item, "snippet");
        if (snippet.isEmpty())
            snippet = textValue(item, "content");
        if (snippet.isEmpty()) {
            const QJsonValue chunks = item.value(QLatin1String("chunks"));
            if (chunks.isArray() && !chunks.toArray().isEmpty() && chunks.toArray().at(0).isObject())
                snippet = textValue(chunks.toArray().at(0).toObject(), "text");
        }
        // Only object elements are numbered. The header above counts every element, so the two
        // numbers can differ.
        ++number;
        out += QStringLiteral("%1. %2\n   URL: %3\n   %4\n\n")
                   .arg(QString::number(number), textValue(item, "title"), link, toolText::shortened(snippet, 300));
        // At most 8 entries are written, however many the reply holds.
        if (number == 8)
            break;
    }
    // The whole text is cut to 6000 units with a trailing ellipsis, even if that splits an entry.
    return toolText::shortened(out, 6000);
}

QString NetworkService::autonomousFetchURL(const ToolConnection& connection, const QString& pageURL, ServiceError* error)
{
    if (pageURL.isEmpty())
        return {};
    // With no configured fetch URL, the endpoint is derived from the base: "tools/fetch" or
    // "fetch_url" depending on the provider.
    const QString endpoint = providerEndpoint(connection.fetchURL, connection, "tools/fetch", "fetch_url",
        QString::fromUtf8("自主读取 URL 未配置且无 baseURL 可推导"), error);
    if (endpoint.isNull())
        return {};
    // A dedicated fetch key wins over the chat key.
    const QString key = connection.fetchKey.isEmpty() ? connection.apiKey : connection.fetchKey;
    QUrl url;
    if (!makesURL(endpoint, url)) {
        if (error)
            *error = makeServiceError(ServiceErrorInvalidRequest, QString::fromUtf8("自主读取 URL 端点无效"));
        return {};
    }
    Logger::sharedLogger().info(QString::fromUtf8("AUTO-FETCH → POST %1 | url=%2…").arg(endpoint, toolText::shortened(pageURL, 60)));
    // The body carries only the page URL. Fetching gets 60 seconds, twice the search time-out.
    const QByteArray reply = postJSON(url, QJsonObject { { QStringLiteral("url"), pageURL } }, key, 60, error);
    if (reply.isEmpty())
        return {};
    const QJsonDocument document = QJsonDocument::fromJson(reply);
    // A non-JSON reply is returned as text cut to 8000 units, or as a note when it is not UTF-8.
    if (!document.isObject()) {
        const QString text = utf8OrNull(reply);
        return text.isNull() ? QStringLiteral("(fetch returned non-JSON)") : toolText::shortened(text, 8000);
    }
    const QJsonObject object = document.object();
    QString page;
    // The first non-empty field among content, markdown and text becomes the page.
    for (const char* name : { "content", "markdown", "text" }) {
        page = textValue(object, name);
        if (!page.isEmpty())
            break;
    }
    // Only the page is cut to 8000 units, so the title line can push the result past that.
    page = toolText::shortened(page, 8000);
    const QString title = textValue(object, "title");
    // A reply with neither title nor page text still returns a non-empty note, so callers treat it
    // as success.
    if (title.isEmpty() && page.isEmpty())
        return QStringLiteral("(empty page)");
    return (title.isEmpty() ? QString() : QStringLiteral("Title: %1\n\n").arg(title)) + page;
}

QString NetworkService::toolTavilySearch(const QJsonObject& arguments, const ToolTurnValues& values)
{
    const QString query = toolText::textArgument(arguments, "query");
    if (query.isEmpty())
        return QStringLiteral("Error: missing 'query' argument");
    // A fresh local service is the object for the const member call; the tool reads nothing from
    // the live service.
    NetworkService service;
    ServiceError error;
    const std::optional<QList<QJsonObject>> items = service.tavilySearchWithQuery(query, values.tavilyKey,
        values.tavilyMaxResults, values.connection.useTransit, values.connection.transitURL, &error);
    // Any error, a missing result list or an empty one all give this text. A missing description
    // reads "empty".
    if (!error.isNull() || !items || items->isEmpty())
        return QStringLiteral("Search returned no results: %1")
            .arg(error.localizedDescription.isEmpty() ? QStringLiteral("empty") : error.localizedDescription);
    QString out = QStringLiteral("Search results for \"%1\" (%2):\n").arg(query, QString::number(items->size()));
    // Entries are numbered from 1 and their content is not shortened here; the search caps the
    // count at 8.
    for (qsizetype i = 0; i < items->size(); ++i) {
        const QJsonObject& item = items->at(i);
        out += QStringLiteral("%1. %2\n   URL: %3\n   %4\n\n")
                   .arg(QString::number(i + 1), item.value(QLatin1String("title")).toString(),
                       item.value(QLatin1String("url")).toString(), item.value(QLatin1String("content")).toString());
    }
    return out;
}

QString NetworkService::toolWebSearch(const QJsonObject& arguments, const ToolConnection& connection)
{
    QString query = toolText::textArgument(arguments, "query");
    // Falls back to "search_query" only when "query" is absent or not a string. An empty "query"
    // string is kept and rejected below.
    if (query.isNull())
        query = toolText::textArgument(arguments, "search_query");
    if (query.isEmpty())
        return QStringLiteral("Error: missing 'query' argument");
    ServiceError error;
    const QString text = autonomousWebSearch(connection, query, &error);
    // Success needs both no error and non-empty text. Empty text without an error reports "empty".
    if (error.isNull() && !text.isEmpty())
        return text;
    return QStringLiteral("Web search failed: %1")
        .arg(error.localizedDescription.isEmpty() ? QStringLiteral("empty") : error.localizedDescription);
}

QString NetworkService::toolFetchURL(const QJsonObject& arguments, const ToolConnection& connection)
{
    const QString url = toolText::textArgument(arguments, "url");
    if (url.isEmpty())
        return QStringLiteral("Error: missing 'url' argument");
    ServiceError error;
    const QString text = autonomousFetchURL(connection, url, &error);
    // The same success test as the web search: no error and non-empty text.
    if (error.isNull() && !text.isEmpty())
        return text;
    return QStringLiteral("URL fetch failed: %1")
        .arg(error.localizedDescription.isEmpty() ? QStringLiteral("empty") : error.localizedDescription);
}
