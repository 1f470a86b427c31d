/*
 * Exercises the tap, long-press and swipe recognizers and the ui::testing input helpers on real
 * views. Each test builds a root view, attaches recognizers whose actions feed a GestureRecorder,
 * drives them through tap, drag, longPress or raw mouse events, and checks the recorded states and
 * locations. Hit testing decides which view a touch lands on, while recognizers on an ancestor
 * still see it. The long-press clock test switches sys::Clock to manual time and must restore it
 * before real-time input follows.
 */
#include "support/TestUtil.h"
#include "sys/Clock.h"
#include "ui/LongPressGestureRecognizer.h"
#include "ui/SwipeGestureRecognizer.h"
#include "ui/TapGestureRecognizer.h"
#include "ui/Testing.h"
#include "ui/View.h"

#include <QApplication>
#include <QMouseEvent>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <gtest/gtest.h>

namespace {

// Collects the state of every firing in order, and keeps only the location of the latest one. The
// action captures this, so the recorder has to stay alive for as long as the recognizer can fire.
struct GestureRecorder {
    std::vector<ui::GestureState> states;
    QPointF location;
    ui::GestureRecognizer::Action action()
    {
        // A tap appends a single Ended. A long press appends Began and then Ended.
        return [this](ui::GestureRecognizer* recognizer) {
            states.push_back(recognizer->state());
            location = recognizer->locationInView();
        };
    }
};

TEST(Gestures, TapOnTheViewOrAPlainSubviewButNotADrag)
{
    ui::View root(QRectF(0, 0, 200, 200));
    auto* child = root.addSubview(std::make_unique<ui::View>(QRectF(50, 50, 40, 40)));
    GestureRecorder taps;
    root.addGestureRecognizer(std::make_unique<ui::TapGestureRecognizer>(taps.action()));
    ASSERT_EQ(root.gestureRecognizers().size(), 1);

    EXPECT_TRUE(ui::testing::tap(&root, QPointF(10, 20)));
    ASSERT_EQ(taps.states, std::vector<ui::GestureState>({ ui::GestureState::Ended }));
    EXPECT_EQ(taps.location, QPointF(10, 20));

    // The touch lands on the child, yet the recognizer on the root still fires, because the child
    // is a plain view.
    EXPECT_EQ(ui::testing::hitTest(&root, QPointF(60, 60)), child);
    ui::testing::tap(&root, QPointF(60, 60));
    EXPECT_EQ(taps.states.size(), 2u);
    EXPECT_EQ(taps.location, QPointF(60, 60));

    // A 30-point vertical drag is not a tap, so the count stays at 2.
    ui::testing::drag(&root, QPointF(10, 10), QPointF(10, 40));
    EXPECT_EQ(taps.states.size(), 2u);

    // A subview that takes no touches lets them through to what lies behind; so does a hidden or
    // transparent one. A view that takes no touches itself gets none.
    child->setUserInteractionEnabled(false);
    EXPECT_EQ(ui::testing::hitTest(&root, QPointF(60, 60)), &root);
    child->setUserInteractionEnabled(true);
    child->setAlpha(0.0);
    EXPECT_EQ(ui::testing::hitTest(&root, QPointF(60, 60)), &root);
    child->setAlpha(1.0);
    child->setHidden(true);
    EXPECT_EQ(ui::testing::hitTest(&root, QPointF(60, 60)), &root);
    // Once the root itself refuses touches, tap reports false and nothing new is recorded.
    root.setUserInteractionEnabled(false);
    EXPECT_FALSE(ui::testing::tap(&root));
    EXPECT_EQ(taps.states.size(), 2u);
}

TEST(Gestures, ATapWhoseActionDeletesTheTouchedViewEndsThere)
{
    // A table reloading its section from a header tap deletes the header and the label under the finger
    // while the release is still being delivered.
    ui::View root(QRectF(0, 0, 200, 200));
    // QPointer turns null when the action deletes the header, which lets the test observe the
    // deletion.
    QPointer<ui::View> header = root.addSubview(std::make_unique<ui::View>(QRectF(0, 0, 200, 40)));
    header->addSubview(std::make_unique<ui::View>(QRectF(10, 0, 100, 40)));
    int taps = 0;
    header->addGestureRecognizer(std::make_unique<ui::TapGestureRecognizer>([&](ui::GestureRecognizer*) {
        ++taps;
        delete header.data();
    }));
    // Each filter is a child of the label, so it is deleted together with it. The release is still
    // being delivered through them when the header goes.
    for (int i = 0; i < 20; ++i) {
        auto* filter = new QObject(header->subviews().front());
        header->subviews().front()->installEventFilter(filter);
    }

    ui::testing::tap(&root, QPointF(20, 20));
    EXPECT_EQ(taps, 1);
    EXPECT_TRUE(header.isNull());
    // A fresh recognizer on the root still fires afterwards, which shows that the aborted tap left
    // no touch stuck.
    GestureRecorder later;
    root.addGestureRecognizer(std::make_unique<ui::TapGestureRecognizer>(later.action()));
    ui::testing::tap(&root, QPointF(20, 20));
    EXPECT_EQ(later.states.size(), 1u);
}

TEST(Gestures, ControlsKeepTheirTapsUnlessTheRecognizerLetsTouchesThrough)
{
    ui::View root(QRectF(0, 0, 200, 200));
    auto* button = new QPushButton(&root);
    button->setGeometry(20, 20, 80, 30);
    int clicks = 0;
    QObject::connect(button, &QPushButton::clicked, [&] { ++clicks; });
    GestureRecorder taps;
    // By default the recognizer cancels touches in the view, so the button wins and the recognizer
    // records nothing.
    auto* tap = root.addGestureRecognizer(std::make_unique<ui::TapGestureRecognizer>(taps.action()));

    // Cancelling touches (the default): the button keeps its tap.
    ui::testing::tap(&root, QPointF(40, 30));
    EXPECT_EQ(clicks, 1);
    EXPECT_TRUE(taps.states.empty());

    // Not cancelling touches: both see the tap.
    tap->setCancelsTouchesInView(false);
    ui::testing::tap(&root, QPointF(40, 30));
    EXPECT_EQ(clicks, 2);
    EXPECT_EQ(taps.states.size(), 1u);

    // A disabled recogniser sees nothing.
    tap->setEnabled(false);
    // The point lies outside the button, so the disabled flag alone explains why nothing is
    // recorded.
    ui::testing::tap(&root, QPointF(150, 150));
    EXPECT_EQ(taps.states.size(), 1u);
}

TEST(Gestures, LongPressBeginsAfterItsMinimumAndCancelsTheTouch)
{
    ui::View root(QRectF(0, 0, 200, 200));
    auto* button = new QPushButton(&root);
    button->setGeometry(20, 20, 80, 30);
    int clicks = 0;
    QObject::connect(button, &QPushButton::clicked, [&] { ++clicks; });
    GestureRecorder presses, taps;
    auto press = std::make_unique<ui::LongPressGestureRecognizer>(presses.action());
    // With a 0.6 s minimum, the 0.3 s hold below ends as a plain tap, and the 1.0 s hold begins
    // and then ends the long press.
    press->setMinimumPressDuration(0.6);
    root.addGestureRecognizer(std::move(press));
    root.addGestureRecognizer(std::make_unique<ui::TapGestureRecognizer>(taps.action()));

    ui::testing::longPress(&root, QPointF(150, 150), 0.3);
    EXPECT_TRUE(presses.states.empty());
    EXPECT_EQ(taps.states.size(), 1u); // short enough to be a tap

    ui::testing::longPress(&root, QPointF(150, 150), 1.0);
    EXPECT_EQ(presses.states, std::vector<ui::GestureState>({ ui::GestureState::Began, ui::GestureState::Ended }));
    EXPECT_EQ(taps.states.size(), 1u); // the long press took the touch

    // Held on the button: the long press wins and the button's click is cancelled.
    presses.states.clear();
    ui::testing::longPress(&root, QPointF(40, 30), 1.0);
    EXPECT_EQ(presses.states.size(), 2u);
    EXPECT_EQ(clicks, 0);
    // A plain tap afterwards clicks the button again, so the cancellation only affected that one
    // press.
    ui::testing::tap(&root, QPointF(40, 30));
    EXPECT_EQ(clicks, 1);
}

TEST(Gestures, LongPressFollowsTheClockAndFailsWhenTheTouchMoves)
{
    // With manual time, the press below only advances when advanceForTesting is called. With the
    // default minimum it is still pending at 0.3 s and begins by 0.6 s.
    sys::Clock::setManualForTesting(QDateTime::currentDateTimeUtc());
    ui::View root(QRectF(0, 0, 200, 200));
    GestureRecorder presses;
    root.addGestureRecognizer(std::make_unique<ui::LongPressGestureRecognizer>(presses.action()));
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(50, 50), QPointF(50, 50), root.mapToGlobal(QPointF(50, 50)),
        Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&root, &press);
    sys::Clock::advanceForTesting(0.3);
    // Runs any queued timer work first, so that the empty check is not passing merely because
    // nothing has run yet.
    test::drainMainQueue();
    EXPECT_TRUE(presses.states.empty());
    sys::Clock::advanceForTesting(0.3);
    EXPECT_TRUE(test::waitUntil([&] { return !presses.states.empty(); }, 5));
    EXPECT_EQ(presses.states.front(), ui::GestureState::Began);
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(50, 50), QPointF(50, 50), root.mapToGlobal(QPointF(50, 50)),
        Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(&root, &release);
    EXPECT_EQ(presses.states.back(), ui::GestureState::Ended);
    // The clock must be restored before the drag below, which runs on real time.
    sys::Clock::restoreForTesting();

    // Moving away before the time is up ends it.
    presses.states.clear();
    ui::testing::drag(&root, QPointF(50, 50), QPointF(50, 80), 3);
    EXPECT_TRUE(presses.states.empty());
}

TEST(Gestures, SwipeInTheAllowedDirectionsOnly)
{
    ui::View root(QRectF(0, 0, 200, 300));
    GestureRecorder swipes;
    auto swipe = std::make_unique<ui::SwipeGestureRecognizer>(swipes.action());
    swipe->setDirection(ui::SwipeDirectionUp);
    root.addGestureRecognizer(std::move(swipe));
    struct Case {
        QPointF from, to;
        bool recognised;
    };
    // Lengths trace as follows: the first case goes 80 up; the second goes 20 up and 10 across;
    // the fourth goes 160 across but only 50 up; the fifth goes 70 up and 20 across.
    const Case cases[] = {
        { { 100, 200 }, { 100, 120 }, true }, // up
        { { 100, 200 }, { 110, 180 }, false }, // too short
        { { 100, 100 }, { 100, 200 }, false }, // down
        { { 20, 200 }, { 180, 150 }, false }, // mostly sideways
        { { 100, 250 }, { 120, 180 }, true }, // up, a little aslant
    };
    for (const Case& c : cases) {
        swipes.states.clear();
        ui::testing::drag(&root, c.from, c.to);
        // The start point is printed so a failure shows which case broke.
        EXPECT_EQ(swipes.states.size(), c.recognised ? 1u : 0u) << c.from.x() << "," << c.from.y();
    }
}

}

namespace {

TEST(Testing, TypesIntoTheGivenOrFocusedWidget)
{
    ui::View root(QRectF(0, 0, 200, 100));
    auto* field = new QLineEdit(&root);
    int returns = 0;
    QObject::connect(field, &QLineEdit::returnPressed, [&] { ++returns; });
    // The trailing newline fires returnPressed once and is not kept in the text.
    EXPECT_TRUE(ui::testing::typeText(QStringLiteral("héllo 😀\n"), field));
    EXPECT_EQ(field->text(), QStringLiteral("héllo 😀"));
    EXPECT_EQ(returns, 1);
    // Backspace removes the whole emoji, even though it takes two UTF-16 units.
    ui::testing::pressKey(Qt::Key_Backspace, field);
    EXPECT_EQ(field->text(), QStringLiteral("héllo "));
}

}
