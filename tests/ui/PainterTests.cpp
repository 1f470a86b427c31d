/*
 * Pixel tests for the drawing layer. Each test makes an ImageContext of a size in points at a
 * given scale, draws through its painter, takes the finished image and reads colour or alpha back
 * at point coordinates. They cover sizing, the direction in which arcs grow, fill rules,
 * gradients, clipping undone by restore, blend modes and shadows. They also cover stretchable
 * images, whose cap insets split a bitmap into fixed corners and edges around one stretched point.
 */
#include "ui/ImageContext.h"
#include "ui/Screen.h"

#include <QtMath>
#include <gtest/gtest.h>

namespace {

// Reads only the alpha of the pixel under a point given in points, not in bitmap pixels.
int alphaAt(const ui::ImagePtr& image, double x, double y)
{
    return image->pixelAt(x, y).alpha();
}

TEST(ImageContext, SizeAndScale)
{
    EXPECT_EQ(ui::Screen::scale(), 2.0); // the test main pins VELMORA_SCALE=2
    struct Case {
        QSizeF size;
        double scale;
        int pixelWidth, pixelHeight;
    };
    // A scale of 0 takes the screen scale of 2, so 1 × 44 points give 2 × 88 pixels. A requested
    // 0.5 still yields 10 × 10 pixels, which is why the size check divides by image->scale() and
    // not by the requested scale.
    const Case cases[] = {
        { { 64, 72 }, 1, 64, 72 },
        { { 64, 72 }, 2, 128, 144 },
        { { 1, 44 }, 0, 2, 88 },
        { { 10, 10 }, 0.5, 10, 10 },
        { { 1.5, 3 }, 2, 3, 6 },
    };
    for (const auto& c : cases) {
        ui::ImageContext context(c.size, ui::ImageContext::Opacity::Transparent, c.scale);
        ASSERT_TRUE(context.isValid());
        auto image = context.image();
        EXPECT_EQ(image->bitmap().width(), c.pixelWidth);
        EXPECT_EQ(image->bitmap().height(), c.pixelHeight);
        // The logical size is the bitmap size divided by the image's own scale, e.g. 128 × 144
        // pixels at 2 give 64 × 72 points.
        EXPECT_EQ(image->size(), QSizeF(c.pixelWidth / image->scale(), c.pixelHeight / image->scale()));
        // Transparent opacity starts every pixel at alpha 0, so the untouched corner stays clear.
        EXPECT_EQ(alphaAt(image, 0, 0), 0);
    }
    // A zero width and an oversized width both make the context invalid.
    EXPECT_FALSE(ui::ImageContext(QSizeF(0, 10)).isValid());
    EXPECT_FALSE(ui::ImageContext(QSizeF(1e6, 10)).isValid());
}

TEST(Painter, ArcsGrowClockwiseWithYDown)
{
    ui::ImageContext context(QSizeF(40, 40), ui::ImageContext::Opacity::Transparent, 2);
    auto& p = context.painter();
    // A quarter pie from angle 0 to π/2: the lower right quarter on screen.
    ui::Path pie;
    pie.moveTo(QPointF(20, 20));
    // Angles grow clockwise because y points down, so 0 to π/2 at radius 15 sweeps the lower
    // right. (27, 27) lies about 9.9 points from the centre at 45°, inside the pie, while each
    // probe in the other quarters stays clear.
    pie.addArc(QPointF(20, 20), 15, 0, M_PI / 2);
    pie.closeSubpath();
    p.fillPath(pie);
    // From −π/4 to 5π/4 the increasing way leaves the top open, as a refresh arrow does.
    ui::Path open;
    open.addArc(QPointF(20, 20), 18, -M_PI / 4, 5 * M_PI / 4);
    // The path ends at the end angle: x = 20 + 18·cos(5π/4) ≈ 7.27.
    EXPECT_NEAR(open.currentPoint().x(), 20 + 18 * std::cos(5 * M_PI / 4), 1e-6);
    // The increasing sweep passes π/2, so the bottom reaches 20 + 18 = 38.
    EXPECT_GT(open.boundingRect().bottom(), 37.9);
    // The sweep never reaches 3π/2, so the top is set by the end points: 20 − 18·sin(π/4) ≈ 7.27.
    EXPECT_NEAR(open.boundingRect().top(), 20 - 18 * std::sin(M_PI / 4), 1e-6);
    auto image = context.image();
    EXPECT_EQ(alphaAt(image, 27, 27), 255);
    EXPECT_EQ(alphaAt(image, 27, 13), 0);
    EXPECT_EQ(alphaAt(image, 13, 27), 0);
    EXPECT_EQ(alphaAt(image, 13, 13), 0);
}

TEST(Painter, EvenOddLeavesTheInnerShapeOpen)
{
    ui::ImageContext context(QSizeF(30, 30), ui::ImageContext::Opacity::Transparent, 1);
    ui::Path rings;
    rings.addEllipse(QRectF(2, 2, 26, 26));
    rings.addEllipse(QRectF(10, 10, 10, 10));
    // Under even-odd, the inner ellipse (10 to 20) is crossed twice and stays empty, while (6, 15)
    // lies only inside the outer ring.
    context.painter().fillPath(rings, ui::FillRule::EvenOdd);
    auto image = context.image();
    EXPECT_EQ(alphaAt(image, 15, 15), 0);
    EXPECT_EQ(alphaAt(image, 6, 15), 255);
    EXPECT_EQ(alphaAt(image, 0, 0), 0);
}

TEST(Painter, GradientStopsAndNoExtension)
{
    ui::ImageContext context(QSizeF(4, 40), ui::ImageContext::Opacity::Transparent, 2);
    auto& p = context.painter();
    // The gradient runs from y = 10 to y = 30. The probes at y = 5 and y = 35 check that nothing
    // is painted beyond the axis ends.
    p.drawLinearGradient({ { 0, ui::Color(1, 0, 0) }, { 0.5, ui::Color(0, 1, 0) }, { 1, ui::Color(0, 0, 1) } },
        QPointF(0, 10), QPointF(0, 30));
    auto image = context.image();
    EXPECT_EQ(alphaAt(image, 2, 5), 0);
    EXPECT_EQ(alphaAt(image, 2, 35), 0);
    QColor top = image->pixelAt(2, 10);
    EXPECT_GT(top.red(), 245);
    // At scale 2 a pixel row is half a point, so 19.9 samples the row just above the green stop at
    // y = 20.
    QColor middle = image->pixelAt(2, 19.9);
    EXPECT_GT(middle.green(), 240);
    // 29.9 falls in the last row before the axis end at 30, where blue is reached at full alpha.
    QColor bottom = image->pixelAt(2, 29.9);
    EXPECT_GT(bottom.blue(), 245);
    EXPECT_EQ(bottom.alpha(), 255);
}

TEST(Painter, ClipLimitsTheGradientAndRestoreLiftsIt)
{
    ui::ImageContext context(QSizeF(20, 20), ui::ImageContext::Opacity::Transparent, 1);
    auto& p = context.painter();
    p.save();
    // Only the square from 5 to 15 takes the full-height gradient, so (10, 10) is opaque and (2,
    // 10) stays clear.
    p.clip(ui::Path::rect(QRectF(5, 5, 10, 10)));
    p.drawLinearGradient({ { 0, ui::Color::white() }, { 1, ui::Color::white() } }, QPointF(0, 0), QPointF(0, 20));
    // Restore lifts the clip set after save, so the strip at the bottom is painted across the
    // whole width, x = 2 included.
    p.restore();
    p.fillRect(QRectF(0, 18, 20, 2));
    auto image = context.image();
    EXPECT_EQ(alphaAt(image, 10, 10), 255);
    EXPECT_EQ(alphaAt(image, 2, 10), 0);
    EXPECT_EQ(alphaAt(image, 2, 19), 255);
}

TEST(Painter, BlendModesSourceInAndDestinationOut)
{
    ui::ImageContext context(QSizeF(20, 20), ui::ImageContext::Opacity::Transparent, 2);
    auto& p = context.painter();
    p.setFillColor(ui::Color(0, 0, 0, 0.5));
    p.fillRect(QRectF(0, 0, 10, 20));
    p.setFillColor(ui::Color::black());
    p.fillRect(QRectF(10, 0, 10, 20));
    // SourceIn paints only where the destination has coverage and keeps its alpha. The left half
    // becomes red at about 128, the right half opaque red.
    p.setBlendMode(ui::BlendMode::SourceIn);
    p.setFillColor(ui::Color(1, 0, 0));
    p.fillRect(QRectF(0, 0, 20, 20));
    p.setBlendMode(ui::BlendMode::DestinationOut);
    // DestinationOut erases under the ellipse at 12–18 × 2–8, so (15, 5) ends clear while (15, 15)
    // stays red.
    p.fillEllipse(QRectF(12, 2, 6, 6));
    p.setBlendMode(ui::BlendMode::Normal);
    auto image = context.image();
    QColor half = image->pixelAt(5, 10);
    EXPECT_NEAR(half.alpha(), 128, 1);
    // A pixel at half alpha still reads red 255, so pixelAt returns unpremultiplied colour.
    EXPECT_EQ(half.red(), 255);
    EXPECT_EQ(half.green(), 0);
    EXPECT_EQ(image->pixelAt(15, 15), QColor(255, 0, 0));
    EXPECT_EQ(alphaAt(image, 15, 5), 0);
}

TEST(Painter, DropShadowFallsBelowWithASoftEdge)
{
    ui::ImageContext context(QSizeF(40, 40), ui::ImageContext::Opacity::Transparent, 2);
    auto& p = context.painter();
    p.save();
    // Offset (0, 4) moves the shadow of the 10–20 rectangle to rows 14–24. The blur of 3 softens
    // it, so (20, 22) sits below the colour's full 128, and (20, 25) just past the edge is fainter
    // still.
    p.setShadow(QPointF(0, 4), 3, ui::Color(0, 0, 0, 0.5));
    p.setFillColor(ui::Color::white());
    p.fillRect(QRectF(10, 10, 20, 10));
    p.restore();
    p.fillRect(QRectF(0, 0, 2, 2)); // after restore: no shadow
    auto image = context.image();
    // The white rectangle covers its own shadow.
    EXPECT_EQ(image->pixelAt(20, 15), QColor(255, 255, 255));
    int under = alphaAt(image, 20, 22);
    int further = alphaAt(image, 20, 25);
    EXPECT_GT(under, 60);
    EXPECT_LT(under, 128);
    EXPECT_GT(further, 0);
    EXPECT_LT(further, under);
    // Shifted down by 4, the shadow cannot reach y = 7 above the rectangle's top at 10.
    EXPECT_EQ(alphaAt(image, 20, 7), 0);
    EXPECT_EQ(alphaAt(image, 3, 3), 0);
    EXPECT_EQ(alphaAt(image, 1, 1), 255);
}

TEST(Image, StretchableKeepsCapsAndStretchesOnePoint)
{
    // Left cap red, the stretched column green, the rest blue; top cap rows darker by alpha.
    ui::ImageContext context(QSizeF(10, 8), ui::ImageContext::Opacity::Transparent, 2);
    auto& p = context.painter();
    p.setFillColor(ui::Color(1, 0, 0));
    p.fillRect(QRectF(0, 0, 4, 8));
    p.setFillColor(ui::Color(0, 1, 0));
    p.fillRect(QRectF(4, 0, 1, 8));
    p.setFillColor(ui::Color(0, 0, 1));
    p.fillRect(QRectF(5, 0, 5, 8));
    p.setBlendMode(ui::BlendMode::DestinationOut);
    p.fillRect(QRectF(0, 0, 10, 3)); // top cap transparent
    auto plain = context.image();
    // The insets order is top, left, bottom, right. A left cap of 4 and a top cap of 3 leave
    // bottom 8 − 3 − 1 = 4 and right 10 − 4 − 1 = 5, so exactly one point stretches each way.
    auto stretchy = plain->stretchable(4, 3);
    ASSERT_TRUE(stretchy);
    EXPECT_EQ(stretchy->capInsets(), (ui::EdgeInsets { 3, 4, 4, 5 }));
    // The stretchable image shares the plain image's pixel data; the cache keys match.
    EXPECT_EQ(stretchy->bitmap().cacheKey(), plain->bitmap().cacheKey());
    // A left cap of 10, or a top cap of 8, leaves no point to stretch, and the call returns null.
    EXPECT_FALSE(plain->stretchable(10, 0));
    EXPECT_FALSE(plain->stretchable(0, 8));
    // A left cap of 0 leaves both horizontal insets at 0, while the vertical ones follow 8 − 5 − 1
    // = 2.
    EXPECT_EQ(plain->stretchable(0, 5)->capInsets(), (ui::EdgeInsets { 5, 0, 2, 0 }));

    ui::ImageContext target(QSizeF(40, 30), ui::ImageContext::Opacity::Transparent, 2);
    // In 40 points the caps keep 4 red and 5 blue, and the green column fills 4 to 35. The top 3
    // points stay transparent at any height.
    target.painter().drawImage(*stretchy, QRectF(0, 0, 40, 30));
    auto drawn = target.image();
    EXPECT_EQ(drawn->pixelAt(2, 20), QColor(255, 0, 0));
    EXPECT_EQ(drawn->pixelAt(4.5, 20), QColor(0, 255, 0));
    EXPECT_EQ(drawn->pixelAt(20, 20), QColor(0, 255, 0));
    EXPECT_EQ(drawn->pixelAt(34.5, 20), QColor(0, 255, 0));
    EXPECT_EQ(drawn->pixelAt(35.5, 20), QColor(0, 0, 255));
    EXPECT_EQ(drawn->pixelAt(39.5, 29.5), QColor(0, 0, 255));
    EXPECT_EQ(alphaAt(drawn, 20, 2.5), 0);
    EXPECT_EQ(alphaAt(drawn, 20, 3.5), 255);

    // A plain image is scaled into the rectangle.
    ui::ImageContext scaled(QSizeF(20, 16), ui::ImageContext::Opacity::Transparent, 1);
    // A plain image has no insets and scales by 2 as a whole: red 0–8, green 8–10, blue 10–20.
    scaled.painter().drawImage(*plain, QRectF(0, 0, 20, 16));
    auto wide = scaled.image();
    EXPECT_EQ(wide->pixelAt(3, 12), QColor(255, 0, 0));
    EXPECT_EQ(wide->pixelAt(15, 12), QColor(0, 0, 255));
}

TEST(Image, StretchedPiecesMeetWithoutASeamAtFractionalSizes)
{
    // An opaque stretchable image, as a chat bubble draws it at whatever width its text gives.
    ui::ImageContext source(QSizeF(11, 9), ui::ImageContext::Opacity::Transparent, 2);
    source.painter().setFillColor(ui::Color(0, 0, 1));
    source.painter().fillRect(QRectF(0, 0, 11, 9));
    // Insets 4, 5, 4, 5 leave 10 points of caps across, so widths 8.3 and 9.6 must shrink them.
    auto stretchy = source.image()->stretchable(5, 4);
    ASSERT_TRUE(stretchy);
    for (double scale : { 1.0, 2.0 }) {
        for (double width : { 8.3, 9.6, 20.0, 20.3, 27.55, 31.7 }) { // below 10 the caps are squeezed
            ui::ImageContext target(QSizeF(40, 20), ui::ImageContext::Opacity::Transparent, scale);
            // The fractional origin and sizes put piece edges between device pixels, where a seam
            // would show as alpha below 255.
            target.painter().drawImage(*stretchy, QRectF(0.4, 0.6, width, 17.3));
            auto drawn = target.image();
            const double step = 1.0 / scale;
            // Stepping by 1/scale visits every device pixel along the middle row and, below, down
            // the middle column.
            for (double x = 2; x < width - 2; x += step)
                ASSERT_EQ(alphaAt(drawn, x, 8), 255) << "scale " << scale << " width " << width << " x " << x;
            for (double y = 2; y < 16; y += step)
                ASSERT_EQ(alphaAt(drawn, 0.4 + width / 2, y), 255) << "scale " << scale << " width " << width << " y " << y;
        }
    }
}

}
