// The message background: bubbles, error bubble and document panel, glossy and flat.
#include "App/iOS6Theme.h"
#include "CellTestSupport.h"
#include "Views/ChatBubbleView.h"
#include "ui/ImageContext.h"

#include <QPainter>
#include <QRegion>
#include <gtest/gtest.h>

namespace {

// The view's drawing at 1× into a transparent bitmap of its size.
ui::ImagePtr drawn(const ChatBubbleView& view)
{
    ui::ImageContext context(view.bounds().size(), ui::ImageContext::Opacity::Transparent, 1);
    view.drawRect(&context.painter(), view.bounds());
    return context.image();
}

int alphaAt(const ui::ImagePtr& image, double x, double y)
{
    return image->pixelAt(x, y).alpha();
}

bool near(const QColor& a, const ui::Color& b, int tolerance = 6)
{
    QColor q = b.toQColor();
    return std::abs(a.red() - q.red()) <= tolerance && std::abs(a.green() - q.green()) <= tolerance
        && std::abs(a.blue() - q.blue()) <= tolerance;
}

bool fullyClear(const ui::ImagePtr& image)
{
    const QImage& bitmap = image->bitmap();
    for (int y = 0; y < bitmap.height(); ++y)
        for (int x = 0; x < bitmap.width(); ++x)
            if (qAlpha(bitmap.pixel(x, y)) != 0)
                return false;
    return true;
}

TEST(BubbleView, DefaultsAndRoleColours)
{
    iOS6Theme::setDarkMode(false);
    ChatBubbleView view(QRectF(0, 0, 100, 40));
    EXPECT_EQ(view.role(), 0);
    EXPECT_EQ(view.cornerRadius(), 14);
    EXPECT_EQ(view.tailSize(), QSizeF(12, 6));
    EXPECT_TRUE(view.drawBackground());
    EXPECT_FALSE(view.documentPanel());
    EXPECT_EQ(view.fillColor(), iOS6Theme::bubbleUserColor());
    view.setRole(2);
    EXPECT_EQ(view.fillColor(), ui::Color(0.96, 0.92, 0.92, 1));
    EXPECT_EQ(view.borderColor(), ui::Color(0.85, 0.30, 0.30, 0.6));
    EXPECT_EQ(view.shadowColor(), ui::Color::black().withAlpha(0.18));
    iOS6Theme::setDarkMode(true);
    view.setRole(2);
    EXPECT_EQ(view.fillColor(), ui::Color(0.22, 0.10, 0.10, 1));
    view.setRole(7); // any other role draws as an answer
    EXPECT_EQ(view.fillColor(), iOS6Theme::assistantPanelColor());
    EXPECT_EQ(view.borderColor(), iOS6Theme::bubbleAssistantBorderColor());
}

TEST(BubbleView, RedisplayOnlyWhenAskedFor)
{
    ChatBubbleView view(QRectF(0, 0, 100, 40));
    EXPECT_FALSE(view.needsDisplay());
    view.setCornerRadius(14);
    view.setDocumentPanel(false);
    view.setTailSize(QSizeF(0, 0));
    EXPECT_FALSE(view.needsDisplay());
    view.setCornerRadius(8);
    EXPECT_TRUE(view.needsDisplay());

    ChatBubbleView again(QRectF(0, 0, 100, 40));
    again.setRole(0);
    EXPECT_TRUE(again.needsDisplay());
}

TEST(BubbleView, NoBackgroundDrawsNothing)
{
    for (const char* version : { "6.1", "7.0" }) {
        test::ScopedSystemVersion os(version);
        for (int role : { 0, 1, 2 }) {
            ChatBubbleView view(QRectF(0, 0, 120, 50));
            view.setRole(role);
            view.setDrawBackground(false);
            EXPECT_TRUE(fullyClear(drawn(view))) << version << " role " << role;
        }
    }
}

TEST(BubbleView, FlatUserBubbleHasItsTailOnTheRight)
{
    test::ScopedSystemVersion flat("7.0");
    ChatBubbleView view(QRectF(0, 0, 100, 40));
    view.setRole(0);
    auto image = drawn(view);
    // Working rectangle (1, 1, 98, 38); body 32 high; tail from (77, 33) to the tip (95, 39) and back to (87, 33).
    EXPECT_EQ(alphaAt(image, 50, 20), 255);
    EXPECT_EQ(alphaAt(image, 86, 35), 255);
    EXPECT_EQ(alphaAt(image, 20, 36), 0);
    EXPECT_EQ(alphaAt(image, 50, 37), 0);
    EXPECT_TRUE(near(image->pixelAt(50, 20), iOS6Theme::bubbleUserColor()));
}

TEST(BubbleView, FlatBodyOfATenPointViewIsEightHighWithRadiusFour)
{
    test::ScopedSystemVersion flat("7.0");
    ChatBubbleView view(QRectF(0, 0, 60, 10));
    view.setRole(2);
    view.setTailSize(QSizeF(0, 0));
    view.setCornerRadius(14);
    auto image = drawn(view);
    EXPECT_EQ(alphaAt(image, 30, 5), 255);
    // The corners are rounded with radius 4, not 14: 5 points in, the edge is already filled.
    EXPECT_GT(alphaAt(image, 5.5, 2.5), 200);
    EXPECT_EQ(alphaAt(image, 1.2, 1.2), 0);
}

TEST(BubbleView, DocumentPanelLooks)
{
    iOS6Theme::setDarkMode(false);
    {
        test::ScopedSystemVersion flat("7.0");
        ChatBubbleView view(QRectF(0, 0, 200, 80));
        view.setRole(1);
        view.setDocumentPanel(true);
        view.setCornerRadius(8);
        auto image = drawn(view);
        // The accent bar: 2 points wide, 3 inside the panel's left edge, clear of top and bottom by r + 2.
        QColor bar = image->pixelAt(5, 40);
        QColor panel = image->pixelAt(50, 40);
        EXPECT_NE(bar.rgb(), panel.rgb());
        EXPECT_EQ(image->pixelAt(5, 5).rgb(), image->pixelAt(50, 5).rgb());
        EXPECT_TRUE(near(panel, iOS6Theme::assistantPanelColor()));
    }
    {
        test::ScopedSystemVersion glossy("6.1");
        ChatBubbleView view(QRectF(0, 0, 200, 80));
        view.setRole(1);
        view.setDocumentPanel(true);
        view.setCornerRadius(8);
        auto image = drawn(view);
        // A faint top line one point below the inset edge.
        EXPECT_LT(image->pixelAt(100, 2.5).lightness(), image->pixelAt(100, 10).lightness());
        EXPECT_EQ(image->pixelAt(5, 40).rgb(), image->pixelAt(50, 40).rgb());

        ChatBubbleView narrow(QRectF(0, 0, 11, 80));
        narrow.setDocumentPanel(true);
        EXPECT_TRUE(fullyClear(drawn(narrow)));
    }
}

TEST(BubbleView, GlossyErrorBubbleIsAVectorBubbleWithRedOutline)
{
    test::ScopedSystemVersion glossy("6.1");
    iOS6Theme::setDarkMode(false);
    ChatBubbleView view(QRectF(0, 0, 120, 60));
    view.setRole(2);
    view.setTailSize(QSizeF(0, 0));
    auto image = drawn(view);
    // The outline runs along x = 2 (the inset edge); inside, the reddish fill.
    QColor edge = image->pixelAt(2, 30);
    EXPECT_GT(edge.red(), edge.green() + 30);
    EXPECT_TRUE(near(image->pixelAt(60, 10), ui::Color(0.96, 0.92, 0.92), 12));
    // No tail below the body, only a soft shadow.
    EXPECT_LT(alphaAt(image, 10, 59), 80);
}

TEST(BubbleView, PaintingPartOfATallBubbleMatchesTheWholeDrawing)
{
    // A streaming answer's bubble can be many screens tall; only the exposed band is drawn, and it must
    // look exactly like that band of the whole bubble, shadow and tail included.
    for (const char* version : { "6.1", "7.0" }) {
        test::ScopedSystemVersion look(version);
        for (int role : { 0, 1, 2 }) {
            ChatBubbleView view(QRectF(0, 0, 180, 900));
            view.setRole(role);
            const QRect band(0, 820, 180, 80);
            // At the screen's scale, so both drawings reach the target pixel for pixel.
            QImage whole(360, 1800, QImage::Format_ARGB32_Premultiplied);
            whole.setDevicePixelRatio(2);
            whole.fill(Qt::transparent);
            view.render(&whole);
            QImage part(360, 1800, QImage::Format_ARGB32_Premultiplied);
            part.setDevicePixelRatio(2);
            part.fill(Qt::transparent);
            view.render(&part, band.topLeft(), QRegion(band));
            // Gradients may round one step apart when drawn from another origin; nothing more.
            int worst = 0;
            for (int y = band.top() * 2; y < (band.bottom() + 1) * 2; ++y)
                for (int x = 0; x < 360; ++x) {
                    QRgb a = whole.pixel(x, y), b = part.pixel(x, y);
                    worst = std::max({ worst, std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                        std::abs(qBlue(a) - qBlue(b)), std::abs(qAlpha(a) - qAlpha(b)) });
                }
            EXPECT_LE(worst, 2) << version << " role " << role;
            EXPECT_GT(qAlpha(part.pixel(180, 1700)), 0) << version << " role " << role;
        }
    }
}

}
