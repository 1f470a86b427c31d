#pragma once

// NetworkService's synchronous side services (model lists, image generation, the relay image fetch). The
// services themselves come first: NetworkService's members forward to them with the shared HTTP check.
// Below them, their pure parts: URL rules, request bodies, reply readers and the image test.

#include "Services/ServiceError.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <optional>

namespace sys {
class URLResponse;
}

namespace side {

// The side services' judgement of an HTTP status (NetworkService::_checkHTTPError): true when the response
// is an HTTP response with a status outside 200-299, and then `error` (when given) receives the error.
using HTTPCheck = bool (*)(const sys::URLResponse* response, const QByteArray& data, ServiceError* error);

// A URL the connection can be asked for; anything else is treated as if an empty reply had come back.
inline bool formsURL(const QUrl& url)
{
    return url.isValid() && !url.scheme().isEmpty() && !url.host().isEmpty();
}

// ---- The services. Worker threads only: each blocks its caller until its exchange has ended (at the
// latest after the request's time-out: 15 s for the lists, 120 s for generation, 60 s for the relay fetch).
// A failure is an empty result with `error` set (a transport error of URLErrorDomain, an HTTP error from
// the check, or a ServiceError below), or with `error` null when the reply was unusable.

// The provider's model identifiers from "<base>/v1/models" (or "models" behind a version segment). An
// empty base means the format's public API. The Anthropic format sends its own key and version headers.
std::optional<QStringList> listModels(const QString& baseURL, const QString& provider, const QString& apiKey,
    HTTPCheck checkHTTPError, ServiceError* error);

// The relay's own model list as {"enabled": bool, "models": [text]}. An empty relay means the built-in
// one. One attempt: a TLS failure is reported, never retried over plain HTTP.
std::optional<QJsonObject> transitModels(const QString& transitURL, HTTPCheck checkHTTPError, ServiceError* error);

// Test seam: the time-out of both lists in seconds; 0 or less restores the 15 s.
void setListTimeoutForTesting(double seconds);

// One generated image as a data URL; a linked image is fetched through the relay. An empty base means the
// provider's default image API (imageAPIBaseURLForProvider).
QString generateImage(const QString& prompt, const QString& model, const QString& size, const QString& transitURL,
    const QString& baseURL, const QString& provider, const QString& apiKey, HTTPCheck checkHTTPError,
    ServiceError* error);

// The image behind a link, fetched by the relay, as a data URL. The status is not judged; only PNG, JPEG
// and GIF bytes are accepted. One attempt, as for the relay's model list.
QString fetchImageViaRelay(const QString& imageURL, const QString& transitURL, ServiceError* error);

// The default image API base of "zhipu" and "openai"; null for every other provider.
QString imageAPIBaseURLForProvider(const QString& provider);

// ---- Pure parts; any thread.

// Removes trailing "/" characters, one at a time, while any are left.
QString trimTrailingSlashes(const QString& text);
// Removes "/" characters at both ends.
QString trimSlashes(const QString& text);

// Whether the base already names an API version ("/v1", "/v3" or "/v4" at its end), so that the
// endpoint goes directly under it instead of under "v1/".
bool endsWithVersionSegment(const QString& base);

// The model-list URL for a base that has had its trailing slashes removed.
QString modelListURLForBase(const QString& base);

// The image-generation endpoint for a base URL; null for an empty base or one made of slashes only.
QString imageGenTargetForBase(const QString& base);

// The request body of the image API for the model's family: "dall-e" models ask for Base64 data,
// "gpt-image" models take a count and a size, anything else only model and prompt.
QJsonObject imageGenBody(const QString& model, const QString& prompt, const QString& size);

// Percent-escapes an image URL for the relay's query, byte by byte in UTF-8: letters, digits and
// ! $ & ' ( ) * + , - . / : ; = ? @ _ ~ stay, everything else becomes %XX (upper-case hexadecimal).
QString escapeImageURLForRelay(const QString& imageURL);

// "<relay>/v1/fetch_image?url=<escaped image URL>"; the relay must already be trimmed of slashes.
QString relayFetchURL(const QString& relay, const QString& imageURL);

enum class ImageKind { None, PNG, JPEG, GIF };
// The image test on the first bytes: PNG (8 bytes or more, 89 50 4E 47), JPEG (3 or more, FF D8 FF),
// GIF (6 or more, 47 49 46). Nothing else counts as an image.
ImageKind sniffImage(const QByteArray& bytes);

// The data URL of a fetched image: the type from a Content-Type that begins with "image/" (up to its
// first ";"), else from the bytes.
QString imageDataURL(const QByteArray& bytes, ImageKind kind, const QString& contentType);

// A short, printable start of a reply that was not an image: its UTF-8 text, or "<binary>" when it is not
// UTF-8, cut to 200 characters.
QString replyPreview(const QByteArray& body);

// The provider's model list ("data": [{"id": …}, …]).
struct ModelListReply {
    bool usable { false }; // a JSON object holding a "data" array
    qsizetype entryCount { 0 }; // elements of "data", usable or not
    QStringList identifiers; // non-empty "id" texts, in order, duplicates kept
};
ModelListReply readModelList(const QByteArray& body);

// The relay's own model list.
struct TransitModelsBody {
    bool usable { false }; // a JSON object
    bool enabled { false };
    QStringList models;
};
TransitModelsBody readTransitModels(const QByteArray& body);

// The truth of a text as the platform reads it: after leading white space, "Y", "y", "T" or "t", or a
// number (optional sign, leading zeros) whose first other digit is 1–9.
bool textBoolValue(const QString& text);

// The reply of the image API.
struct ImageGenReply {
    enum Kind {
        Unusable, // empty, not a JSON object, or neither "data" nor "error"
        Base64Data, // value: the "b64_json" text
        Link, // value: the "url" text
        MissingImage, // a first "data" element with neither
        APIError, // value: the "error" object's message, "unknown" when it has none
    };
    Kind kind { Unusable };
    QString value;
};
ImageGenReply readImageGenReply(const QByteArray& body);

}
