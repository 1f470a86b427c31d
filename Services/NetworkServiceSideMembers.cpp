// NetworkService's synchronous side services: thin members over the side:: services.
#include "Services/NetworkService.h"

#include "Services/NetworkServiceSide.h"
#include "sys/URLConnection.h"

// Sends the request through the connection and blocks the calling thread until the exchange ends
// or fails.
QByteArray NetworkService::_syncSendRequest(const sys::URLRequest& request, std::optional<sys::URLResponse>* response,
    sys::Error* error)
{
    return sys::URLConnection::sendSynchronousRequest(request, response, error);
}

std::optional<QStringList> NetworkService::listModelsWithUseTransit(bool /*useTransit*/, const QString& /*transitURL*/,
    const QString& baseURL, const QString& provider, const QString& apiKey, ServiceError* error) const
{
    // _checkHTTPError is the HTTP check, so a status outside 200-299 ends the list with a null
    // result and that error.
    return side::listModels(baseURL, provider, apiKey, &NetworkService::_checkHTTPError, error);
}

std::optional<QJsonObject> NetworkService::transitModelsAtTransitURL(const QString& transitURL, ServiceError* error) const
{
    // The relay's list goes through the same HTTP check as the provider's list.
    return side::transitModels(transitURL, &NetworkService::_checkHTTPError, error);
}

// The full form with an explicit base. An empty base falls back to the provider's default image
// API inside side::generateImage.
QString NetworkService::generateImageWithPrompt(const QString& prompt, const QString& model, const QString& size,
    bool /*useTransit*/, const QString& transitURL, const QString& baseURL, const QString& provider,
    const QString& apiKey, ServiceError* error) const
{
    return side::generateImage(prompt, model, size, transitURL, baseURL, provider, apiKey, &NetworkService::_checkHTTPError, error);
}

QString NetworkService::generateImageWithPrompt(const QString& prompt, const QString& model, const QString& size,
    bool useTransit, const QString& transitURL, const QString& provider, const QString& apiKey, ServiceError* error) const
{
    // This overload has no base parameter and passes a null base, so it always uses the provider's
    // default image API.
    return generateImageWithPrompt(prompt, model, size, useTransit, transitURL, QString(), provider, apiKey, error);
}

QString NetworkService::fetchImageURLViaTransit(const QString& imageURL, const QString& transitURL, ServiceError* error) const
{
    // No HTTP check is passed here: the relay fetch judges only the bytes it gets back.
    return side::fetchImageViaRelay(imageURL, transitURL, error);
}

// Static forwarder to the pure default-base rule.
QString NetworkService::_imageAPIBaseURLForProvider(const QString& provider)
{
    return side::imageAPIBaseURLForProvider(provider);
}

// Static forwarder to the pure endpoint rule.
QString NetworkService::_imageGenTargetForBase(const QString& base)
{
    return side::imageGenTargetForBase(base);
}
