// Image generation through an OpenAI-style image API, and the relay's image fetch.
#include "Controllers/SettingsViewController.h"
#include "Services/Logger.h"
#include "Services/NetworkServiceSide.h"
#include "sys/URLConnection.h"

#include <QJsonDocument>

namespace {

// Time-out of the image-generation POST in seconds: eight times the 15 s of the model lists,
// because generation answers slowly.
constexpr double ImageGenTimeout = 120.0;
// Time-out of the relay's image GET in seconds. The relay has to fetch the image itself before it
// can answer.
constexpr double RelayFetchTimeout = 60.0;

}

namespace side {

// Only two providers have a default. Zhipu's template base is used as it is. OpenAI's template
// base loses its trailing slashes and gains "/v1", so a base "x/" or "x//" becomes "x/v1".
QString imageAPIBaseURLForProvider(const QString& provider)
{
    if (provider == QLatin1String(ProviderIDZhipu))
        return SettingsViewController::defaultBaseURLForTemplate(QString::fromLatin1(ProviderIDZhipu));
    if (provider == QLatin1String(ProviderIDOpenAI)) {
        return trimTrailingSlashes(SettingsViewController::defaultBaseURLForTemplate(QString::fromLatin1(ProviderIDOpenAI)))
            + QStringLiteral("/v1");
    }
    // generateImage reads this null as "no image API" and reports ServiceErrorInvalidRequest,
    // unless the caller gave its own base.
    return {};
}

QString generateImage(const QString& prompt, const QString& model, const QString& size, const QString& transitURL,
    const QString& baseURL, const QString& provider, const QString& apiKey, HTTPCheck checkHTTPError, ServiceError* error)
{
    // The error is reset first so a caller never sees an earlier call's error. An empty prompt
    // then returns an empty result with `error` null.
    if (error)
        *error = ServiceError();
    if (prompt.isEmpty())
        return {};
    const QString chosenSize = size.isEmpty() ? QStringLiteral("1024x1024") : size;
    // The chosen model also picks the body's shape in imageGenBody. For example, the default
    // "gpt-image-1" gets a count and the size, while "cogview-3plus" gets only model and prompt.
    const QString chosenModel = !model.isEmpty() ? model
        : provider == QLatin1String(ProviderIDZhipu) ? QStringLiteral("cogview-3plus")
                                                     : QStringLiteral("gpt-image-1");
    // An explicit base wins for every provider, even one with no default image API.
    const QString base = !baseURL.isEmpty() ? baseURL : imageAPIBaseURLForProvider(provider);
    if (base.isEmpty()) {
        if (error)
            *error = makeServiceError(ServiceErrorInvalidRequest, QStringLiteral("该提供商没有生图 API（建议用智谱 CogView 或 OpenAI）"));
        return {};
    }
    // The endpoint is empty only when the base is made of slashes alone, such as "///".
    const QString endpoint = imageGenTargetForBase(base);
    if (endpoint.isEmpty()) {
        if (error)
            *error = makeServiceError(ServiceErrorInvalidRequest, QStringLiteral("无效的生图 BaseURL"));
        return {};
    }
    const QByteArray body = QJsonDocument(imageGenBody(chosenModel, prompt, chosenSize)).toJson(QJsonDocument::Compact);

    QByteArray reply;
    std::optional<sys::URLResponse> response;
    sys::Error failure;
    // If the URL does not pass formsURL, no request is sent. The reply stays empty and `failure`
    // null, so control falls through to the HTTP check with a null response and then to an
    // Unusable reply.
    const QUrl url(endpoint, QUrl::StrictMode);
    if (side::formsURL(url)) {
        sys::URLRequest request(url, sys::URLCachePolicy::ReloadIgnoringLocalCacheData, ImageGenTimeout);
        request.setHTTPMethod(QStringLiteral("POST"));
        request.setValueForHTTPHeaderField(QStringLiteral("application/json"), QStringLiteral("Content-Type"));
        if (!apiKey.isEmpty())
            request.setValueForHTTPHeaderField(QStringLiteral("Bearer %1").arg(apiKey), QStringLiteral("Authorization"));
        request.setHTTPBody(body);
        reply = sys::URLConnection::sendSynchronousRequest(request, &response, &failure);
    }
    if (!failure.isNull()) {
        if (error)
            *error = failure;
        return {};
    }
    // The check also fills `error` itself when it judges the status a failure.
    if (checkHTTPError(response ? &*response : nullptr, reply, error))
        return {};

    const ImageGenReply image = readImageGenReply(reply);
    switch (image.kind) {
    case ImageGenReply::Base64Data:
        // The API's Base64 text is passed on unchanged; the API sends PNG.
        return QStringLiteral("data:image/png;base64,%1").arg(image.value);
    case ImageGenReply::Link:
        // The API answered with a link instead of bytes. The image is fetched through the relay,
        // and that fetch's result and error become this call's.
        return fetchImageViaRelay(image.value, transitURL, error);
    case ImageGenReply::MissingImage:
        if (error)
            *error = makeServiceError(ServiceErrorUnusableReply, QStringLiteral("Image gen response missing both b64_json and url"));
        return {};
    case ImageGenReply::APIError:
        if (error)
            *error = makeServiceError(ServiceErrorUnusableReply, image.value);
        return {};
    // An unusable reply ends with an empty result and `error` left null, the header's "unusable
    // reply" case.
    case ImageGenReply::Unusable:
        break;
    }
    return {};
}

QString fetchImageViaRelay(const QString& imageURL, const QString& transitURL, ServiceError* error)
{
    if (error)
        *error = ServiceError();
    // An empty link returns empty with no error and no request.
    if (imageURL.isEmpty())
        return {};
    // Slashes are trimmed at both ends so that relayFetchURL can append "/v1/fetch_image" without
    // doubling a "/".
    const QString relay = trimSlashes(transitURL.isEmpty() ? QString::fromLatin1(SettingsBuiltInTransitURL) : transitURL);

    // One attempt: a certificate or handshake failure is reported, never retried over plain HTTP, and the
    // image URL inside the query is sent as given.
    QByteArray body;
    std::optional<sys::URLResponse> response;
    sys::Error failure;
    const QUrl url(relayFetchURL(relay, imageURL), QUrl::StrictMode);
    if (side::formsURL(url)) {
        sys::URLRequest request(url, sys::URLCachePolicy::ReloadIgnoringLocalCacheData, RelayFetchTimeout);
        request.setHTTPMethod(QStringLiteral("GET"));
        body = sys::URLConnection::sendSynchronousRequest(request, &response, &failure);
    }
    if (!failure.isNull()) {
        if (error)
            *error = failure;
        return {};
    }
    // The status is not judged: a relay error page is caught by the image test below.
    if (body.isEmpty())
        return {};
    // The image test on the leading bytes replaces the status check. A short or text error page
    // comes back as None.
    const ImageKind kind = sniffImage(body);
    if (kind == ImageKind::None) {
        // The preview is at most 200 characters and goes both to the log and into the error text
        // shown to the caller.
        const QString preview = replyPreview(body);
        Logger::sharedLogger().warn(QStringLiteral("imggen transit ✗ not image (%1B, starts: %2)").arg(QString::number(body.size()), preview));
        if (error)
            *error = makeServiceError(ServiceErrorUnusableReply, QStringLiteral("生图服务返回非图片数据: %1").arg(preview));
        return {};
    }
    // With no response, the content type stays null and imageDataURL takes the type from the
    // sniffed kind.
    const QString contentType = response ? response->valueForHTTPHeaderField(QStringLiteral("Content-Type")) : QString();
    return imageDataURL(body, kind, contentType);
}

}
