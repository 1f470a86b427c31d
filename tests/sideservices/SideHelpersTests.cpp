/*
 * Checks the side services' pure helpers with literal inputs and exact expected outputs, so no
 * network is involved. They cover building endpoint URLs from a base, choosing the image request
 * body by model family, escaping a link for the relay query, and sniffing image bytes. They also
 * cover building data URLs, previewing replies, and parsing the model list, relay model and image
 * generation replies. Most tests are tables of cases, with SCOPED_TRACE naming the failing input.
 */
#include "Services/NetworkServiceSide.h"

#include <QJsonDocument>
#include <gtest/gtest.h>

using namespace side;

TEST(SideHelpers, EndpointsGoUnderAVersionSegmentOrUnderV1)
{
    struct Case {
        QString base;
        QString models;
        QString images;
    };
    // A base ending in /v1, /api/paas/v4 or /api/v3 is used as it stands; a bare host, /v2 and
    // /v10 gain /v1 before the endpoint.
    const QList<Case> cases {
        { "https://h/v1", "https://h/v1/models", "https://h/v1/images/generations" },
        { "https://h/api/paas/v4", "https://h/api/paas/v4/models", "https://h/api/paas/v4/images/generations" },
        { "https://h/api/v3", "https://h/api/v3/models", "https://h/api/v3/images/generations" },
        { "https://h", "https://h/v1/models", "https://h/v1/images/generations" },
        { "https://h/v2", "https://h/v2/v1/models", "https://h/v2/v1/images/generations" },
        { "https://h/v10", "https://h/v10/v1/models", "https://h/v10/v1/images/generations" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.base.toStdString());
        // The model URL gets "//" that trimTrailingSlashes removes first, while the image target
        // is handed one raw trailing slash and must still produce the same path.
        EXPECT_EQ(c.models, modelListURLForBase(trimTrailingSlashes(c.base + "//")));
        EXPECT_EQ(c.images, imageGenTargetForBase(c.base + "/"));
    }
    // An empty base or one made only of slashes yields a null target, not a URL.
    EXPECT_TRUE(imageGenTargetForBase(QString()).isNull());
    EXPECT_TRUE(imageGenTargetForBase(QStringLiteral("///")).isNull());
    EXPECT_EQ(QStringLiteral("relay.example/x"), trimSlashes(QStringLiteral("//relay.example/x//")));
}

TEST(SideHelpers, ImageBodyFollowsTheModelFamily)
{
    // QJsonObject keeps its keys sorted, so the compact text is stable and can be compared byte
    // for byte.
    const auto json = [](const QJsonObject& object) { return QJsonDocument(object).toJson(QJsonDocument::Compact); };
    // One family gets n and response_format; another gets n and size; the third carries only model
    // and prompt, and its size argument is dropped.
    EXPECT_EQ(QByteArray(R"({"model":"dall-e-3","n":1,"prompt":"p","response_format":"b64_json","size":"512x512"})"),
        json(imageGenBody("dall-e-3", "p", "512x512")));
    EXPECT_EQ(QByteArray(R"({"model":"gpt-image-1","n":1,"prompt":"p","size":"1024x1024"})"),
        json(imageGenBody("gpt-image-1", "p", "1024x1024")));
    EXPECT_EQ(QByteArray(R"({"model":"cogview-3plus","prompt":"p"})"), json(imageGenBody("cogview-3plus", "p", "1024x1024")));
}

TEST(SideHelpers, RelayQueryKeepsUrlPunctuationAndEscapesTheRest)
{
    // The space becomes %20 while ?, & and = are kept, so the image link's own query stays
    // readable inside the url parameter.
    EXPECT_EQ(QStringLiteral("https://r/v1/fetch_image?url=https://cdn.example/a%20b.png?x=1&y=2"),
        relayFetchURL(QStringLiteral("https://r"), QStringLiteral("https://cdn.example/a b.png?x=1&y=2")));
    // Every character in this set passes through unescaped.
    EXPECT_EQ(QStringLiteral("!$&'()*+,-./:;=?@_~azAZ09"), escapeImageURLForRelay(QStringLiteral("!$&'()*+,-./:;=?@_~azAZ09")));
    // Each other character is escaped byte by byte from UTF-8, so the final non-ASCII character
    // becomes three escapes.
    EXPECT_EQ(QStringLiteral("%22%23%25%3C%3E%5B%5C%5D%5E%60%7B%7C%7D%0A%E7%8C%AB"),
        escapeImageURLForRelay(QStringLiteral("\"#%<>[\\]^`{|}\n猫")));
}

TEST(SideHelpers, ImageTestAcceptsPngJpegGifOnly)
{
    struct Case {
        QByteArray bytes;
        ImageKind kind;
    };
    // Each signature cut short by one byte fails, as do a RIFF/WEBP header, a JSON body and no
    // bytes at all.
    const QList<Case> cases {
        { QByteArray::fromHex("89504E470D0A1A0A"), ImageKind::PNG },
        { QByteArray::fromHex("89504E470D0A1A"), ImageKind::None }, // too short for PNG
        { QByteArray::fromHex("FFD8FF"), ImageKind::JPEG },
        { QByteArray::fromHex("FFD8"), ImageKind::None },
        { QByteArray("GIF89a"), ImageKind::GIF },
        { QByteArray("GIF89"), ImageKind::None },
        { QByteArray("RIFF\x10\0\0\0WEBPVP8 ", 16), ImageKind::None },
        { QByteArray(R"({"error":"not found"})"), ImageKind::None },
        { QByteArray(), ImageKind::None },
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.kind, sniffImage(c.bytes)) << c.bytes.toHex().toStdString();
}

TEST(SideHelpers, DataUrlTypeComesFromAnImageContentTypeElseFromTheBytes)
{
    const QByteArray png = QByteArray::fromHex("89504E470D0A1A0A00");
    const QByteArray jpeg = QByteArray::fromHex("FFD8FFE0");
    EXPECT_EQ("data:image/webp;base64," + png.toBase64(), imageDataURL(png, ImageKind::PNG, "image/webp; q=1").toLatin1());
    EXPECT_EQ("data:image/jpeg;base64," + jpeg.toBase64(), imageDataURL(jpeg, ImageKind::JPEG, "application/octet-stream").toLatin1());
    EXPECT_EQ("data:image/gif;base64," + QByteArray("GIF89a").toBase64(), imageDataURL("GIF89a", ImageKind::GIF, {}).toLatin1());
}

TEST(SideHelpers, PreviewIsTextCutAt200OrBinary)
{
    // 300 text bytes are cut to 200 characters; bytes that are not text give the "<binary>"
    // marker.
    EXPECT_EQ(QString(200, QLatin1Char('x')), replyPreview(QByteArray(300, 'x')));
    EXPECT_EQ(QStringLiteral("<binary>"), replyPreview(QByteArray::fromHex("89504EFF00")));
    // 199 ASCII characters and an emoji: the pair is not split.
    EXPECT_EQ(199, replyPreview(QByteArray(199, 'a') + "😀b").size());
}

TEST(SideHelpers, ModelListKeepsOnlyNonEmptyTextIds)
{
    // All five entries are counted, but the empty id, the numeric id and the bare string are
    // dropped; the duplicate id is kept.
    const ModelListReply reply = readModelList(R"({"object":"list","data":[{"id":""},{"id":7},"bare",{"id":"m-1"},{"id":"m-1"}]})");
    EXPECT_TRUE(reply.usable);
    EXPECT_EQ(5, reply.entryCount);
    EXPECT_EQ((QStringList { "m-1", "m-1" }), reply.identifiers);
    // No body, a top-level array, data that is not an array, and malformed JSON are all unusable.
    for (const QByteArray& body : { QByteArray(), QByteArray("[1]"), QByteArray(R"({"data":{}})"), QByteArray("{oops") })
        EXPECT_FALSE(readModelList(body).usable) << body.toStdString();
}

TEST(SideHelpers, TransitModelsReadEnabledLikeThePlatform)
{
    struct Case {
        QByteArray body;
        bool enabled;
        QStringList models;
    };
    // True, a nonzero number, "yes" and " -007" read as enabled; "0", "no" and an array do not.
    // Models keep only non-empty strings, and a non-array gives an empty list.
    const QList<Case> cases {
        { R"({"enabled":true})", true, {} },
        { R"({"enabled":1,"models":["a","",3,"b"]})", true, { "a", "b" } },
        { R"({"enabled":"yes","models":{}})", true, {} },
        { R"({"enabled":" -007"})", true, {} },
        { R"({"enabled":"0"})", false, {} },
        { R"({"enabled":"no"})", false, {} },
        { R"({"enabled":[true]})", false, {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body.toStdString());
        const TransitModelsBody reply = readTransitModels(c.body);
        EXPECT_TRUE(reply.usable);
        EXPECT_EQ(c.enabled, reply.enabled);
        EXPECT_EQ(c.models, reply.models);
    }
    // Only a top-level array is unusable here; every object case above is usable.
    EXPECT_FALSE(readTransitModels("[]").usable);
}

TEST(SideHelpers, ImageReplyPrefersDataThenLinkThenError)
{
    struct Case {
        QByteArray body;
        ImageGenReply::Kind kind;
        QString value;
    };
    // Non-empty b64_json wins over url; an empty one falls through to url. An error object wins
    // even beside an empty data array, and without a message it reads "unknown". A string error or
    // a non-object body is unusable.
    const QList<Case> cases {
        { R"({"data":[{"b64_json":"QUJD","url":"https://x"}]})", ImageGenReply::Base64Data, "QUJD" },
        { R"({"data":[{"b64_json":"","url":"https://x/i.png"}]})", ImageGenReply::Link, "https://x/i.png" },
        { R"({"data":[{"revised_prompt":"p"}]})", ImageGenReply::MissingImage, {} },
        { R"({"data":["QUJD"]})", ImageGenReply::MissingImage, {} },
        { R"({"data":[],"error":{"message":"quota"}})", ImageGenReply::APIError, "quota" },
        { R"({"error":{"code":1}})", ImageGenReply::APIError, "unknown" },
        { R"({"error":"flat text"})", ImageGenReply::Unusable, {} },
        { R"([{"b64_json":"QUJD"}])", ImageGenReply::Unusable, {} },
        { "", ImageGenReply::Unusable, {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body.toStdString());
        const ImageGenReply reply = readImageGenReply(c.body);
        EXPECT_EQ(c.kind, reply.kind);
        EXPECT_EQ(c.value, reply.value);
    }
}
