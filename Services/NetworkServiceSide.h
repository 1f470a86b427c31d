#pragma once

// The pure parts of NetworkService's synchronous side services (model lists, image generation, the relay
// image fetch): URL rules, request bodies, reply readers and the image test. No I/O, no logging; any
// thread may call them.

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>

namespace side {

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
