#include "Views/IconDrawing.h"
#include "ThemeTestSupport.h"

#include <QDir>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <cmath>
#include <gtest/gtest.h>

namespace {

const QColor kInk(0x3E, 0x7F, 0xD0);
const ui::Color kInkColor = ui::Color::fromQColor(kInk);

bool fullyTransparent(const ui::ImagePtr& image)
{
    const QImage& bitmap = image->bitmap();
    for (int y = 0; y < bitmap.height(); ++y)
        for (int x = 0; x < bitmap.width(); ++x)
            if (qAlpha(bitmap.pixel(x, y)) != 0)
                return false;
    return true;
}

struct IconCase {
    int type;
    QPointF inside; // fractions of the size: a point well inside the shape
    std::optional<QPointF> open; // a point inside the icon's outline that is left open or cut out
};

const IconCase kIcons[] = {
    { IconDrawing::Lightbulb, { 0.5, 0.45 }, QPointF(0.2, 0.8) },
    { IconDrawing::Globe, { 0.5, 0.5 }, std::nullopt },
    { IconDrawing::Camera, { 0.2, 0.55 }, QPointF(0.5, 0.55) },
    { IconDrawing::SendArrow, { 0.35, 0.4 }, QPointF(0.4, 0.5) },
    { IconDrawing::Gear, { 0.8, 0.5 }, QPointF(0.5, 0.5) },
    { IconDrawing::ChatBubble, { 0.25, 0.3 }, QPointF(0.5, 0.45) },
    { IconDrawing::Clock, { 0.5, 0.08 }, QPointF(0.3, 0.6) },
    { IconDrawing::Refresh, { 0.5, 0.88 }, QPointF(0.5, 0.12) },
    { IconDrawing::Copy, { 0.35, 0.65 }, QPointF(0.7, 0.4) },
    { IconDrawing::Hamburger, { 0.5, 0.5 }, QPointF(0.5, 0.395) },
    { IconDrawing::Layers, { 0.5, 0.25 }, QPointF(0.5, 0.5) },
    { IconDrawing::Person, { 0.5, 0.34 }, QPointF(0.15, 0.3) },
    { IconDrawing::Document, { 0.5, 0.351 }, QPointF(0.5, 0.425) },
    { IconDrawing::Export, { 0.5, 0.35 }, QPointF(0.3, 0.35) },
    { IconDrawing::ImageGeneration, { 0.11, 0.5 }, QPointF(0.5, 0.3) },
};

TEST(IconDrawing, EveryIconAtTwoSizesInItsColour)
{
    for (const auto& c : kIcons) {
        for (double size : { 16.0, 48.0 }) {
            SCOPED_TRACE(testing::Message() << "type " << c.type << " at " << size);
            auto icon = IconDrawing::imageForType(c.type, QSizeF(size, size), kInkColor);
            ASSERT_TRUE(icon);
            EXPECT_EQ(icon->size(), QSizeF(size, size));
            EXPECT_EQ(icon->scale(), 2.0);
            EXPECT_EQ(icon->pixelAt(c.inside.x() * size, c.inside.y() * size), kInk);
            EXPECT_EQ(icon->pixelAt(0.02 * size, 0.02 * size).alpha(), 0);
            // Open at most up to the antialiased fringe of a thin gap at the small size.
            if (c.open) {
                EXPECT_LT(icon->pixelAt(c.open->x() * size, c.open->y() * size).alpha(), 20);
            }
        }
    }
}

TEST(IconDrawing, UnknownTypesAreTransparentAndNoColourIsBlack)
{
    for (int type : { 15, -1, 1000 }) {
        auto icon = IconDrawing::imageForType(type, QSizeF(24, 24), kInkColor);
        ASSERT_TRUE(icon);
        EXPECT_EQ(icon->size(), QSizeF(24, 24));
        EXPECT_TRUE(fullyTransparent(icon)) << type;
    }
    auto black = IconDrawing::imageForType(IconDrawing::Gear, QSizeF(26, 26), std::nullopt);
    EXPECT_EQ(black->pixelAt(13 + 8, 13), QColor(0, 0, 0));
}

TEST(IconDrawing, CameraLensAndGearMeasures)
{
    // Camera at 24: an open lens of radius 4.8 centred 1.2 below the centre, with a ring inside it.
    auto camera = IconDrawing::imageForType(IconDrawing::Camera, QSizeF(24, 24), kInkColor);
    EXPECT_EQ(camera->pixelAt(12, 13.2).alpha(), 0);
    EXPECT_EQ(camera->pixelAt(12 + 3.6, 13.2).alpha(), 255);
    EXPECT_LT(camera->pixelAt(12 + 4.4, 13.2).alpha(), 100);
    EXPECT_EQ(camera->pixelAt(12 + 5.3, 13.2), kInk);
    EXPECT_LT(camera->pixelAt(12, 13.2 - 4.4).alpha(), 100);

    // Gear at 26: body radius 10.92, teeth to 13.3224 (trimmed by the edge on the axes), hole 4.368.
    auto gear = IconDrawing::imageForType(IconDrawing::Gear, QSizeF(26, 26), kInkColor);
    auto alphaAtPolar = [&](double radius, double degrees) {
        double a = degrees * M_PI / 180;
        return gear->pixelAt(13 + radius * std::cos(a), 13 + radius * std::sin(a)).alpha();
    };
    for (double angle : { 0.0, 45.0, 90.0, 135.0, 180.0, 225.0, 270.0, 315.0 }) {
        EXPECT_EQ(alphaAtPolar(10.4, angle + 22.5), 255) << angle;
        EXPECT_EQ(alphaAtPolar(12.0, angle + 22.5), 0) << angle;
        EXPECT_EQ(alphaAtPolar(12.6, angle), 255) << angle;
        EXPECT_EQ(alphaAtPolar(3.9, angle), 0) << angle;
        EXPECT_EQ(alphaAtPolar(5.3, angle), 255) << angle;
    }
    EXPECT_EQ(gear->pixelAt(25.75, 13).alpha(), 255); // the tooth on the x axis reaches the edge
}

TEST(IconDrawing, EachCallDrawsAnew)
{
    auto first = IconDrawing::imageForType(IconDrawing::Clock, QSizeF(26, 26), kInkColor);
    auto second = IconDrawing::imageForType(IconDrawing::Clock, QSizeF(26, 26), kInkColor);
    EXPECT_NE(first, second);
    EXPECT_EQ(first->bitmap(), second->bitmap());
}

TEST(IconDrawing, BundleImageReplacesTheDrawnIconInTheColour)
{
    QTemporaryDir resources;
    qputenv("VELMORA_RESOURCES", resources.path().toUtf8());
    // Without "send" the drawn arrow, split by its cut.
    auto drawn = IconDrawing::imageForType(IconDrawing::SendArrow, QSizeF(18, 18), kInkColor);
    EXPECT_EQ(drawn->pixelAt(7, 9).alpha(), 0);

    // A 20 × 20 "send@2x.png" (a 10-point image) whose left half is an opaque red block.
    QImage picture(20, 20, QImage::Format_ARGB32);
    picture.fill(Qt::transparent);
    {
        QPainter painter(&picture);
        painter.fillRect(QRect(0, 0, 10, 20), Qt::red);
    }
    ASSERT_TRUE(picture.save(QDir(resources.path()).filePath("send@2x.png")));
    auto bundled = IconDrawing::imageForType(IconDrawing::SendArrow, QSizeF(18, 18), kInkColor);
    ASSERT_TRUE(bundled);
    EXPECT_EQ(bundled->size(), QSizeF(18, 18));
    EXPECT_EQ(bundled->pixelAt(4, 9), kInk);
    EXPECT_EQ(bundled->pixelAt(7, 9), kInk);
    EXPECT_EQ(bundled->pixelAt(14, 9).alpha(), 0);
    // Only the three replaceable icons look for bundle images.
    ASSERT_TRUE(picture.save(QDir(resources.path()).filePath("gear.png")));
    auto gear = IconDrawing::imageForType(IconDrawing::Gear, QSizeF(18, 18), kInkColor);
    EXPECT_EQ(gear->pixelAt(9, 9).alpha(), 0);
    qunsetenv("VELMORA_RESOURCES");
}

}
