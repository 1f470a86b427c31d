/*
 * Drives a segmented control, a stepper and a slider with simulated taps, presses, moves and
 * releases, and records each ValueChanged report. The tests check that only user changes are
 * reported. Values set by code are clamped or ignored and send no report. Drawing checks read
 * pixels from snapshots.
 */
#include "ControlFixtures.h"
#include "ui/Testing.h"
#include "ui/SegmentedControl.h"
#include "ui/TextLayout.h"
#include "ui/Slider.h"
#include "ui/Stepper.h"

#include <QPointer>
#include <optional>
#include <gtest/gtest.h>

namespace {

using controls_test::move;
using controls_test::press;
using controls_test::release;

// Three segments share 230 points, about 77 each, so x=200 falls in segment 2 and x=10 in segment
// 0.
TEST(SegmentedControl, TapSelectsAnotherSegmentAndReports)
{
    ui::SegmentedControl control({ QStringLiteral("原图"), QStringLiteral("1024"), QStringLiteral("2048") },
        QRectF(0, 0, 230, 30));
    std::vector<int> reported;
    control.addAction(ui::ControlEvent::ValueChanged, [&] { reported.push_back(control.selectedSegmentIndex()); });
    EXPECT_EQ(control.numberOfSegments(), 3);
    EXPECT_EQ(control.selectedSegmentIndex(), ui::SegmentedControl::NoSegment);

    control.setSelectedSegmentIndex(1); // by code: no report
    EXPECT_TRUE(reported.empty());
    ui::testing::tap(&control, QPointF(200, 15));
    ui::testing::tap(&control, QPointF(200, 15)); // the selected segment again: nothing
    ui::testing::tap(&control, QPointF(10, 15));
    EXPECT_EQ(reported, (std::vector<int> { 2, 0 }));
    EXPECT_EQ(control.selectedSegmentIndex(), 0);

    // Pressed on one segment and let go on another: no change.
    press(&control, QPointF(100, 15));
    move(&control, QPointF(200, 15));
    release(&control, QPointF(200, 15));
    EXPECT_EQ(control.selectedSegmentIndex(), 0);
    EXPECT_EQ(reported.size(), 2u);

    // An index outside 0..2 clears the selection rather than being clamped.
    control.setSelectedSegmentIndex(7);
    EXPECT_EQ(control.selectedSegmentIndex(), ui::SegmentedControl::NoSegment);
    // 229 is still inside the last segment; 231 lies past the 230-point width, so no segment is
    // found.
    EXPECT_EQ(control.segmentAt(QPointF(229, 1)), 2);
    EXPECT_EQ(control.segmentAt(QPointF(231, 1)), ui::SegmentedControl::NoSegment);
}

// The column ranges treat the snapshot as twice the control's width, with segment 1 starting at
// pixel column 160. Normal titles are red, and the selected title changes only its colour to
// green, since its font is left unset.
TEST(SegmentedControl, DrawsTheSelectedSegmentWithItsTitleColours)
{
    ui::SegmentedControl control({ QStringLiteral("聊天"), QStringLiteral("生图") }, QRectF(0, 0, 160, 30));
    control.setTitleTextAttributes(ui::TextAttributes { ui::Font::systemFont(13), ui::Color(1, 0, 0) }, ui::ControlState::Normal);
    control.setTitleTextAttributes(ui::TextAttributes { std::nullopt, ui::Color(0, 1, 0) }, ui::ControlState::Selected);
    control.setSelectedSegmentIndex(1);
    QImage picture = ui::testing::snapshot(&control);
    // Counts the pixels in columns x0 up to x1 over every row that match the given colour test.
    auto count = [&](int x0, int x1, auto match) {
        int n = 0;
        for (int y = 0; y < picture.height(); ++y)
            for (int x = x0; x < x1; ++x)
                n += match(picture.pixelColor(x, y));
        return n;
    };
    auto red = [](QColor c) { return c.red() > 200 && c.green() < 80 && c.blue() < 80; };
    auto green = [](QColor c) { return c.green() > 200 && c.red() < 80 && c.blue() < 80; };
    EXPECT_GT(count(0, 160, red), 20);
    EXPECT_EQ(count(160, 320, red), 0);
    EXPECT_GT(count(160, 320, green), 20);
    EXPECT_EQ(count(0, 160, green), 0);
}

TEST(SegmentedControl, GlossyPlainBodyFollowsAnExplicitTint)
{
    // White titles on a dark tint (a dark page) must not sit on the default white body.
    auto unselectedBody = [](std::optional<ui::Color> tint) {
        ui::SegmentedControl control({ QStringLiteral("S"), QStringLiteral("M"), QStringLiteral("L") }, QRectF(0, 0, 165, 30));
        if (tint)
            control.setTintColor(*tint);
        control.setSelectedSegmentIndex(1);
        QImage picture = ui::testing::snapshot(&control);
        const double scale = picture.width() / 165.0;
        return picture.pixelColor(int(8 * scale), int(15 * scale));
    };
    // Skipped when the system version in the environment is 7 or above.
    if (qEnvironmentVariable("VELMORA_SYSTEM_VERSION").toDouble() >= 7)
        GTEST_SKIP() << "the flat look draws outlines on the page";
    // With no tint the body stays light. A dark tint makes it dark, and a light tint keeps it
    // light.
    EXPECT_GT(unselectedBody(std::nullopt).lightnessF(), 0.8);
    EXPECT_LT(unselectedBody(ui::Color(0x2C / 255.0, 0x2C / 255.0, 0x2E / 255.0)).lightnessF(), 0.35);
    EXPECT_GT(unselectedBody(ui::Color(0xEF / 255.0, 0xEF / 255.0, 0xEF / 255.0)).lightnessF(), 0.8);
}

// Titles too wide for their segment at a large text size are drawn smaller so they stay inside it; the
// others keep the font they were given.
TEST(SegmentedControl, TitlesShrinkToFitTheirSegments)
{
    // Five titles share 165 points, and at 18.2 points each must fit its segment's width less 6.
    ui::SegmentedControl control({ QStringLiteral("S"), QStringLiteral("M"), QStringLiteral("L"), QStringLiteral("XL"),
                                     QStringLiteral("XXL") },
        QRectF(0, 0, 165, 30));
    ui::TextAttributes attributes;
    attributes.font = ui::Font::systemFont(18.2);
    control.setTitleTextAttributes(attributes, ui::ControlState::Normal);
    for (int index = 0; index < control.numberOfSegments(); ++index) {
        const ui::Font font = control.titleFontForSegment(index);
        const double width = ui::TextLayout(ui::AttributedString(control.titleForSegmentAtIndex(index)), 0, font).size().width();
        EXPECT_LE(width, control.segmentRect(index).width() - 6) << index;
        // Only S, M and L are required to keep the given size; XXL must be reduced.
        if (index < 3) {
            EXPECT_EQ(font.pointSize(), 18.2) << index;
        }
    }
    EXPECT_LT(control.titleFontForSegment(4).pointSize(), 18.2);
}

TEST(Stepper, StepsWithinItsRangeAndReportsEachStep)
{
    ui::Stepper stepper(QRectF(0, 0, 94, 29));
    stepper.setMinimumValue(1);
    stepper.setMaximumValue(8);
    stepper.setValue(4);
    std::vector<double> reported;
    stepper.addAction(ui::ControlEvent::ValueChanged, [&] { reported.push_back(stepper.value()); });

    // x=80 lies in the increment half and x=10 in the decrement half, so the value goes 4 → 5 → 4
    // → 3.
    ui::testing::tap(&stepper, QPointF(80, 14));
    ui::testing::tap(&stepper, QPointF(10, 14));
    ui::testing::tap(&stepper, QPointF(10, 14));
    EXPECT_EQ(reported, (std::vector<double> { 5, 4, 3 }));
    // From 3, five taps reach the maximum of 8; the other five change nothing and report nothing.
    for (int i = 0; i < 10; ++i)
        ui::testing::tap(&stepper, QPointF(80, 14));
    EXPECT_EQ(stepper.value(), 8);
    EXPECT_FALSE(stepper.canIncrement());
    EXPECT_EQ(reported.size(), 3u + 5u); // nothing reported once at the top
    // Set by code below the minimum, the value clamps to 1 without a report.
    stepper.setValue(-3);
    EXPECT_EQ(stepper.value(), 1);
    EXPECT_FALSE(stepper.canDecrement());
    ui::testing::tap(&stepper, QPointF(10, 14));
    EXPECT_EQ(stepper.value(), 1);
    EXPECT_EQ(reported.size(), 8u);

    stepper.setStepValue(0); // ignored
    // With a step of 2.5, one increment from 1 gives 3.5.
    stepper.setStepValue(2.5);
    ui::testing::tap(&stepper, QPointF(80, 14));
    EXPECT_EQ(stepper.value(), 3.5);
}

TEST(Slider, DraggingSetsTheValueContinuouslyOrOnRelease)
{
    ui::Slider slider(QRectF(0, 0, 200, 30));
    slider.setMinimumValue(160);
    slider.setMaximumValue(1000);
    // 50 is below the minimum, so it clamps to 160.
    slider.setValue(50);
    EXPECT_EQ(slider.value(), 160);
    slider.setValue(300);
    std::vector<double> reported;
    slider.addAction(ui::ControlEvent::ValueChanged, [&] { reported.push_back(slider.value()); });

    // From the thumb to the right end: every movement is reported, the end is the maximum.
    QPointF thumb = slider.thumbRect().center();
    press(&slider, thumb);
    EXPECT_TRUE(reported.empty()); // pressed on the thumb's centre: the value stays
    move(&slider, thumb + QPointF(40, 0));
    // x=500 lies past the 200-point width, so the value clamps to the maximum, 1000. The release
    // then adds no report, which makes the count 2.
    move(&slider, QPointF(500, 15));
    release(&slider, QPointF(500, 15));
    ASSERT_EQ(reported.size(), 2u);
    EXPECT_GT(reported[0], 300);
    EXPECT_EQ(reported[1], 1000);
    EXPECT_EQ(slider.value(), 1000);

    // A click on the left end takes the minimum.
    ui::testing::tap(&slider, QPointF(0, 15));
    EXPECT_EQ(slider.value(), 160);
    EXPECT_EQ(reported.back(), 160);

    // Not continuous: one report on release, none when the value came back to where it was.
    slider.setContinuous(false);
    reported.clear();
    press(&slider, QPointF(100, 15));
    move(&slider, QPointF(150, 15));
    EXPECT_TRUE(reported.empty());
    release(&slider, QPointF(150, 15));
    ASSERT_EQ(reported.size(), 1u);
    EXPECT_NEAR(reported[0], slider.valueAt(QPointF(150, 15)), 1e-9);
    QPointF resting = slider.thumbRect().center();
    // Releasing over the resting thumb centre gives back the value the drag started from, so no
    // report is made.
    press(&slider, QPointF(20, 15));
    release(&slider, resting);
    EXPECT_EQ(reported.size(), 1u);
}

}
