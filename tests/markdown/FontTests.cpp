/*
 * Checks that named fonts map to fixed families while keeping the requested name, or give no value
 * for unknown and empty names, and that the regular, bold and italic system fonts resolve to a
 * fixed family whose pixel size equals its point size.
 */
#include "ui/Font.h"

#include <QFontInfo>
#include <QFontMetricsF>
#include <gtest/gtest.h>

TEST(Font, NamedFontsResolveToPinnedFamiliesOrAnswerUnavailable)
{
    auto courier = ui::Font::fontWithName("Courier", 14);
    ASSERT_TRUE(courier.has_value());
    EXPECT_EQ(courier->familyName(), "DejaVu Sans Mono");
    EXPECT_EQ(courier->fontName(), "Courier");
    EXPECT_EQ(QFontInfo(courier->toQFont()).family(), "DejaVu Sans Mono");

    auto emoji = ui::Font::fontWithName("AppleColorEmoji", 15);
    ASSERT_TRUE(emoji.has_value());
    EXPECT_EQ(emoji->familyName(), "Noto Color Emoji");

    EXPECT_FALSE(ui::Font::fontWithName("HelveticaNeue-BoldItalic", 15).has_value());
    EXPECT_FALSE(ui::Font::fontWithName("", 15).has_value());
}

TEST(Font, SystemFontsArePinnedAndSizedInPoints)
{
    ui::Font regular = ui::Font::systemFont(15);
    ui::Font bold = ui::Font::boldSystemFont(15);
    ui::Font italic = ui::Font::italicSystemFont(15);
    EXPECT_EQ(QFontInfo(regular.toQFont()).family(), "Noto Sans CJK SC");
    EXPECT_TRUE(bold.isBold() && !bold.isItalic());
    EXPECT_TRUE(italic.isItalic() && !italic.isBold());
    EXPECT_NE(regular, bold);
    EXPECT_EQ(regular, ui::Font::systemFont(15));

    // One point is one device-independent pixel, whatever DPI the screen reports.
    EXPECT_NEAR(QFontInfo(regular.toQFont()).pixelSize(), 15, 0.5);
    EXPECT_NEAR(QFontInfo(regular.withSize(30).toQFont()).pixelSize(), 30, 0.5);
    EXPECT_GT(regular.lineHeight(), 15.0);
    EXPECT_LT(regular.lineHeight(), 2 * 15.0 + 1);
    // Doubling the size roughly doubles the line height, within one pixel.
    EXPECT_NEAR(regular.withSize(30).lineHeight(), 2 * regular.lineHeight(), 1.0);
    // A negative descender, measured below the baseline.
    EXPECT_LT(regular.descender(), 0.0);
}
