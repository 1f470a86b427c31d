#pragma once

#include "Controllers/ModelManagementViewController.h"
#include "Services/Base64.h"
#include "Views/ComposerView.h"
#include "support/LaunchedApp.h"
#include "support/LoopbackServer.h"
#include "ui/Button.h"
#include "ui/Testing.h"

#include <QBuffer>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <gtest/gtest.h>

namespace imagegentest {

inline constexpr const char* ImageModel = "paint-x";
inline constexpr const char* ImageKey = "sk-image-loopback-secret";
// Generous: the machine may be busy with other builds.
inline constexpr double WaitSeconds = 30.0;

// One saved provider whose only model draws pictures, at the server's "/v1"; image mode on.
inline void configureImageProvider(const test::LoopbackServer& server)
{
    const QVariantList models { QVariantMap { { "id", ImageModel }, { "kind", "image" } } };
    const QVariantMap provider { { "id", QStringLiteral("image-provider") }, { "format", "openai" }, { "template", "openai" },
        { "displayName", "Painter" }, { "baseURL", server.url(QStringLiteral("/v1")) },
        { "apiKey", QString::fromLatin1(ImageKey) }, { "models", models } };
    ASSERT_TRUE(ModelManagementViewController::saveProviders({ provider }));
    ComposerView::setImageGenEnabled(true);
}

// The image API's reply carrying the bytes as "b64_json".
inline QByteArray imageReplyBody(const QByteArray& bytes)
{
    const QJsonObject item { { "b64_json", Base64::base64String(bytes) } };
    return QJsonDocument(QJsonObject { { "data", QJsonArray { item } } }).toJson(QJsonDocument::Compact);
}

inline test::LoopbackResponse imageReply(const QByteArray& bytes)
{
    return test::LoopbackResponse::withBody(200, imageReplyBody(bytes));
}

// The same reply, sent only after the server's release().
inline test::LoopbackResponse heldImageReply(const QByteArray& bytes)
{
    const QByteArray body = imageReplyBody(bytes);
    test::LoopbackResponse response;
    response.hold();
    response.send(test::LoopbackResponse::head(200,
                      { { "Content-Type", "application/json" }, { "Content-Length", QByteArray::number(body.size()) } })
        + body);
    return response;
}

// A small picture worth looking at, encoded in the given format ("PNG", "JPEG").
inline QByteArray pictureBytes(const char* format, int side = 64)
{
    QImage image(side, side, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient sky(0, 0, 0, side);
    sky.setColorAt(0, QColor(40, 90, 200));
    sky.setColorAt(1, QColor(250, 170, 90));
    painter.fillRect(image.rect(), sky);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(255, 230, 120));
    painter.drawEllipse(QPointF(side * 0.68, side * 0.4), side * 0.14, side * 0.14);
    painter.setBrush(QColor(30, 60, 50));
    painter.drawPolygon(QPolygonF { QPointF(0, side), QPointF(side * 0.35, side * 0.55), QPointF(side * 0.7, side) });
    painter.setBrush(QColor(50, 90, 70));
    painter.drawPolygon(QPolygonF { QPointF(side * 0.4, side), QPointF(side * 0.75, side * 0.62), QPointF(side, side * 0.85),
        QPointF(side, side) });
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

// Types into the input bar and taps send, as a user would.
inline void typeAndSend(test::LaunchedApp& app, const QString& text)
{
    ComposerView* composer = app.chat()->composer();
    ASSERT_TRUE(ui::testing::tap(composer->textView()));
    ASSERT_TRUE(ui::testing::typeText(text, composer->textView()));
    ASSERT_TRUE(ui::testing::tap(composer->sendButton()));
}

}
