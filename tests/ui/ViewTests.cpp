/*
 * These tests cover how a subview's frame follows its superview's resizing under each autoresizing
 * mask, and how tags, frames and bounds relate. They also check that several frame changes are
 * batched into one deferred layout pass, and that a view renders its background into a plain
 * image. A label is checked for drawing its text with an offset shadow, vertically centred, and
 * for measuring one line by default but wrapping when numberOfLines is 0.
 */
#include "support/TestUtil.h"
#include "ui/Label.h"
#include "ui/View.h"

#include <QImage>
#include <gtest/gtest.h>

namespace {

// The parent grows by 100 wide and 30 high, and the flexible parts share that growth in proportion
// to their sizes. With left margin and width flexible, 10 and 30 make 40, so the margin gains 100
// × 10 / 40 = 25 and the width gains 75. With height and bottom margin flexible, 20 and 20 make
// 40, so the height gains 30 × 20 / 40 = 15.
TEST(View, AutoresizingShares)
{
    struct Case {
        ui::AutoresizingMask mask;
        QRectF expected;
    };
    // A 30 × 20 view at (10, 10) in a 100 × 50 superview that grows to 200 × 80.
    const Case cases[] = {
        { ui::AutoresizingNone, { 10, 10, 30, 20 } },
        { ui::FlexibleWidth, { 10, 10, 130, 20 } },
        { ui::FlexibleLeftMargin, { 110, 10, 30, 20 } },
        { ui::FlexibleRightMargin, { 10, 10, 30, 20 } },
        { ui::FlexibleLeftMargin | ui::FlexibleRightMargin, { 10 + 100 * 10 / 70.0, 10, 30, 20 } },
        { ui::FlexibleLeftMargin | ui::FlexibleWidth, { 10 + 25, 10, 30 + 75, 20 } },
        { ui::FlexibleHeight | ui::FlexibleBottomMargin, { 10, 10, 30, 20 + 30 * 20 / 40.0 } },
        { ui::FlexibleTopMargin, { 10, 40, 30, 20 } },
    };
    // Each case builds a fresh parent and child, so no frame carries over between masks.
    for (const auto& c : cases) {
        ui::View parent(QRectF(0, 0, 100, 50));
        auto* child = parent.addSubview(std::make_unique<ui::View>(QRectF(10, 10, 30, 20)));
        child->setAutoresizingMask(c.mask);
        parent.setFrame(QRectF(0, 0, 200, 80));
        QRectF frame = child->frame();
        // Streaming the mask names the failing case in the test output.
        EXPECT_NEAR(frame.x(), c.expected.x(), 1e-9) << c.mask;
        EXPECT_NEAR(frame.y(), c.expected.y(), 1e-9) << c.mask;
        EXPECT_NEAR(frame.width(), c.expected.width(), 1e-9) << c.mask;
        EXPECT_NEAR(frame.height(), c.expected.height(), 1e-9) << c.mask;
    }
    // A flexible view in a superview that does not autoresize its subviews stays put.
    ui::View still(QRectF(0, 0, 100, 50));
    still.setAutoresizesSubviews(false);
    auto* child = still.addSubview(std::make_unique<ui::View>(QRectF(10, 10, 30, 20)));
    child->setAutoresizingMask(ui::FlexibleWidth);
    still.setFrame(QRectF(0, 0, 300, 50));
    EXPECT_EQ(child->frame(), QRectF(10, 10, 30, 20));
}

// Replaces layoutSubviews with a counter, so the test sees how many layout passes run and when.
class CountingView final : public ui::View {
public:
    using ui::View::View;
    int layouts { 0 };

protected:
    void layoutSubviews() override { ++layouts; }
};

TEST(View, FramesTagsLayoutAndBackground)
{
    ui::View root(QRectF(0, 0, 60, 40));
    auto* counting = root.addSubview(std::make_unique<CountingView>(QRectF(5.5, 4, 20, 10)));
    counting->setTag(7);
    auto* inner = counting->addSubview(std::make_unique<ui::View>(QRectF(1, 1, 2, 2)));
    inner->setTag(9);
    // viewWithTag searches below the direct subviews too: tag 9 sits on a grandchild.
    EXPECT_EQ(root.viewWithTag(7), counting);
    EXPECT_EQ(root.viewWithTag(9), inner);
    EXPECT_EQ(root.viewWithTag(3), nullptr);
    EXPECT_EQ(counting->frame(), QRectF(5.5, 4, 20, 10));
    EXPECT_EQ(counting->bounds(), QRectF(0, 0, 20, 10));
    EXPECT_EQ(root.subviews(), QList<ui::View*>({ counting }));

    // One layout pass for several changes, on the next turn of the main queue.
    counting->setFrame(QRectF(5, 4, 30, 10));
    counting->setFrame(QRectF(5, 4, 40, 12));
    // Frame changes only schedule layout; nothing runs until the main queue turns.
    EXPECT_EQ(counting->layouts, 0);
    EXPECT_TRUE(test::waitUntil([&] { return counting->layouts == 1; }, 2));
    // Draining afterwards shows that the two size changes did not queue a second pass.
    test::drainMainQueue();
    EXPECT_EQ(counting->layouts, 1);
    // The size stays 40 × 12, so only the explicit setNeedsLayout leads to the synchronous pass
    // that brings the count to 2.
    counting->setFrame(QRectF(0, 0, 40, 12)); // a move alone needs no layout
    counting->setNeedsLayout();
    counting->layoutIfNeeded();
    EXPECT_EQ(counting->layouts, 2);

    counting->setBackgroundColor(ui::Color(1, 0, 0));
    QImage picture(60, 40, QImage::Format_ARGB32_Premultiplied);
    picture.fill(Qt::transparent);
    root.render(&picture, QPoint(), QRegion(), QWidget::DrawChildren);
    EXPECT_EQ(picture.pixelColor(10, 5), QColor(255, 0, 0));
    // Root has no background colour, so pixels outside the red child stay transparent.
    EXPECT_EQ(picture.pixelColor(50, 30).alpha(), 0);
}

TEST(Label, DrawsTextWithItsShadowAndFitsItsSize)
{
    ui::Label label(QRectF(0, 0, 120, 30));
    label.setText(QStringLiteral("Section 标题"));
    label.setFont(ui::Font::boldSystemFont(17));
    label.setTextColor(ui::Color(0, 0, 1));
    label.setShadowColor(ui::Color(1, 0, 0));
    label.setShadowOffset(QSizeF(0, 3));
    QImage picture(120, 30, QImage::Format_ARGB32_Premultiplied);
    picture.fill(Qt::white);
    label.render(&picture);
    // top starts at the image height and bottom at 0, so the first matching pixel sets both.
    int blue = 0, red = 0, top = 30, bottom = 0, redBottom = 0;
    for (int y = 0; y < 30; ++y) {
        for (int x = 0; x < 120; ++x) {
            QColor c = picture.pixelColor(x, y);
            if (c.blue() > 200 && c.red() < 60 && c.green() < 60) {
                ++blue;
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
            if (c.red() > 200 && c.blue() < 60 && c.green() < 60) {
                ++red;
                redBottom = std::max(redBottom, y);
            }
        }
    }
    EXPECT_GT(blue, 50);
    EXPECT_GT(red, 10);
    EXPECT_GT(redBottom, bottom); // the shadow lies below the text
    // Vertically centred: about as much room above as below the glyphs.
    EXPECT_LT(std::abs(top - (29 - bottom)), 8);

    // One line by default; wrapping only with numberOfLines 0.
    QString longText = QStringLiteral("a fairly long line of text that cannot fit into eighty points");
    label.setText(longText);
    label.setFont(ui::Font::systemFont(12));
    // At 12 points the text cannot fit in 80 wide, so the default single line is clipped or
    // truncated and this is one line's height.
    double oneLine = label.sizeThatFits(80).height();
    label.setNumberOfLines(0);
    EXPECT_GT(label.sizeThatFits(80).height(), 2.5 * oneLine);
    EXPECT_LE(label.sizeThatFits(80).width(), 80.0);
}

}
