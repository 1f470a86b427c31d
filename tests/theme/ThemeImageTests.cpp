/*
 * Tests the theme's drawn images: bar backgrounds, glass buttons, chat bubbles, the stretchable
 * card, slot and chip, the leather bar, the transparent pixel and the low-level drawing
 * primitives. Most checks run at scales 1 and 2 through atBothScales, which sets VELMORA_SCALE and
 * empties the image cache so each scale draws fresh images. Pixels are read in points through
 * pixelAt and compared as exact hex where a device pixel lies wholly inside a stroke, or within a
 * tolerance where edges blend. The fixture keeps the glossy 6.1 look and empties the cache after
 * each test; one test checks which theme changes empty the cache and which keys it holds.
 */
#include "App/iOS6Theme.h"
#include "ThemeTestSupport.h"
#include "sys/NotificationCenter.h"
#include "ui/ImageContext.h"
#include "ui/Screen.h"

#include <QObject>
#include <gtest/gtest.h>

namespace {

// Runs the body at scale 1 and at scale 2 (the screen's scale is read on every call).
template<typename Body>
void atBothScales(Body body)
{
    // The cache is flushed on each pass because cache keys such as "bubble_user_light" carry no
    // scale, so without the flush the scale-2 pass would get the images drawn at scale 1.
    for (const char* scale : { "1", "2" }) {
        qputenv("VELMORA_SCALE", scale);
        iOS6Theme::flushThemeImageCache();
        SCOPED_TRACE(std::string("scale ") + scale);
        // The body receives the scale as a number, e.g. "2" becomes 2.0, to compare with image
        // scales and bitmap sizes.
        body(std::atof(scale));
    }
    // The variable is left at 2 rather than unset, so tests that follow see scale 2.
    qputenv("VELMORA_SCALE", "2");
}

// Formats the pixel as a hex string so a colour mismatch shows in the failure message as readable
// channels.
QString hexAt(const ui::ImagePtr& image, double x, double y)
{
    return iOS6Theme::hexFromColor(ui::Color::fromQColor(image->pixelAt(x, y)));
}

int alphaAt(const ui::ImagePtr& image, double x, double y)
{
    return image->pixelAt(x, y).alpha();
}

// Channels within a small distance, for blended pixels.
void expectNear(const QColor& actual, const QColor& expected, int tolerance, const char* what)
{
    EXPECT_NEAR(actual.red(), expected.red(), tolerance) << what;
    EXPECT_NEAR(actual.green(), expected.green(), tolerance) << what;
    EXPECT_NEAR(actual.blue(), expected.blue(), tolerance) << what;
    EXPECT_NEAR(actual.alpha(), expected.alpha(), tolerance) << what;
}

// TearDown flushes the cache so images cached by one test, or under one mode, are never handed to
// the next.
class ThemeImages : public testing::Test {
protected:
    test::ScopedSystemVersion m_glossy { "6.1" };
    void TearDown() override { iOS6Theme::flushThemeImageCache(); }
};

TEST_F(ThemeImages, BarBackgroundRowsAndGradient)
{
    // The bar is a 1 × 44 point strip at the screen's scale and is not marked stretchable.
    atBothScales([](double scale) {
        for (bool dark : { false, true }) {
            iOS6Theme::setDarkMode(dark);
            auto bar = iOS6Theme::barBackgroundImageWithHeight(44);
            ASSERT_TRUE(bar);
            EXPECT_EQ(bar->size(), QSizeF(1, 44));
            EXPECT_EQ(bar->scale(), scale);
            EXPECT_FALSE(bar->isStretchable());
            // p is one device pixel in points, so at scale 2 the second row is read at y 0.5 and
            // the last at 43.75.
            double p = 1 / scale;
            // The first device row: white over the top colour; the second: black over the gradient.
            QColor top = bar->pixelAt(0, 0);
            QColor second = bar->pixelAt(0, p);
            QColor last = bar->pixelAt(0, 44 - p / 2);
            EXPECT_EQ(top.alpha(), 255);
            if (dark) {
                // Dark top row: white at 0.65 over 0x45 gives 0.65 × 255 + 0.35 × 69 ≈ 190.
                EXPECT_NEAR(top.red(), 0.65 * 255 + 0.35 * 0x45, 2);
                EXPECT_LT(second.red(), 12);
                EXPECT_EQ(last, QColor(0, 0, 0));
            } else {
                // Light top row: 0.9 × 255 + 0.1 × 250 = 254.5; the second row keeps 0.88 of 0xFA
                // (220) under the black line, and the last keeps 0.65 of 0xB4 (117).
                EXPECT_NEAR(top.red(), 0.9 * 255 + 0.1 * 0xFA, 2);
                EXPECT_NEAR(second.red(), 0.88 * 0xFA, 3);
                EXPECT_NEAR(last.red(), 0.65 * 0xB4, 2);
            }
            // The middle stop of the gradient.
            expectNear(bar->pixelAt(0, dark ? 44 * 0.45 : 22), dark ? QColor(0x2A, 0x2A, 0x2C) : QColor(0xDE, 0xDE, 0xE0), 3,
                "middle stop");
        }
    });
    // A height of 0.5 is refused while a height of 1 still draws a bar.
    EXPECT_FALSE(iOS6Theme::barBackgroundImageWithHeight(0.5));
    EXPECT_TRUE(iOS6Theme::barBackgroundImageWithHeight(1));
}

TEST_F(ThemeImages, GlassButtons)
{
    atBothScales([](double scale) {
        // A 40 × 30 request comes back 40 × 32: the two extra points hold the shadow below the
        // button, which fades from y 30.75 to y 31.9.
        auto accent = iOS6Theme::glassButtonImageOfSize(QSizeF(40, 30), true);
        ASSERT_TRUE(accent);
        EXPECT_EQ(accent->size(), QSizeF(40, 32));
        EXPECT_EQ(accent->bitmap().width(), 40 * scale);
        // The outline along the top edge, the gradient's bottom stop inside, the shadow below the button.
        EXPECT_EQ(hexAt(accent, 20, 0.5), "#1755A0");
        EXPECT_EQ(hexAt(accent, 0.5, 15), "#1755A0");
        QColor inside = accent->pixelAt(20, 27);
        EXPECT_NEAR(inside.blue(), 0xC8, 12);
        EXPECT_LT(inside.red(), 0x40);
        int shadow = alphaAt(accent, 20, 30.75);
        EXPECT_GT(shadow, 10);
        EXPECT_LT(shadow, 128);
        EXPECT_LT(alphaAt(accent, 20, 31.9), shadow);

        // The neutral button is checked in light and dark mode, then light mode is restored so the
        // green button below is drawn in light mode.
        auto neutral = iOS6Theme::glassButtonImageOfSize(QSizeF(34, 30), false);
        ASSERT_TRUE(neutral);
        EXPECT_EQ(neutral->size(), QSizeF(34, 32));
        EXPECT_EQ(hexAt(neutral, 17, 0.5), "#98989E");
        iOS6Theme::setDarkMode(true);
        EXPECT_EQ(hexAt(iOS6Theme::glassButtonImageOfSize(QSizeF(34, 30), false), 17, 0.5), "#0A0A0E");
        iOS6Theme::setDarkMode(false);

        auto send = iOS6Theme::greenGlassButtonImageOfSize(QSizeF(40, 30));
        ASSERT_TRUE(send);
        EXPECT_EQ(hexAt(send, 20, 0.5), "#2E7A18");
        QColor body = send->pixelAt(20, 27);
        EXPECT_NEAR(body.red(), 0x3A, 10);
        EXPECT_NEAR(body.blue(), 0x78, 10);
    });
    // Widths of 1.5 and 1.9 and a height of 1 are all refused.
    EXPECT_FALSE(iOS6Theme::glassButtonImageOfSize(QSizeF(1.5, 30), true));
    EXPECT_FALSE(iOS6Theme::glassButtonImageOfSize(QSizeF(40, 1), false));
    EXPECT_FALSE(iOS6Theme::greenGlassButtonImageOfSize(QSizeF(1.9, 30)));
}

TEST_F(ThemeImages, BubbleShapeColoursCapsAndTails)
{
    atBothScales([](double scale) {
        // Both bubbles are 64 × 72 with caps of 40 top and 30 left matching the cap accessors;
        // with 31 and 33 on the other sides only a 1-point band (72 − 40 − 31 and 64 − 30 − 33) is
        // stretched.
        auto user = iOS6Theme::stretchableBubbleImageForUser(true);
        auto assistant = iOS6Theme::stretchableBubbleImageForUser(false);
        ASSERT_TRUE(user && assistant);
        for (const auto& bubble : { user, assistant }) {
            EXPECT_EQ(bubble->size(), QSizeF(64, 72));
            EXPECT_EQ(bubble->bitmap().width(), 64 * scale);
            EXPECT_EQ(bubble->leftCapWidth(), 30);
            EXPECT_EQ(bubble->topCapHeight(), 40);
            EXPECT_EQ(bubble->capInsets(), (ui::EdgeInsets { 40, 30, 31, 33 }));
        }
        // Outline on the left edge (a whole device pixel inside the stroke only at 2×); below the gloss,
        // the body follows its gradient.
        if (scale == 2) {
            EXPECT_EQ(hexAt(user, 1.75, 40), "#A8A8AE");
            EXPECT_EQ(hexAt(assistant, 1.75, 40), "#D8D8DC");
        }
        expectNear(user->pixelAt(32, 60), QColor(0xCB, 0xCB, 0xD1), 4, "user body near the bottom");
        // The tails: solid inside near the tip, in the body's colour, not black.
        QColor userTail = user->pixelAt(50, 65.5);
        EXPECT_EQ(userTail.alpha(), 255);
        EXPECT_GT(userTail.red(), 0xA0);
        QColor assistantTail = assistant->pixelAt(14, 65.5);
        EXPECT_EQ(assistantTail.alpha(), 255);
        EXPECT_GT(assistantTail.red(), 0xC0);
        // Each tail points its own way: the other corner holds only shadow.
        EXPECT_LT(alphaAt(user, 8, 68), 60);
        EXPECT_LT(alphaAt(assistant, 56, 68), 60);
        // Transparent outside the shape and its shadow.
        EXPECT_EQ(alphaAt(user, 0.25, 0.25), 0);
    });
}

// The cache must start empty; the first bubble is stored under its key and a second call returns
// the very same image.
TEST_F(ThemeImages, BubbleCacheFollowsTheDarkModeSetterOnly)
{
    EXPECT_TRUE(iOS6Theme::_themeImageCache().isEmpty());
    auto first = iOS6Theme::stretchableBubbleImageForUser(true);
    EXPECT_EQ(iOS6Theme::_themeImageCache().value("bubble_user_light"), first);
    EXPECT_EQ(iOS6Theme::stretchableBubbleImageForUser(true), first);

    // Changing the font step or the accent leaves the cached bubble in place.
    iOS6Theme::setFontSize(3);
    iOS6Theme::setAccentColorIndex(4);
    EXPECT_EQ(iOS6Theme::stretchableBubbleImageForUser(true), first);

    // Setting dark mode empties the cache even when the mode does not change, and the next call
    // draws a new image.
    iOS6Theme::setDarkMode(false);
    EXPECT_TRUE(iOS6Theme::_themeImageCache().isEmpty());
    auto again = iOS6Theme::stretchableBubbleImageForUser(true);
    EXPECT_NE(again, first);

    // Switching to dark drops the light bubble, so only the four images drawn after the switch
    // remain, each keyed with "_dark".
    iOS6Theme::setDarkMode(true);
    auto dark = iOS6Theme::stretchableBubbleImageForUser(false);
    EXPECT_TRUE(iOS6Theme::_themeImageCache().contains("bubble_ai_dark"));
    EXPECT_EQ(hexAt(dark, 2, 40), "#3A3A3C");
    iOS6Theme::stretchableCardBackgroundImage();
    iOS6Theme::stretchableRecessedSlotImage();
    iOS6Theme::stretchableGlassChipImage();
    QStringList keys = iOS6Theme::_themeImageCache().keys();
    keys.sort();
    EXPECT_EQ(keys, QStringList({ "bubble_ai_dark", "card_dark", "chip_dark", "slot_dark" }));
}

// Each image leaves a 1-point stretch band: the card's 48 − 20 − 27, the slot's 32 − 16 − 15, and
// the chip's 34 − 16 − 17 and 56 − 24 − 31.
TEST_F(ThemeImages, CardSlotAndChip)
{
    atBothScales([](double scale) {
        for (bool dark : { false, true }) {
            iOS6Theme::setDarkMode(dark);
            auto card = iOS6Theme::stretchableCardBackgroundImage();
            ASSERT_TRUE(card);
            EXPECT_EQ(card->size(), QSizeF(48, 48));
            EXPECT_EQ(card->bitmap().height(), 48 * scale);
            EXPECT_EQ(card->capInsets(), (ui::EdgeInsets { 20, 20, 27, 27 }));
            if (scale == 2) {
                // y 1.0 is inside the outline only as a whole device pixel at 2×, so the hex is
                // checked only there.
                EXPECT_EQ(hexAt(card, 24, 1.0), dark ? "#3C3C42" : "#C9C9CF");
            }
            expectNear(card->pixelAt(24, 45), dark ? QColor(0x24, 0x24, 0x29) : QColor(0xEA, 0xEA, 0xED), 4, "card bottom");
            EXPECT_GT(alphaAt(card, 24, 47.5), 0); // its shadow
            EXPECT_EQ(alphaAt(card, 0.25, 0.25), 0);

            auto slot = iOS6Theme::stretchableRecessedSlotImage();
            ASSERT_TRUE(slot);
            EXPECT_EQ(slot->size(), QSizeF(32, 32));
            EXPECT_EQ(slot->capInsets(), (ui::EdgeInsets { 16, 16, 15, 15 }));
            if (scale == 2) {
                EXPECT_EQ(hexAt(slot, 16, 1.0), dark ? "#000000" : "#A8A8AE");
            }
            expectNear(slot->pixelAt(16, 16), dark ? QColor(0x15, 0x15, 0x19) : QColor(0xE4, 0xE4, 0xE7), 4, "slot middle");
            // The recess's inner shadow makes the top darker than the middle.
            EXPECT_LT(slot->pixelAt(16, 2.6).red(), slot->pixelAt(16, 16).red());
            EXPECT_EQ(alphaAt(slot, 0.25, 0.25), 0);

            auto chip = iOS6Theme::stretchableGlassChipImage();
            ASSERT_TRUE(chip);
            EXPECT_EQ(chip->size(), QSizeF(56, 34));
            EXPECT_EQ(chip->capInsets(), (ui::EdgeInsets { 16, 24, 17, 31 }));
            if (scale == 2) {
                EXPECT_EQ(hexAt(chip, 28, 1.0), dark ? "#55555C" : "#AAAAB0");
            }
        }
    });
}

// The leather bar is as wide as the screen and 64 tall, and is cached per width and mode.
TEST_F(ThemeImages, LeatherBarPerWidthAndMode)
{
    ui::Screen::setBounds(QRectF(0, 0, 320, 568));
    auto bar = iOS6Theme::menuLeatherBarImage();
    ASSERT_TRUE(bar);
    EXPECT_EQ(bar->size(), QSizeF(320, 64));
    EXPECT_EQ(iOS6Theme::_themeImageCache().value("leatherbar_320_light"), bar);
    // Top row white α 0.5 over "#4A4A52"; the row above the last black α 0.85 over the bottom colour.
    expectNear(bar->pixelAt(100, 0), QColor(0xA5, 0xA5, 0xA8), 2, "top row");
    expectNear(bar->pixelAt(100, 63.25), QColor(3, 3, 4), 3, "dark row");
    expectNear(bar->pixelAt(100, 63.75), QColor(0x48, 0x48, 0x4B), 3, "last row");
    expectNear(bar->pixelAt(100, 32), QColor(0x2E, 0x2E, 0x34), 3, "middle stop");
    // A grain cell: (7, 2) → black square at (8 × 20, 13 × 4) darker than its neighbour.
    EXPECT_LT(bar->pixelAt(161, 53).red(), bar->pixelAt(150, 53).red());

    // A 60-point screen still gets a 320-point bar, and the same cached image as before, since
    // both use the key for width 320.
    ui::Screen::setBounds(QRectF(0, 0, 60, 400));
    auto narrow = iOS6Theme::menuLeatherBarImage();
    ASSERT_TRUE(narrow);
    EXPECT_EQ(narrow->size(), QSizeF(320, 64));
    EXPECT_EQ(narrow, bar);
    // A 375-point screen adds its own cache entry; the bounds are then put back to 320 for the
    // tests that follow.
    ui::Screen::setBounds(QRectF(0, 0, 375, 667));
    auto wide = iOS6Theme::menuLeatherBarImage();
    EXPECT_EQ(wide->size(), QSizeF(375, 64));
    EXPECT_TRUE(iOS6Theme::_themeImageCache().contains("leatherbar_375_light"));
    ui::Screen::setBounds(QRectF(0, 0, 320, 568));
}

TEST_F(ThemeImages, TransparentPixelAndPrimitivesWithoutContext)
{
    // The transparent pixel is 1 × 1 at scale 1 with alpha 0.
    auto pixel = iOS6Theme::_transparentImage1x1();
    ASSERT_TRUE(pixel);
    EXPECT_EQ(pixel->bitmap().size(), QSize(1, 1));
    EXPECT_EQ(pixel->scale(), 1.0);
    EXPECT_EQ(alphaAt(pixel, 0, 0), 0);

    // No painter: nothing happens, nothing breaks.
    iOS6Theme::drawLinearGradientInRect(QRectF(0, 0, 4, 4), nullptr, ui::Color::white(), ui::Color::black());
    iOS6Theme::drawGlossInRect(QRectF(0, 0, 4, 4), nullptr);
    iOS6Theme::drawOuterHairlineInRect(QRectF(0, 0, 4, 4), nullptr, ui::Color::black());
    iOS6Theme::drawInnerHighlightInRect(QRectF(0, 0, 4, 4), nullptr);
    iOS6Theme::fillRoundedButtonBackgroundInRect(QRectF(0, 0, 4, 4), nullptr, ui::Color::black(), true);

    // A transparent 40 × 20 context at scale 2 receives each primitive in its own column so their
    // pixels can be read apart.
    ui::ImageContext context(QSizeF(40, 20), ui::ImageContext::Opacity::Transparent, 2);
    auto& p = context.painter();
    // The gradient runs top to bottom: red at y 0.2, blue at y 19.8.
    iOS6Theme::drawLinearGradientInRect(QRectF(0, 0, 10, 20), &p, ui::Color(1, 0, 0), ui::Color(0, 0, 1));
    iOS6Theme::drawOuterHairlineInRect(QRectF(20, 0, 20, 20), &p, std::nullopt);
    // Only the outline is drawn: x 10.5 is green and the middle at x 15 stays transparent.
    iOS6Theme::drawOuterHairlineInRect(QRectF(10, 0, 10, 20), &p, ui::Color(0, 1, 0));
    iOS6Theme::drawGlossInRect(QRectF(20, 0, 20, 20), &p);
    auto image = context.image();
    EXPECT_GT(image->pixelAt(5, 0.2).red(), 245);
    EXPECT_GT(image->pixelAt(5, 19.8).blue(), 245);
    EXPECT_EQ(image->pixelAt(10.5, 10), QColor(0, 255, 0));
    EXPECT_EQ(alphaAt(image, 15, 10), 0);
    // Gloss: white α 0.45 at the top of the upper half, nothing in the lower half.
    EXPECT_NEAR(alphaAt(image, 30, 0.1), 115, 3);
    EXPECT_EQ(alphaAt(image, 30, 12), 0);
}

TEST_F(ThemeImages, FlatLookKeepsOnlyTheBubbleAndThePixel)
{
    // Under 7.0 every glossy image is null except the transparent pixel and the bubble, and only
    // the bubble reaches the cache.
    test::ScopedSystemVersion flat("7.0");
    EXPECT_FALSE(iOS6Theme::barBackgroundImageWithHeight(44));
    EXPECT_FALSE(iOS6Theme::glassButtonImageOfSize(QSizeF(40, 30), true));
    EXPECT_FALSE(iOS6Theme::greenGlassButtonImageOfSize(QSizeF(40, 30)));
    EXPECT_FALSE(iOS6Theme::stretchableCardBackgroundImage());
    EXPECT_FALSE(iOS6Theme::stretchableRecessedSlotImage());
    EXPECT_FALSE(iOS6Theme::stretchableGlassChipImage());
    EXPECT_FALSE(iOS6Theme::menuLeatherBarImage());
    EXPECT_TRUE(iOS6Theme::_transparentImage1x1());
    auto bubble = iOS6Theme::stretchableBubbleImageForUser(true);
    ASSERT_TRUE(bubble);
    EXPECT_EQ(bubble->size(), QSizeF(64, 72));
    EXPECT_EQ(iOS6Theme::_themeImageCache().keys(), QStringList({ "bubble_user_light" }));
}

}
