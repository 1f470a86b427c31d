/*
 * Checks ui::Color's conversions to and from hue, saturation and brightness for primaries, a grey
 * and a translucent colour, including a round trip back to the same components. It also checks
 * white levels, the clear colour, and conversion to and from QColor, with clamping of out-of-range
 * components.
 */
#include "ui/Color.h"

#include <gtest/gtest.h>

namespace {

TEST(Color, HSBReadBackAndRoundTrip)
{
    struct Case {
        ui::Color color;
        double hue, saturation, brightness;
    };
    // For the last case, brightness is the largest component, 0.2. Saturation is (0.2 − 0.05) /
    // 0.2 = 0.75. Red is largest, so hue = ((0.1 − 0.05) / 0.15) / 6 = 1/18. A grey has no hue or
    // saturation, so both read 0.
    const Case cases[] = {
        { ui::Color(1, 0, 0), 0.0, 1.0, 1.0 },
        { ui::Color(0, 1, 0), 1.0 / 3, 1.0, 1.0 },
        { ui::Color(0, 0, 1), 2.0 / 3, 1.0, 1.0 },
        { ui::Color(1, 0, 1), 5.0 / 6, 1.0, 1.0 },
        { ui::Color::fromWhite(0.4), 0.0, 0.0, 0.4 },
        { ui::Color(0.2, 0.1, 0.05, 0.5), 1.0 / 18, 0.75, 0.2 },
    };
    for (const auto& c : cases) {
        auto hsb = c.color.hsb();
        EXPECT_NEAR(hsb.hue, c.hue, 1e-9);
        EXPECT_NEAR(hsb.saturation, c.saturation, 1e-9);
        EXPECT_NEAR(hsb.brightness, c.brightness, 1e-9);
        EXPECT_DOUBLE_EQ(hsb.alpha, c.color.alpha());
        auto back = ui::Color::fromHSB(hsb.hue, hsb.saturation, hsb.brightness, hsb.alpha);
        EXPECT_NEAR(back.red(), c.color.red(), 1e-9);
        EXPECT_NEAR(back.green(), c.color.green(), 1e-9);
        EXPECT_NEAR(back.blue(), c.color.blue(), 1e-9);
    }
}

TEST(Color, WhiteLevelClearAndQColor)
{
    auto grey = ui::Color::fromWhite(0.93);
    EXPECT_EQ(grey, ui::Color(0.93, 0.93, 0.93, 1.0));
    EXPECT_EQ(ui::Color().alpha(), 0.0);
    EXPECT_EQ(ui::Color::clear(), ui::Color());

    // Components built as n / 255 come back as the same bytes, and alpha 0.5 × 255 = 127.5 rounds
    // to 128.
    QColor q = ui::Color(74 / 255.0, 111 / 255.0, 165 / 255.0, 0.5).toQColor();
    EXPECT_EQ(q.red(), 74);
    EXPECT_EQ(q.green(), 111);
    EXPECT_EQ(q.blue(), 165);
    EXPECT_EQ(q.alpha(), 128);
    // Out-of-range components are clamped for painting.
    QColor clamped = ui::Color(1.5, -1, 0.5, 2).toQColor();
    EXPECT_EQ(clamped.red(), 255);
    EXPECT_EQ(clamped.green(), 0);
    EXPECT_EQ(clamped.alpha(), 255);
    EXPECT_EQ(ui::Color::fromQColor(QColor(255, 0, 0, 255)), ui::Color(1, 0, 0, 1));
}

}
