#include "ui/Testing.h"
#include "ui/View.h"

#include <gtest/gtest.h>

namespace {

TEST(ViewAppearance, AlphaHiddenCornersBordersAndClipping)
{
    ui::View root(QRectF(0, 0, 100, 100));
    root.setBackgroundColor(ui::Color::white());
    auto* box = root.addSubview(std::make_unique<ui::View>(QRectF(10, 10, 80, 80)));
    box->setBackgroundColor(ui::Color(1, 0, 0));

    // Alpha blends the view (and its subviews) over what lies behind.
    box->setAlpha(0.5);
    QImage image = ui::testing::snapshot(&root, 1);
    QColor mid = image.pixelColor(50, 50);
    EXPECT_NEAR(mid.red(), 255, 2);
    EXPECT_NEAR(mid.green(), 128, 3);
    box->setAlpha(1.0);

    // Rounded corners with a border over the view's own content.
    box->setCornerRadius(20);
    box->setBorderWidth(4);
    box->setBorderColor(ui::Color(0, 0, 1));
    image = ui::testing::snapshot(&root, 2);
    EXPECT_EQ(image.pixelColor(2 * 11, 2 * 11), QColor(Qt::white)); // outside the rounded corner
    EXPECT_EQ(image.pixelColor(2 * 50, 2 * 50), QColor(255, 0, 0));
    EXPECT_EQ(image.pixelColor(2 * 50, 2 * 11), QColor(0, 0, 255)); // the border along the top edge

    // With clipping, a subview is cut at the rounded outline.
    auto* fill = box->addSubview(std::make_unique<ui::View>(QRectF(0, 0, 80, 80)));
    fill->setBackgroundColor(ui::Color(0, 1, 0));
    image = ui::testing::snapshot(&root, 1);
    EXPECT_EQ(image.pixelColor(11, 11), QColor(0, 255, 0));
    box->setClipsToBounds(true);
    image = ui::testing::snapshot(&root, 1);
    EXPECT_EQ(image.pixelColor(11, 11), QColor(Qt::white));
    EXPECT_EQ(image.pixelColor(50, 50), QColor(0, 255, 0));

    // Hidden means hidden by the view's own flag; a never-shown top-level view is not hidden.
    EXPECT_FALSE(root.isHidden());
    EXPECT_FALSE(box->isHidden());
    box->setHidden(true);
    EXPECT_TRUE(box->isHidden());
    image = ui::testing::snapshot(&root, 1);
    EXPECT_EQ(image.pixelColor(50, 50), QColor(Qt::white));
}

}
