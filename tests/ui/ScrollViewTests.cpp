#include "support/TestUtil.h"
#include "ui/ImageContext.h"
#include "ui/ImageView.h"
#include "ui/Label.h"
#include "ui/ScrollView.h"
#include "ui/Testing.h"

#include <QApplication>
#include <QMouseEvent>

#include <gtest/gtest.h>

namespace {

class Recorder final : public ui::ScrollViewDelegate {
public:
    std::vector<QString> calls;
    std::vector<double> offsets;
    void scrollViewDidScroll(ui::ScrollView* view) override
    {
        calls.push_back(QStringLiteral("scroll"));
        offsets.push_back(view->contentOffset().y());
    }
    void scrollViewWillBeginDragging(ui::ScrollView*) override { calls.push_back(QStringLiteral("begin")); }
    void scrollViewDidEndDragging(ui::ScrollView*, bool decelerate) override
    {
        calls.push_back(decelerate ? QStringLiteral("end+spring") : QStringLiteral("end"));
    }
    void scrollViewDidEndScrollingAnimation(ui::ScrollView*) override { calls.push_back(QStringLiteral("animated")); }
};

TEST(ScrollView, SubviewsMoveWithTheOffsetAndTheLimitsFollowTheInsets)
{
    ui::ScrollView scroll(QRectF(0, 0, 200, 300));
    scroll.setContentSize(QSizeF(200, 1000));
    scroll.setContentInset({ 20, 0, 44, 0 });
    auto* child = scroll.addSubview(std::make_unique<ui::View>(QRectF(10, 500, 50, 40)));
    EXPECT_EQ(scroll.minimumContentOffset(), QPointF(0, -20));
    EXPECT_EQ(scroll.maximumContentOffset(), QPointF(0, 1000 + 44 - 300));

    scroll.setContentOffset(QPointF(0, 450));
    EXPECT_EQ(scroll.bounds(), QRectF(0, 450, 200, 300));
    EXPECT_EQ(child->frame(), QRectF(10, 500, 50, 40)); // frames stay in content coordinates
    EXPECT_EQ(child->geometry(), QRect(10, 50, 50, 40)); // on screen they move
    // A view added while scrolled lands at its content position too.
    auto* later = scroll.addSubview(std::make_unique<ui::View>(QRectF(0, 460, 10, 10)));
    EXPECT_EQ(later->geometry().top(), 10);
    // Offsets set from code are not clamped; the limits bind only the user.
    scroll.setContentOffset(QPointF(0, -300));
    EXPECT_EQ(scroll.contentOffset().y(), -300);
    EXPECT_EQ(scroll.clampedOffset(QPointF(5, -300)), QPointF(0, -20));

    // Content shorter than the view: top and bottom limits meet.
    scroll.setContentSize(QSizeF(200, 100));
    EXPECT_EQ(scroll.maximumContentOffset(), scroll.minimumContentOffset());
}

TEST(ScrollView, DragWheelAndBounceTellTheDelegate)
{
    ui::ScrollView scroll(QRectF(0, 0, 200, 300));
    scroll.setContentSize(QSizeF(200, 900));
    auto* label = scroll.addSubview(std::make_unique<ui::Label>(QRectF(0, 0, 200, 900)));
    label->setText(QStringLiteral("long content"));
    Recorder recorder;
    scroll.setDelegate(&recorder);
    scroll.show();

    // The drag starts on the label and reaches the scroll view; the content follows the pointer.
    ASSERT_TRUE(ui::testing::drag(&scroll, QPointF(100, 250), QPointF(100, 50)));
    EXPECT_EQ(scroll.contentOffset().y(), 200);
    EXPECT_EQ(recorder.calls.front(), QStringLiteral("begin"));
    EXPECT_EQ(recorder.calls.back(), QStringLiteral("end"));
    EXPECT_TRUE(scroll.indicatorsShown());

    // Past the top with bounces: pulled at half speed, then springs back to the top.
    recorder.calls.clear();
    ASSERT_TRUE(ui::testing::drag(&scroll, QPointF(100, 20), QPointF(100, 280)));
    EXPECT_LT(scroll.contentOffset().y(), 0);
    EXPECT_GT(scroll.contentOffset().y(), -60);
    EXPECT_NE(std::find(recorder.calls.begin(), recorder.calls.end(), QStringLiteral("end+spring")), recorder.calls.end());
    EXPECT_TRUE(scroll.isAnimatingScroll());
    ui::testing::finishAnimations();
    EXPECT_EQ(scroll.contentOffset().y(), 0);
    EXPECT_EQ(recorder.calls.back(), QStringLiteral("animated"));

    // Without bounces the content stops at the end.
    scroll.setBounces(false);
    ui::testing::drag(&scroll, QPointF(100, 20), QPointF(100, 280));
    EXPECT_EQ(scroll.contentOffset().y(), 0);

    // The wheel over a subview scrolls, within the limits.
    ui::testing::wheel(&scroll, QPointF(100, 100), QPointF(0, -120));
    EXPECT_EQ(scroll.contentOffset().y(), 120);
    ui::testing::wheel(&scroll, QPointF(100, 100), QPointF(0, -5000));
    EXPECT_EQ(scroll.contentOffset().y(), 600);

    // An animated change reports every step and its end; a plain set meanwhile ends it where it is.
    recorder.calls.clear();
    recorder.offsets.clear();
    scroll.setContentOffset(QPointF(0, 100), true);
    EXPECT_TRUE(test::waitUntil([&] { return scroll.contentOffset().y() == 100; }, 10));
    test::drainMainQueue();
    EXPECT_GT(recorder.offsets.size(), 1u);
    EXPECT_EQ(recorder.calls.back(), QStringLiteral("animated"));
    scroll.setContentOffset(QPointF(0, 500), true);
    scroll.setContentOffset(QPointF(0, 300));
    ui::testing::finishAnimations();
    test::drainMainQueue();
    EXPECT_EQ(scroll.contentOffset().y(), 300);
    EXPECT_FALSE(scroll.isAnimatingScroll());

    // A row of chips wider than the view scrolls sideways, the wheel included.
    ui::ScrollView chips(QRectF(0, 0, 300, 44));
    chips.setContentSize(QSizeF(900, 44));
    chips.show();
    ui::testing::wheel(&chips, QPointF(100, 20), QPointF(0, -100));
    EXPECT_EQ(chips.contentOffset(), QPointF(100, 0));
    ui::testing::drag(&chips, QPointF(250, 20), QPointF(50, 25));
    EXPECT_EQ(chips.contentOffset(), QPointF(300, 0));
}

// Lays out a row once the content has scrolled far enough, as a table brings its rows into view.
class RowMaker final : public ui::ScrollViewDelegate {
public:
    ui::View* row { nullptr };
    bool ended { false };
    void scrollViewDidScroll(ui::ScrollView* view) override
    {
        if (view->contentOffset().y() < 1000)
            return;
        if (!row)
            row = view->addSubview(std::make_unique<ui::View>(QRectF()));
        row->setFrame(QRectF(0, view->contentOffset().y(), 20, 20));
    }
    void scrollViewDidEndScrollingAnimation(ui::ScrollView*) override { ended = true; }
};

TEST(ScrollView, AnAnimatedScrollEndsAndReportsItWhileRowsAreLaidOutOnTheWay)
{
    ui::ScrollView scroll(QRectF(0, 0, 200, 300));
    scroll.setContentSize(QSizeF(200, 2000));
    RowMaker maker;
    scroll.setDelegate(&maker);
    scroll.show();

    // Rows laid out at the steps are not part of the scroll's own animation, so laying them out again does
    // not cut it short.
    scroll.setContentOffset(QPointF(0, 1500), true);
    EXPECT_FALSE(maker.row);
    EXPECT_TRUE(test::waitUntil([&] { return !scroll.isAnimatingScroll(); }, 10));
    test::drainMainQueue();
    EXPECT_EQ(scroll.contentOffset().y(), 1500);
    EXPECT_TRUE(maker.ended);
    ASSERT_TRUE(maker.row);
    EXPECT_EQ(maker.row->frame().top(), 1500);
}

TEST(ScrollView, AShorterViewOrContentKeepsTheOffsetWithinTheContent)
{
    // A 200 × 300 view onto 1000 points of content with a 44-point inset below, scrolled to its bottom (744).
    struct Case {
        const char* name;
        QRectF frame; // the view's new frame
        double contentHeight; // the new content height
        double offset; // where the view then shows the content
    };
    const Case cases[] = {
        { "taller view", QRectF(0, 0, 200, 500), 1000, 544 },
        { "shorter view", QRectF(0, 0, 200, 200), 1000, 744 }, // already within: left alone
        { "shorter content", QRectF(0, 0, 200, 300), 600, 344 },
        { "content shorter than the view", QRectF(0, 0, 200, 300), 100, -20 },
        { "longer content", QRectF(0, 0, 200, 300), 1400, 744 },
    };
    for (const Case& c : cases) {
        ui::ScrollView scroll(QRectF(0, 0, 200, 300));
        scroll.setContentInset({ 20, 0, 44, 0 });
        scroll.setContentSize(QSizeF(200, 1000));
        scroll.show();
        scroll.setContentOffset(scroll.maximumContentOffset());
        Recorder recorder;
        scroll.setDelegate(&recorder);
        scroll.setFrame(c.frame);
        scroll.setContentSize(QSizeF(200, c.contentHeight));
        EXPECT_EQ(scroll.contentOffset().y(), c.offset) << c.name;
        EXPECT_EQ(scroll.bounds().top(), c.offset) << c.name; // the subviews moved with it
        EXPECT_EQ(recorder.offsets.empty(), c.offset == 744) << c.name; // and the delegate heard of it
    }

    // Resized from outside (a window made taller) too.
    ui::ScrollView outer(QRectF(0, 0, 200, 300));
    outer.setContentSize(QSizeF(200, 1000));
    outer.show();
    outer.setContentOffset(QPointF(0, 700));
    outer.resize(200, 400);
    EXPECT_EQ(outer.contentOffset().y(), 600);

    // Pulled past the bottom under a drag, the content stays under the pointer and springs back on release.
    ui::ScrollView pulled(QRectF(0, 0, 200, 300));
    pulled.setContentSize(QSizeF(200, 1000));
    pulled.show();
    pulled.setContentOffset(QPointF(0, 700));
    QPointF press(100, 250);
    QMouseEvent down(QEvent::MouseButtonPress, press, pulled.mapToGlobal(press), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&pulled, &down);
    QPointF moved(100, 50);
    QMouseEvent move(QEvent::MouseMove, moved, pulled.mapToGlobal(moved), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&pulled, &move);
    const double beyond = pulled.contentOffset().y();
    ASSERT_GT(beyond, 700);
    pulled.setContentSize(QSizeF(200, 900));
    EXPECT_EQ(pulled.contentOffset().y(), beyond);
    QMouseEvent up(QEvent::MouseButtonRelease, moved, pulled.mapToGlobal(moved), Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(&pulled, &up);
    ui::testing::finishAnimations();
    EXPECT_EQ(pulled.contentOffset().y(), 600);
}

TEST(ImageView, PlacesTheImageByContentModeAndShowsTheHighlightedOne)
{
    struct Case {
        ui::ContentMode mode;
        QRectF expected;
    };
    // A 40 × 20 image in a 100 × 100 view.
    const Case cases[] = {
        { ui::ContentMode::ScaleToFill, { 0, 0, 100, 100 } },
        { ui::ContentMode::ScaleAspectFit, { 0, 25, 100, 50 } },
        { ui::ContentMode::ScaleAspectFill, { -50, 0, 200, 100 } },
        { ui::ContentMode::Center, { 30, 40, 40, 20 } },
    };
    for (const Case& c : cases)
        EXPECT_EQ(ui::ImageView::imageRect(QSizeF(40, 20), QSizeF(100, 100), c.mode), c.expected) << int(c.mode);

    auto solid = [](const ui::Color& color) {
        ui::ImageContext context(QSizeF(40, 20));
        context.painter().setFillColor(color);
        context.painter().fillRect(QRectF(0, 0, 40, 20));
        return context.image();
    };
    ui::ImageView view(solid(ui::Color(1, 0, 0)));
    EXPECT_EQ(view.frame(), QRectF(0, 0, 40, 20));
    view.setFrame(QRectF(0, 0, 100, 100));
    view.setHighlightedImage(solid(ui::Color(0, 0, 1)));
    view.setContentMode(ui::ContentMode::ScaleAspectFit);
    QImage plain = ui::testing::snapshot(&view, 1);
    EXPECT_EQ(plain.pixelColor(50, 50), QColor(255, 0, 0));
    EXPECT_EQ(plain.pixelColor(50, 10).alpha(), 0); // outside the fitted image
    view.setHighlighted(true);
    EXPECT_EQ(ui::testing::snapshot(&view, 1).pixelColor(50, 50), QColor(0, 0, 255));
    view.setImage(nullptr);
    view.setHighlightedImage(nullptr);
    EXPECT_EQ(ui::testing::snapshot(&view, 1).pixelColor(50, 50).alpha(), 0);

    // A clipping view with rounded corners cuts its image at the corners, as a generated picture shows.
    view.setImage(solid(ui::Color(1, 0, 0)));
    view.setContentMode(ui::ContentMode::ScaleToFill);
    view.setCornerRadius(20);
    view.setClipsToBounds(true);
    QImage rounded = ui::testing::snapshot(&view, 1);
    EXPECT_EQ(rounded.pixelColor(1, 1).alpha(), 0);
    EXPECT_EQ(rounded.pixelColor(98, 98).alpha(), 0);
    EXPECT_EQ(rounded.pixelColor(50, 1), QColor(255, 0, 0));
    EXPECT_EQ(rounded.pixelColor(50, 50), QColor(255, 0, 0));
}

}
