/*
 * Free functions with no shared state that build the URLs for model listing, image generation and
 * image relay fetching, build the image-generation body, sniff fetched image bytes and wrap them
 * as data URLs, and read the JSON replies of the model-list, transit-model and image-generation
 * endpoints. The reply readers share parseObject, which turns malformed JSON or a non-object top
 * level into an empty object with ok false. Readers report failure through a usable flag or a
 * default-constructed reply, not by throwing. The URL builders rely on trimTrailingSlashes and
 * endsWithVersionSegment to decide whether /v1 must be inserted before the endpoint path.
 */
#include "Services/NetworkServiceSide.h"

#include "Services/Base64.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QStringDecoder>

namespace side {

namespace {

// ok is true only for well-formed JSON whose top level is an object; a parse error or a top-level
// array gives false and an empty object.
QJsonObject parseObject(const QByteArray& body, bool* ok)
{
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(body, &parseError);
    *ok = parseError.error == QJsonParseError::NoError && document.isObject();
    return *ok ? document.object() : QJsonObject();
}

// Compares as unsigned so prefix bytes such as 0x89 and 0xFF match; input shorter than the prefix
// gives false, and an empty prefix gives true.
bool startsWith(const QByteArray& bytes, std::initializer_list<unsigned char> prefix)
{
    qsizetype i = 0;
    for (unsigned char expected : prefix) {
        if (i >= bytes.size() || static_cast<unsigned char>(bytes[i]) != expected)
            return false;
        ++i;
    }
    return true;
}

}

// Removes every trailing slash: "a//" becomes "a" and "///" becomes empty.
QString trimTrailingSlashes(const QString& text)
{
    QString result = text;
    while (result.endsWith(QLatin1Char('/')))
        result.chop(1);
    return result;
}

// Strips slashes at both ends, so "/v1/" becomes "v1" and a text of only slashes becomes empty.
QString trimSlashes(const QString& text)
{
    qsizetype start = 0;
    while (start < text.size() && text[start] == QLatin1Char('/'))
        ++start;
    return trimTrailingSlashes(text.mid(start));
}

// Matches only these three segments at the very end; "/v2", or a slash after the segment, does not
// match.
bool endsWithVersionSegment(const QString& base)
{
    return base.endsWith(QLatin1String("/v1")) || base.endsWith(QLatin1String("/v3"))
        || base.endsWith(QLatin1String("/v4"));
}

// The base is used untrimmed: ".../v4" gives ".../v4/models" and ".../api" gives
// ".../api/v1/models".
QString modelListURLForBase(const QString& base)
{
    return base + (endsWithVersionSegment(base) ? QStringLiteral("/models") : QStringLiteral("/v1/models"));
}

// Trailing slashes are trimmed first, so ".../v1/" gives ".../v1/images/generations"; an empty or
// all-slash base gives an empty string.
QString imageGenTargetForBase(const QString& base)
{
    const QString rest = trimTrailingSlashes(base);
    if (rest.isEmpty())
        return {};
    return rest + (endsWithVersionSegment(rest) ? QStringLiteral("/images/generations") : QStringLiteral("/v1/images/generations"));
}

// Every model gets model and prompt; n and size are added only for the two checked name prefixes,
// and the base64 response format only for the first of them.
QJsonObject imageGenBody(const QString& model, const QString& prompt, const QString& size)
{
    QJsonObject body { { QStringLiteral("model"), model }, { QStringLiteral("prompt"), prompt } };
    const bool dallE = model.startsWith(QLatin1String("dall-e"));
    if (dallE || model.startsWith(QLatin1String("gpt-image"))) {
        body.insert(QStringLiteral("n"), 1);
        body.insert(QStringLiteral("size"), size);
    }
    if (dallE)
        body.insert(QStringLiteral("response_format"), QStringLiteral("b64_json"));
    return body;
}

// Percent-encodes the UTF-8 bytes of the URL: ASCII letters, digits and the listed punctuation
// stay, every other byte becomes %XX in upper-case hex. A space becomes %20, é becomes %C3%A9, and
// an existing %20 becomes %2520.
QString escapeImageURLForRelay(const QString& imageURL)
{
    static constexpr char kept[] = "!$&'()*+,-./:;=?@_~";
    static constexpr char hex[] = "0123456789ABCDEF";
    QString escaped;
    for (const char c : imageURL.toUtf8()) {
        const auto byte = static_cast<unsigned char>(c);
        const bool plain = (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') || (byte >= '0' && byte <= '9')
            || (byte != 0 && std::char_traits<char>::find(kept, sizeof kept - 1, c) != nullptr);
        if (plain) {
            escaped += QLatin1Char(c);
        } else {
            escaped += QLatin1Char('%');
            escaped += QLatin1Char(hex[byte >> 4]);
            escaped += QLatin1Char(hex[byte & 0x0F]);
        }
    }
    return escaped;
}

// The relay base is inserted unchanged in front of /v1/fetch_image.
QString relayFetchURL(const QString& relay, const QString& imageURL)
{
    return QStringLiteral("%1/v1/fetch_image?url=%2").arg(relay, escapeImageURLForRelay(imageURL));
}

// Checks signature bytes in the order PNG, JPEG, GIF, each also needing a minimum length of 8, 3
// or 6 bytes even where fewer are compared; anything else, or shorter input, is None.
ImageKind sniffImage(const QByteArray& bytes)
{
    if (bytes.size() >= 8 && startsWith(bytes, { 0x89, 'P', 'N', 'G' }))
        return ImageKind::PNG;
    if (bytes.size() >= 3 && startsWith(bytes, { 0xFF, 0xD8, 0xFF }))
        return ImageKind::JPEG;
    if (bytes.size() >= 6 && startsWith(bytes, { 'G', 'I', 'F' }))
        return ImageKind::GIF;
    return ImageKind::None;
}

// A declared Content-Type wins when its media part starts with image/: "image/webp; charset=x"
// gives image/webp. Otherwise the sniffed kind picks the type, and None falls back to image/png.
QString imageDataURL(const QByteArray& bytes, ImageKind kind, const QString& contentType)
{
    QString type = kind == ImageKind::JPEG ? QStringLiteral("image/jpeg")
        : kind == ImageKind::GIF           ? QStringLiteral("image/gif")
                                           : QStringLiteral("image/png");
    const QString declared = contentType.section(QLatin1Char(';'), 0, 0).trimmed();
    if (declared.startsWith(QLatin1String("image/")))
        type = declared;
    return QStringLiteral("data:%1;base64,%2").arg(type, Base64::base64String(bytes));
}

// Bytes that are not valid UTF-8 are reported as "<binary>" instead of text with replacement
// characters.
QString replyPreview(const QByteArray& body)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(body);
    if (decoder.hasError())
        return QStringLiteral("<binary>");
    // A 250-unit reply whose unit 199 is a high surrogate keeps 199 units; otherwise it keeps 200.
    if (text.size() > 200) {
        // Never leave half of a surrogate pair at the cut.
        text.truncate(text[199].isHighSurrogate() ? 199 : 200);
    }
    return text;
}

// usable is set only when the body is a JSON object with an array named data; entryCount counts
// every entry while identifiers keeps only non-empty string ids, so the two can differ.
ModelListReply readModelList(const QByteArray& body)
{
    ModelListReply reply;
    bool ok = false;
    const QJsonObject object = parseObject(body, &ok);
    if (!ok || !object.value(QStringLiteral("data")).isArray())
        return reply;
    const QJsonArray data = object.value(QStringLiteral("data")).toArray();
    reply.usable = true;
    reply.entryCount = data.size();
    for (const QJsonValue& entry : data) {
        const QJsonValue identifier = entry.toObject().value(QStringLiteral("id"));
        if (identifier.isString() && !identifier.toString().isEmpty())
            reply.identifiers.append(identifier.toString());
    }
    return reply;
}

// After leading whitespace, Y, y, T or t means true; otherwise an optional sign and leading zeros
// are skipped and a digit 1-9 means true. " yes" and "-007" are true; "0", "0.5", "no", "+" and
// blank text are false.
bool textBoolValue(const QString& text)
{
    qsizetype i = 0;
    while (i < text.size() && text[i].isSpace())
        ++i;
    if (i == text.size())
        return false;
    if (QStringLiteral("YyTt").contains(text[i]))
        return true;
    if (text[i] == QLatin1Char('+') || text[i] == QLatin1Char('-'))
        ++i;
    while (i < text.size() && text[i] == QLatin1Char('0'))
        ++i;
    return i < text.size() && text[i] >= QLatin1Char('1') && text[i] <= QLatin1Char('9');
}

// usable is true for any JSON object, even one with neither key; a missing or unrecognised enabled
// value leaves reply.enabled at its initial value, and a number counts as true when non-zero.
TransitModelsBody readTransitModels(const QByteArray& body)
{
    TransitModelsBody reply;
    bool ok = false;
    const QJsonObject object = parseObject(body, &ok);
    if (!ok)
        return reply;
    reply.usable = true;
    const QJsonValue enabled = object.value(QStringLiteral("enabled"));
    if (enabled.isBool())
        reply.enabled = enabled.toBool();
    else if (enabled.isDouble())
        reply.enabled = enabled.toDouble() != 0;
    else if (enabled.isString())
        reply.enabled = textBoolValue(enabled.toString());
    // A missing or non-array models value reads as an empty array; non-string and empty entries
    // are skipped.
    for (const QJsonValue& model : object.value(QStringLiteral("models")).toArray()) {
        if (model.isString() && !model.toString().isEmpty())
            reply.models.append(model.toString());
    }
    return reply;
}

// Only the first data entry is read, and base64 wins over a URL when both are present; a non-empty
// data array with neither gives MissingImage.
ImageGenReply readImageGenReply(const QByteArray& body)
{
    bool ok = false;
    const QJsonObject object = parseObject(body, &ok);
    if (!ok)
        return {};
    const QJsonArray data = object.value(QStringLiteral("data")).toArray();
    if (!data.isEmpty()) {
        const QJsonObject first = data.first().toObject();
        const QJsonValue b64 = first.value(QStringLiteral("b64_json"));
        if (b64.isString() && !b64.toString().isEmpty())
            return { ImageGenReply::Base64Data, b64.toString() };
        const QJsonValue link = first.value(QStringLiteral("url"));
        if (link.isString() && !link.toString().isEmpty())
            return { ImageGenReply::Link, link.toString() };
        return { ImageGenReply::MissingImage, {} };
    }
    // Reached when data is missing, empty or not an array; an error object gives APIError with its
    // message, or "unknown" when the message is absent, not a string or empty. Anything else
    // returns a default reply.
    const QJsonValue error = object.value(QStringLiteral("error"));
    if (error.isObject()) {
        const QJsonValue message = error.toObject().value(QStringLiteral("message"));
        const QString text = message.isString() ? message.toString() : QString();
        return { ImageGenReply::APIError, text.isEmpty() ? QStringLiteral("unknown") : text };
    }
    return {};
}

}
