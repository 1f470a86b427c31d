/*
 * Tests the view animation engine against a manual clock: the model frame and alpha take their
 * targets at once while presentation values move over time, easing curves, one animation taking
 * over from another, named animations with delays, hit-testing on moving views, and a view
 * destroyed while it animates. The fixture freezes the clock in SetUp. advance moves the clock and
 * then drains the main queue, so the animation timer sees the new time. Completion blocks are
 * checked only after a drain or finishAnimations, because they are delivered later.
 */
#include "support/TestUtil.h"
#include "sys/Clock.h"
#include "ui/Button.h"
#include "ui/ScrollView.h"
#include "ui/Testing.h"
#include "ui/View.h"

#include <gtest/gtest.h>

namespace {

class Animations : public testing::Test {
protected:
    // Freezing the clock at the current time means only advance moves animations forward, so the
    // values each test checks do not depend on how long the test takes to run.
    void SetUp() override { sys::Clock::setManualForTesting(QDateTime::currentDateTimeUtc()); }
    // The order matters. Pending animations are finished while the manual clock is still in place.
    // Then the real clock comes back. Last, the complete-at-once switch that one test turns on is
    // reset, so it cannot leak into the next test.
    void TearDown() override
    {
        ui::testing::finishAnimations();
        sys::Clock::restoreForTesting();
        ui::View::setAnimationsCompleteAtOnceForTesting(false);
    }
    // Moves the clock and lets the animation timer see it.
    void advance(double seconds)
    {
        sys::Clock::advanceForTesting(seconds);
        // Draining the main queue for a short while gives the animation timer a turn to sample the
        // new clock time. Without it, presentation values would stay where they were.
        test::drainMainQueue(0.06);
    }
};

TEST_F(Animations, FrameAndAlphaMoveFromOldToNewAndThenComplete)
{
    ui::View root(QRectF(0, 0, 320, 568));
    auto* sheet = root.addSubview(std::make_unique<ui::View>(QRectF(0, -568, 320, 568)));
    auto* inner = sheet->addSubview(std::make_unique<ui::View>(QRectF(0, 0, 320, 100)));
    inner->setAutoresizingMask(ui::FlexibleWidth);
    std::vector<bool> done;
    ui::View::animate(1.0, 0.0, ui::AnimationOptionCurveLinear, [&] {
        sheet->setFrame(QRectF(0, 0, 160, 568));
        sheet->setAlpha(0.5);
    }, [&](bool finished) { done.push_back(finished); });

    // The model holds the target at once; the screen follows.
    EXPECT_EQ(sheet->frame(), QRectF(0, 0, 160, 568));
    // geometry follows the presentation frame, not the model frame.
    EXPECT_EQ(sheet->presentationFrame(), QRectF(0, -568, 320, 568));
    EXPECT_EQ(sheet->geometry(), QRect(0, -568, 320, 568));
    EXPECT_EQ(ui::View::runningAnimationCount(), 3); // the autoresized subview animates along

    // The curve is linear and the animation is halfway through one second. So y goes from -568
    // toward 0, giving -284. Width goes from 320 toward 160, giving 240. Alpha goes from 1 toward
    // 0.5, giving 0.75. The autoresized inner view follows the sheet's width.
    advance(0.5);
    EXPECT_NEAR(sheet->presentationFrame().y(), -284, 1);
    EXPECT_NEAR(sheet->presentationFrame().width(), 240, 1);
    EXPECT_NEAR(sheet->presentationAlpha(), 0.75, 0.01);
    EXPECT_NEAR(inner->presentationFrame().width(), 240, 1);
    EXPECT_TRUE(done.empty());

    // 0.5 + 0.6 = 1.1 seconds, past the one-second duration, so every animation has ended and
    // geometry has reached the model values.
    advance(0.6);
    EXPECT_EQ(ui::View::runningAnimationCount(), 0);
    EXPECT_EQ(sheet->geometry(), QRect(0, 0, 160, 568));
    EXPECT_EQ(inner->geometry(), QRect(0, 0, 160, 100));
    EXPECT_DOUBLE_EQ(sheet->presentationAlpha(), 0.5);
    // Completions are posted to the main queue instead of being called from the timer, so done
    // stays empty until the queue is drained.
    test::drainMainQueue();
    EXPECT_EQ(done, std::vector<bool>({ true }));
}

TEST_F(Animations, CurvesShapeTheProgress)
{
    struct Case {
        ui::AnimationOptions curve;
        double low, high; // the presentation at half time, from 0 to 100
    };
    const Case cases[] = {
        { ui::AnimationOptionCurveLinear, 49, 51 },
        { ui::AnimationOptionCurveEaseIn, 25, 40 },
        { ui::AnimationOptionCurveEaseOut, 60, 75 },
        { ui::AnimationOptionCurveEaseInOut, 49, 51 },
    };
    // Each case uses a fresh view and finishes its animation before the next case, so no case
    // starts from another case's leftover state.
    for (const Case& c : cases) {
        ui::View view(QRectF(0, 0, 10, 10));
        ui::View::animate(1.0, 0.0, c.curve, [&] { view.setFrame(QRectF(100, 0, 10, 10)); });
        advance(0.5);
        EXPECT_GT(view.presentationFrame().x(), c.low) << c.curve;
        EXPECT_LT(view.presentationFrame().x(), c.high) << c.curve;
        ui::testing::finishAnimations();
    }
}

TEST_F(Animations, ATakeoverStartsWhereTheViewStandsOnlyFromTheCurrentState)
{
    for (bool fromCurrent : { true, false }) {
        ui::View view(QRectF(0, 0, 10, 10));
        std::vector<bool> first, second;
        ui::View::animate(1.0, 0.0, ui::AnimationOptionCurveLinear, [&] { view.setFrame(QRectF(0, 100, 10, 10)); },
            [&](bool finished) { first.push_back(finished); });
        // Halfway through the first animation, the view shows y = 50 while its model already says
        // 100.
        advance(0.5);
        ui::AnimationOptions options = ui::AnimationOptionCurveLinear;
        if (fromCurrent)
            options |= ui::AnimationOptionBeginFromCurrentState;
        ui::View::animate(1.0, 0.0, options, [&] { view.setFrame(QRectF(0, 0, 10, 10)); },
            [&](bool finished) { second.push_back(finished); });
        // With BeginFromCurrentState, the second animation starts from the shown 50. Without it,
        // the second animation starts from the model value 100.
        EXPECT_NEAR(view.presentationFrame().y(), fromCurrent ? 50 : 100, 1) << fromCurrent;
        test::drainMainQueue();
        // The replaced animation reports false once the queue drains.
        EXPECT_EQ(first, std::vector<bool>({ false })) << fromCurrent;
        ui::testing::finishAnimations();
        EXPECT_EQ(second, std::vector<bool>({ true }));
        EXPECT_EQ(view.geometry(), QRect(0, 0, 10, 10));
    }

    // A plain set takes over too.
    ui::View view(QRectF(0, 0, 10, 10));
    std::vector<bool> done;
    ui::View::animate(1.0, [&] { view.setAlpha(0.0); }, [&](bool finished) { done.push_back(finished); });
    // Setting alpha outside an animation block cancels the running alpha animation. The shown
    // value jumps to 1 and the completion reports false.
    view.setAlpha(1.0);
    EXPECT_DOUBLE_EQ(view.presentationAlpha(), 1.0);
    test::drainMainQueue();
    EXPECT_EQ(done, std::vector<bool>({ false }));
}

TEST_F(Animations, NamedAnimationsDelaysNoChangesAndTheTestSwitch)
{
    ui::View view(QRectF(0, 0, 10, 10));
    QStringList stopped;
    ui::View::beginAnimations(QStringLiteral("plusMenuUp"));
    ui::View::setAnimationDuration(0.3);
    ui::View::setAnimationDelay(0.2);
    ui::View::setAnimationCurve(ui::AnimationCurve::Linear);
    ui::View::setAnimationDidStopCallback([&](const QString& name, bool finished) {
        stopped << name + (finished ? "+" : "-");
    });
    view.setFrame(QRectF(0, 30, 10, 10));
    ui::View::commitAnimations();
    // The timeline is 0.2 seconds of delay, then 0.3 seconds of motion. At 0.1 nothing has moved.
    // At 0.35 the motion is 0.15 into 0.3, half of 0 to 30, so 15. At 0.65 it has ended.
    advance(0.1);
    EXPECT_EQ(view.presentationFrame().y(), 0); // still waiting for its delay
    advance(0.25);
    EXPECT_NEAR(view.presentationFrame().y(), 15, 1);
    advance(0.3);
    test::drainMainQueue();
    // The did-stop callback receives the name given to beginAnimations, and the + marks finished.
    EXPECT_EQ(stopped, QStringList({ "plusMenuUp+" }));

    // A block that changes nothing still completes, on a later turn of the main queue.
    bool completed = false;
    ui::View::animate(0.3, [] { }, [&](bool finished) { completed = finished; });
    EXPECT_FALSE(completed);
    test::drainMainQueue();
    EXPECT_TRUE(completed);

    // Finishing runs completions (and what they start) before it returns.
    int chained = 0;
    // Both durations are long enough that only finishAnimations can end them. It runs the first
    // completion, which starts the second animation, and then finishes that one too before
    // returning.
    ui::View::animate(5, [&] { view.setAlpha(0.2); }, [&](bool) {
        ++chained;
        ui::View::animate(5, [&] { view.setAlpha(0.9); }, [&](bool) { ++chained; });
    });
    ui::testing::finishAnimations();
    EXPECT_EQ(chained, 2);
    EXPECT_DOUBLE_EQ(view.presentationAlpha(), 0.9);

    // With the test switch on, animate applies values at once and leaves nothing running. The
    // completion is still delivered through the main queue.
    ui::View::setAnimationsCompleteAtOnceForTesting(true);
    completed = false;
    ui::View::animate(10, [&] { view.setFrame(QRectF(5, 5, 10, 10)); }, [&](bool finished) { completed = finished; });
    EXPECT_EQ(ui::View::runningAnimationCount(), 0);
    EXPECT_EQ(view.geometry(), QRect(5, 5, 10, 10));
    test::drainMainQueue();
    EXPECT_TRUE(completed);
}

TEST_F(Animations, ViewsOnTheMoveTakeNoTouchesUnlessTheAnimationAllowsThem)
{
    enum class Start { Block, BlockAllowing, Named };
    struct Case {
        const char* name;
        Start start;
        bool sheetTakesTouches; // while it slides
    };
    const Case cases[] = {
        { "block", Start::Block, false },
        { "allowing", Start::BlockAllowing, true },
        { "named", Start::Named, false },
    };
    // Each case slides a sheet down over a bar button, starting the slide as a plain block, a
    // block allowing interaction, or a named animation. It then checks who receives a click, a
    // wheel turn and a drag at the halfway point, and after the slide ends.
    for (const Case& c : cases) {
        // A button in a bar that stays put, and a sheet with a scrolling list sliding down over it.
        ui::View root(QRectF(0, 0, 320, 568));
        root.show();
        int barTaps = 0;
        int rowTaps = 0;
        auto* barButton = root.addSubview(std::make_unique<ui::Button>(ui::ButtonType::Custom, QRectF(0, 0, 320, 44)));
        barButton->addAction(ui::ControlEvent::TouchUpInside, [&] { ++barTaps; });
        auto* sheet = root.addSubview(std::make_unique<ui::View>(QRectF(0, -568, 320, 568)));
        auto* list = sheet->addSubview(std::make_unique<ui::ScrollView>(QRectF(0, 0, 320, 568)));
        list->setContentSize(QSizeF(320, 2000));
        auto* row = list->addSubview(std::make_unique<ui::Button>(ui::ButtonType::Custom, QRectF(0, 250, 320, 100)));
        row->addAction(ui::ControlEvent::TouchUpInside, [&] { ++rowTaps; });

        const QRectF open(0, 0, 320, 568);
        if (c.start == Start::Named) {
            ui::View::beginAnimations(QStringLiteral("sheet"));
            ui::View::setAnimationDuration(1.0);
            ui::View::setAnimationCurve(ui::AnimationCurve::Linear);
            sheet->setFrame(open);
            ui::View::commitAnimations();
        } else {
            ui::AnimationOptions options = ui::AnimationOptionCurveLinear;
            if (c.start == Start::BlockAllowing)
                options |= ui::AnimationOptionAllowUserInteraction;
            ui::View::animate(1.0, 0.0, options, [&] { sheet->setFrame(open); });
        }
        // The slide is linear from y -568 to 0 over one second. At 0.5 seconds the top is at -284
        // and the bottom at -284 + 568 = 284.
        advance(0.5);
        ASSERT_NEAR(sheet->presentationFrame().bottom(), 284, 1) << c.name;

        // Halfway down the sheet's row passes over the bar: a click there, a wheel turn and a drag on the sheet.
        EXPECT_TRUE(ui::testing::tap(&root, QPointF(160, 22))) << c.name;
        // The row sits at 250 in the list, so while the sheet is halfway it lies from -34 to 66 in
        // root. That covers the tap at y 22, which also lands on the bar button. The row takes the
        // tap only when the animation allows interaction. Otherwise hit-testing skips the moving
        // sheet and the bar gets the tap.
        EXPECT_EQ(rowTaps, c.sheetTakesTouches ? 1 : 0) << c.name;
        EXPECT_EQ(barTaps, c.sheetTakesTouches ? 0 : 1) << c.name; // what lies behind takes the click
        ui::testing::wheel(&root, QPointF(160, 200), QPointF(0, -50));
        // The wheel turn of 50 and then the upward drag of 100 scroll the list only when the sheet
        // takes touches, giving offsets of 50 and then 150.
        EXPECT_EQ(list->contentOffset().y(), c.sheetTakesTouches ? 50 : 0) << c.name;
        ui::testing::drag(&root, QPointF(160, 250), QPointF(160, 150));
        EXPECT_EQ(list->contentOffset().y(), c.sheetTakesTouches ? 150 : 0) << c.name;

        // Once in place the sheet takes touches again.
        advance(0.6);
        // ASSERT ends the test here on failure, since the taps below assume the sheet has stopped.
        ASSERT_EQ(ui::View::runningAnimationCount(), 0) << c.name;
        rowTaps = barTaps = 0;
        // Mapping the row's centre through the views accounts for any scroll offset left over from
        // the drag above.
        const QPointF onRow(row->mapTo(&root, row->rect().center()));
        EXPECT_TRUE(ui::testing::tap(&root, onRow)) << c.name;
        EXPECT_EQ(rowTaps, 1) << c.name;
        // A view that takes no touches of its own still takes none after an animation.
        sheet->setUserInteractionEnabled(false);
        // Whether or not this animation allows interaction, finishing it must not turn interaction
        // back on for a view that had it off. The row then gets no further tap.
        ui::View::animate(1.0, 0.0, c.start == Start::BlockAllowing ? ui::AnimationOptionAllowUserInteraction : ui::AnimationOptionNone,
            [&] { sheet->setAlpha(0.5); });
        ui::testing::finishAnimations();
        ui::testing::tap(&root, onRow);
        EXPECT_EQ(rowTaps, 1) << c.name;
        EXPECT_EQ(barTaps, 0) << c.name;
    }
}

TEST_F(Animations, AViewDestroyedMidwayEndsItsAnimation)
{
    auto view = std::make_unique<ui::View>(QRectF(0, 0, 10, 10));
    std::vector<bool> done;
    ui::View::animate(1.0, [&] { view->setFrame(QRectF(50, 0, 10, 10)); }, [&](bool finished) { done.push_back(finished); });
    // Destroying the view ends its animation at once. Its completion is still delivered, exactly
    // once, after the queue drains.
    view.reset();
    EXPECT_EQ(ui::View::runningAnimationCount(), 0);
    test::drainMainQueue();
    EXPECT_EQ(done.size(), 1u);
}

}
