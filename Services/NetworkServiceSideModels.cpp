// The two model lists.
#include "Controllers/SettingsViewController.h"
#include "Services/Logger.h"
#include "Services/NetworkServiceSide.h"
#include "sys/Clock.h"
#include "sys/URLConnection.h"

#include <QJsonArray>
#include <atomic>
#include <functional>

namespace {

// Default time-out in seconds for both model lists.
constexpr double ModelListTimeout = 15.0;
// Test override of the time-out; 0 or less means no override. It is atomic so the test's store and
// a worker thread's load in getUsableBody need no lock.
std::atomic<double> s_testTimeout { 0 };
// The version the Anthropic API requires on every request.
constexpr const char* AnthropicAPIVersion = "2023-06-01";

QString elapsed(double start)
{
    // Seconds since `start` with one decimal. For example, a start at 10.00 and a clock at 12.34
    // give "2.3".
    return QString::number(sys::Clock::monotonicSeconds() - start, 'f', 1);
}

QString describe(const sys::Error& error)
{
    // Substitutes "(no desc)" so the log line never ends in an empty description.
    return error.localizedDescription.isEmpty() ? QStringLiteral("(no desc)") : error.localizedDescription;
}

// Sends one GET and answers the body only when it is usable: no transport error (handed to the caller),
// no HTTP error, not empty. Each refusal is logged under the service's area.
std::optional<QByteArray> getUsableBody(const QString& area, const QString& urlText,
    const std::function<void(sys::URLRequest&)>& addHeaders, side::HTTPCheck checkHTTPError, ServiceError* error)
{
    Logger& log = Logger::sharedLogger();
    log.info(QStringLiteral("%1 → GET %2").arg(area, urlText));
    const double start = sys::Clock::monotonicSeconds();

    QByteArray body;
    std::optional<sys::URLResponse> response;
    sys::Error failure;
    const QUrl url(urlText, QUrl::StrictMode);
    // A URL that does not pass formsURL sends nothing. The body stays empty and `failure` null, so
    // the call ends in the zero-byte branch below, after the HTTP check has seen a null response.
    if (side::formsURL(url)) {
        const double testTimeout = s_testTimeout.load();
        // For example, an override of 2 gives a 2 s time-out, and an override of 0 gives 15 s.
        sys::URLRequest request(url, sys::URLCachePolicy::ReloadIgnoringLocalCacheData, testTimeout > 0 ? testTimeout : ModelListTimeout);
        request.setHTTPMethod(QStringLiteral("GET"));
        // Headers are added after the method and before the send, so the caller's lambda can set
        // any field.
        addHeaders(request);
        body = sys::URLConnection::sendSynchronousRequest(request, &response, &failure);
    }

    if (!failure.isNull()) {
        log.error(QStringLiteral("%1 ✗ %2s net code=%3 — %4")
                      .arg(area, elapsed(start), QString::number(failure.code), describe(failure)));
        if (error)
            *error = failure;
        return std::nullopt;
    }
    // The check writes its own error into `error`, so only the log line is added here.
    if (checkHTTPError(response ? &*response : nullptr, body, error)) {
        log.error(QStringLiteral("%1 ✗ %2s HTTP error").arg(area, elapsed(start)));
        return std::nullopt;
    }
    // An empty body is refused with `error` left as the service reset it, which is null, so
    // callers see an unusable reply.
    if (body.isEmpty()) {
        log.error(QStringLiteral("%1 ✗ zero-byte response").arg(area));
        return std::nullopt;
    }
    return body;
}

}

namespace side {

void setListTimeoutForTesting(double seconds)
{
    // Stored as given. getUsableBody uses it only when it is above 0, so 0 or a negative value
    // restores the 15 s.
    s_testTimeout = seconds;
}

std::optional<QStringList> listModels(const QString& baseURL, const QString& provider, const QString& apiKey,
    HTTPCheck checkHTTPError, ServiceError* error)
{
    if (error)
        *error = ServiceError();
    Logger& log = Logger::sharedLogger();
    // The Anthropic API lists its models under the same path and shape, but only with its own key headers.
    const bool anthropic = SettingsViewController::providerUsesAnthropicFormat(provider);
    const QString base = trimTrailingSlashes(!baseURL.isEmpty()
            ? baseURL
            : SettingsViewController::defaultBaseURLForTemplate(
                QString::fromLatin1(anthropic ? ProviderIDAnthropic : ProviderIDOpenAI)));
    const QString urlText = modelListURLForBase(base);
    const double start = sys::Clock::monotonicSeconds();
    // Capturing by reference holds because getUsableBody calls the lambda before it returns.
    const auto body = getUsableBody(QStringLiteral("MODELS"), urlText, [&](sys::URLRequest& request) {
        // The Bearer header is sent for every provider with a key, Anthropic included, which gets
        // x-api-key in addition.
        if (!apiKey.isEmpty())
            request.setValueForHTTPHeaderField(QStringLiteral("Bearer %1").arg(apiKey), QStringLiteral("Authorization"));
        if (anthropic) {
            if (!apiKey.isEmpty())
                request.setValueForHTTPHeaderField(apiKey, QStringLiteral("x-api-key"));
            request.setValueForHTTPHeaderField(QString::fromLatin1(AnthropicAPIVersion), QStringLiteral("anthropic-version"));
        }
    }, checkHTTPError, error);
    if (!body)
        return std::nullopt;
    const ModelListReply reply = readModelList(*body);
    // Only a JSON object with a "data" array counts. A 200 reply in any other shape gives null
    // with `error` still null.
    if (!reply.usable) {
        log.error(QStringLiteral("MODELS ✗ 200 OK but no 'data' array"));
        return std::nullopt;
    }
    // The count logged is every element of "data", so it can exceed the identifiers returned when
    // some entries lack an "id".
    log.info(QStringLiteral("MODELS ✓ %1s — %2 models").arg(elapsed(start)).arg(reply.entryCount));
    return reply.identifiers;
}

std::optional<QJsonObject> transitModels(const QString& transitURL, HTTPCheck checkHTTPError, ServiceError* error)
{
    if (error)
        *error = ServiceError();
    Logger& log = Logger::sharedLogger();
    // An empty relay means the built-in one. Slashes are trimmed at both ends before the path is
    // appended.
    const QString relay = trimSlashes(transitURL.isEmpty() ? QString::fromLatin1(SettingsBuiltInTransitURL) : transitURL);
    const QString urlText = relay + QStringLiteral("/v1/transit/models");
    // One attempt: a certificate or handshake failure is reported, never retried over plain HTTP.
    const double start = sys::Clock::monotonicSeconds();
    const auto body = getUsableBody(QStringLiteral("TRANSIT-MODELS"), urlText, [](sys::URLRequest& request) {
        request.setValueForHTTPHeaderField(QStringLiteral("application/json"), QStringLiteral("Accept"));
    }, checkHTTPError, error);
    if (!body)
        return std::nullopt;
    const TransitModelsBody reply = readTransitModels(*body);
    if (!reply.usable) {
        log.error(QStringLiteral("TRANSIT-MODELS ✗ 200 OK but not a JSON object"));
        return std::nullopt;
    }
    log.info(QStringLiteral("TRANSIT-MODELS ✓ %1s — enabled=%2 count=%3")
                 .arg(elapsed(start))
                 .arg(reply.enabled ? 1 : 0)
                 .arg(reply.models.size()));
    // The reply is rebuilt from the parsed fields, so only "enabled" and "models" reach the caller
    // and any other field of the relay's object is dropped.
    return QJsonObject { { QStringLiteral("enabled"), reply.enabled },
        { QStringLiteral("models"), QJsonArray::fromStringList(reply.models) } };
}

}
