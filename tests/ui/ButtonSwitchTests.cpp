#include "ControlFixtures.h"
#include "ui/Testing.h"
#include "support/TestUtil.h"
#include "ui/Button.h"
#include "ui/Label.h"
#include "ui/Switch.h"

#include <QImage>
#include <QPointer>
#include <gtest/gtest.h>

namespace {

using controls_test::move;
using controls_test::press;
using controls_test::release;

ui::ImagePtr solidImage(QSizeF size, QColor color)
{
    QImage bitmap(int(size.width() * 2), int(size.height() * 2), QImage::Format_ARGB32_Premultiplied);
    bitmap.fill(color);
    return std::make_shared<ui::Image>(bitmap, 2.0);
}

// Counts of every event a control sends.
struct EventLog {
    std::map<ui::ControlEvent, int> counts;
    void attach(ui::Control& control)
    {
        for (auto event : { ui::ControlEvent::TouchDown, ui::ControlEvent::TouchUpInside, ui::ControlEvent::TouchUpOutside,
                 ui::ControlEvent::TouchCancel, ui::ControlEvent::ValueChanged })
            control.addAction(event, [this, event] { ++counts[event]; });
    }
    int operator[](ui::ControlEvent event) { return counts[event]; }
};

TEST(Button, TapSendsTouchEventsAndHighlightsWhilePressed)
{
    ui::Button button(ui::ButtonType::Custom, QRectF(0, 0, 80, 30));
    button.setTag(5003);
    EventLog log;
    log.attach(button);
    int taggedTaps = 0;
    button.addAction(ui::ControlEvent::TouchUpInside, [&] { taggedTaps += button.tag() == 5003; });

    press(&button, QPointF(40, 15));
    EXPECT_TRUE(button.isHighlighted());
    EXPECT_EQ(log[ui::ControlEvent::TouchDown], 1);
    EXPECT_EQ(log[ui::ControlEvent::TouchUpInside], 0);
    // Dragged far away the highlight goes; back inside it returns.
    move(&button, QPointF(300, 200));
    EXPECT_FALSE(button.isHighlighted());
    move(&button, QPointF(70, 20));
    EXPECT_TRUE(button.isHighlighted());
    release(&button, QPointF(70, 20));
    EXPECT_FALSE(button.isHighlighted());
    EXPECT_EQ(log[ui::ControlEvent::TouchUpInside], 1);
    EXPECT_EQ(taggedTaps, 1);

    // Released far outside: no tap.
    press(&button, QPointF(40, 15));
    release(&button, QPointF(300, 200));
    EXPECT_EQ(log[ui::ControlEvent::TouchUpInside], 1);
    EXPECT_EQ(log[ui::ControlEvent::TouchUpOutside], 1);

    // A disabled button takes no taps; enabled again, it does.
    button.setEnabled(false);
    ui::testing::tap(&button);
    EXPECT_EQ(log[ui::ControlEvent::TouchDown], 2);
    button.setEnabled(true);
    ui::testing::tap(&button);
    EXPECT_EQ(log[ui::ControlEvent::TouchUpInside], 2);

    // Disabled in the middle of a press: the press is cancelled and no tap follows.
    press(&button, QPointF(40, 15));
    button.setEnabled(false);
    EXPECT_FALSE(button.isHighlighted());
    EXPECT_EQ(log[ui::ControlEvent::TouchCancel], 1);
    release(&button, QPointF(40, 15));
    EXPECT_EQ(log[ui::ControlEvent::TouchUpInside], 2);

    button.setEnabled(true);
    button.removeActions(ui::ControlEvent::TouchUpInside);
    ui::testing::tap(&button);
    EXPECT_EQ(log[ui::ControlEvent::TouchUpInside], 2);
    EXPECT_EQ(taggedTaps, 2);
}

TEST(Button, AnActionMayDeleteTheButton)
{
    // A screen that rebuilds its rows from a button's action frees the very button being tapped.
    ui::View row(QRectF(0, 0, 200, 44));
    QPointer<ui::Button> button = row.addSubview(std::make_unique<ui::Button>(ui::ButtonType::Custom, QRectF(10, 7, 36, 30)));
    int later = 0;
    button->addAction(ui::ControlEvent::TouchUpInside, [&] { delete button.data(); });
    button->addAction(ui::ControlEvent::TouchUpInside, [&] { ++later; });
    ui::testing::tap(button.data());
    EXPECT_TRUE(button.isNull());
    EXPECT_EQ(later, 0);
}

TEST(Button, PerStateLooksFallBackToNormal)
{
    ui::Button button(ui::ButtonType::Custom, QRectF(0, 0, 36, 30));
    button.setTitle(QStringLiteral("☆"));
    button.setTitleColor(ui::Color(0.5, 0.5, 0.5));
    button.setTitleColor(ui::Color(0, 0, 1), ui::ControlState::Highlighted);
    button.setTitle(QStringLiteral("★"), ui::ControlState::Selected);
    ui::ImagePtr normalImage = solidImage(QSizeF(16, 16), Qt::red);
    button.setImage(normalImage);

    EXPECT_EQ(button.currentTitle(), QStringLiteral("☆"));
    EXPECT_EQ(button.titleLabel()->text(), QStringLiteral("☆"));
    EXPECT_EQ(button.titleLabel()->textColor(), ui::Color(0.5, 0.5, 0.5));
    button.setHighlighted(true);
    EXPECT_EQ(button.titleLabel()->textColor(), ui::Color(0, 0, 1));
    EXPECT_EQ(button.titleLabel()->text(), QStringLiteral("☆")); // no highlighted title: the normal one
    EXPECT_EQ(button.currentImage(), normalImage);
    button.setHighlighted(false);
    button.setSelected(true);
    EXPECT_EQ(button.titleLabel()->text(), QStringLiteral("★"));
    EXPECT_EQ(button.titleLabel()->textColor(), ui::Color(0.5, 0.5, 0.5));
    button.setHighlighted(true); // selected and highlighted: the selected title before the normal one
    EXPECT_EQ(button.titleLabel()->text(), QStringLiteral("★"));
    button.setTitle(QString(), ui::ControlState::Selected);
    EXPECT_EQ(button.titleLabel()->text(), QStringLiteral("☆"));

    // Without any title the label stays out of sight; a custom button's default title colour is white.
    ui::Button bare;
    EXPECT_FALSE(bare.titleLabel()->isVisibleTo(&bare));
    EXPECT_EQ(bare.titleColor(), ui::Color::white());
}

TEST(Button, ContentInsetsAndAlignmentPlaceImageAndTitle)
{
    ui::Button button(ui::ButtonType::Custom, QRectF(0, 0, 200, 22));
    button.setTitle(QStringLiteral("思考 #1 · 点击展开"));
    button.titleLabel()->setFont(ui::Font::boldSystemFont(12));
    double titleWidth = button.titleLabel()->sizeThatFits(0).width();

    // Centred by default.
    EXPECT_NEAR(button.titleRect().center().x(), 100, 0.01);
    // Left-aligned with content insets 6 and 6: the title starts 6 points in.
    button.setContentHorizontalAlignment(ui::ContentHorizontalAlignment::Left);
    button.setContentEdgeInsets({ 0, 6, 0, 6 });
    EXPECT_DOUBLE_EQ(button.titleRect().x(), 6);
    EXPECT_NEAR(button.titleRect().width(), titleWidth, 0.01);
    button.layoutIfNeeded();
    EXPECT_EQ(button.titleLabel()->frame(), button.titleRect());

    // An image goes before the title; each moves by its own insets.
    button.setImage(solidImage(QSizeF(16, 16), Qt::red));
    button.setImageEdgeInsets({ 0, 2, 0, 0 });
    EXPECT_EQ(button.imageRect(), QRectF(8, 3, 16, 16));
    EXPECT_DOUBLE_EQ(button.titleRect().x(), 22);

    // A title longer than the room is cut to the room.
    button.setFrame(QRectF(0, 0, 60, 22));
    EXPECT_LE(button.titleRect().right(), 54.0 + 1e-9);

    // An image alone, centred in a 36 × 24 action button.
    ui::Button icon(ui::ButtonType::Custom, QRectF(0, 0, 36, 24));
    icon.setImage(solidImage(QSizeF(16, 16), Qt::gray));
    EXPECT_EQ(icon.imageRect(), QRectF(10, 4, 16, 16));
}

TEST(Button, TitlePlacedAgainWhenItsLabelTakesALargerFont)
{
    // A star set as the title, then drawn larger through the title label: the title must not stay in the
    // frame of the smaller font, where it was cut to "…".
    ui::Button button(ui::ButtonType::Custom, QRectF(0, 0, 36, 30));
    button.setTitle(QStringLiteral("★"));
    button.titleLabel()->setFont(ui::Font::systemFont(20));
    ASSERT_TRUE(test::waitUntil([&] { return button.titleLabel()->frame() == button.titleRect(); }, 5));
    EXPECT_GE(button.titleLabel()->frame().width(), button.titleLabel()->sizeThatFits(0).width());
    EXPECT_EQ(button.titleLabel()->displayedText(button.titleLabel()->frame().width()).string(), QStringLiteral("★"));
}

TEST(Button, DrawsStretchedBackgroundAndDarkensItWhilePressed)
{
    ui::Button button(ui::ButtonType::Custom, QRectF(0, 0, 120, 30));
    QImage bitmap(20 * 2, 30 * 2, QImage::Format_ARGB32_Premultiplied);
    bitmap.fill(QColor(0, 200, 0));
    // A red cap on the left, kept at its size when stretched.
    for (int y = 0; y < bitmap.height(); ++y)
        for (int x = 0; x < 8; ++x)
            bitmap.setPixelColor(x, y, QColor(200, 0, 0));
    button.setBackgroundImage(std::make_shared<ui::Image>(bitmap, 2.0)->stretchable(9, 0));

    QImage normal = ui::testing::snapshot(&button);
    EXPECT_EQ(normal.pixelColor(2 * 2, 30), QColor(200, 0, 0));
    EXPECT_EQ(normal.pixelColor(6 * 2, 30), QColor(0, 200, 0));
    EXPECT_EQ(normal.pixelColor(110 * 2, 30), QColor(0, 200, 0));

    button.setHighlighted(true);
    QImage pressed = ui::testing::snapshot(&button);
    EXPECT_LT(pressed.pixelColor(110 * 2, 30).green(), 160);
    EXPECT_EQ(pressed.pixelColor(110 * 2, 30).alpha(), 255);

    // A highlighted background of its own is drawn as it is.
    button.setBackgroundImage(solidImage(QSizeF(4, 4), QColor(0, 0, 220)), ui::ControlState::Highlighted);
    EXPECT_EQ(ui::testing::snapshot(&button).pixelColor(110 * 2, 30), QColor(0, 0, 220));

    // Clipped to rounded corners, a stretched background becomes a pill.
    button.setHighlighted(false);
    button.setBackgroundImage(solidImage(QSizeF(1, 1), QColor(0, 0, 220)));
    button.setCornerRadius(15);
    button.setClipsToBounds(true);
    QImage pill = ui::testing::snapshot(&button);
    EXPECT_EQ(pill.pixelColor(1, 1).alpha(), 0);
    EXPECT_EQ(pill.pixelColor(60 * 2, 1), QColor(0, 0, 220));
    EXPECT_EQ(pill.pixelColor(2 * 2, 15 * 2), QColor(0, 0, 220));
}

TEST(Switch, TapFlipsAndReportsDragSetsByKnob)
{
    ui::Switch toggle(QRectF(0, 0, 79, 27));
    EventLog log;
    log.attach(toggle);
    EXPECT_FALSE(toggle.isOn());

    toggle.setOn(true);
    EXPECT_TRUE(toggle.isOn());
    EXPECT_EQ(toggle.knobPosition(), 1.0);
    EXPECT_EQ(log[ui::ControlEvent::ValueChanged], 0); // set by code: no event

    ui::testing::tap(&toggle);
    EXPECT_FALSE(toggle.isOn());
    EXPECT_EQ(log[ui::ControlEvent::ValueChanged], 1);
    EXPECT_EQ(log[ui::ControlEvent::TouchUpInside], 1);
    ui::testing::tap(&toggle);
    EXPECT_TRUE(toggle.isOn());
    EXPECT_EQ(log[ui::ControlEvent::ValueChanged], 2);

    // Dragging the knob to the left turns it off where it is let go, outside the switch or not.
    press(&toggle, QPointF(65, 13));
    move(&toggle, QPointF(40, 13));
    EXPECT_LT(toggle.knobPosition(), 1.0);
    move(&toggle, QPointF(-10, 13));
    EXPECT_EQ(toggle.knobPosition(), 0.0);
    release(&toggle, QPointF(-10, 13));
    EXPECT_FALSE(toggle.isOn());
    EXPECT_EQ(log[ui::ControlEvent::ValueChanged], 3);

    // A small drag that ends where it began is no change and no event.
    press(&toggle, QPointF(14, 13));
    move(&toggle, QPointF(30, 13));
    move(&toggle, QPointF(16, 13));
    release(&toggle, QPointF(16, 13));
    EXPECT_FALSE(toggle.isOn());
    EXPECT_EQ(log[ui::ControlEvent::ValueChanged], 3);

    // Disabled: taps change nothing.
    toggle.setEnabled(false);
    ui::testing::tap(&toggle);
    EXPECT_FALSE(toggle.isOn());
    EXPECT_EQ(log[ui::ControlEvent::ValueChanged], 3);
}

TEST(Switch, AnimatedChangeEndsAtTheNewSide)
{
    ui::View window(QRectF(0, 0, 100, 40));
    window.show();
    auto* toggle = window.addSubview(std::make_unique<ui::Switch>(QRectF(0, 0, 79, 27)));
    toggle->setOn(true, true);
    EXPECT_TRUE(toggle->isOn());
    EXPECT_LT(toggle->knobPosition(), 1.0);
    EXPECT_TRUE(test::waitUntil([&] { return toggle->knobPosition() == 1.0; }, 10));
    // Turned back before the move ends: the knob ends off.
    toggle->setOn(false, true);
    toggle->setOn(true, true);
    toggle->setOn(false, true);
    EXPECT_TRUE(test::waitUntil([&] { return toggle->knobPosition() == 0.0; }, 10));
    EXPECT_FALSE(toggle->isOn());
}

TEST(Switch, DrawsOnInItsTintAndOffInGrey)
{
    ui::Switch toggle(QRectF(0, 0, 79, 27));
    toggle.setOnTintColor(ui::Color(1, 0, 0));
    toggle.setOn(true);
    QImage on = ui::testing::snapshot(&toggle);
    QColor onSide = on.pixelColor(12 * 2, 20 * 2);
    EXPECT_GT(onSide.red(), 180);
    EXPECT_LT(onSide.green(), 80);
    toggle.setOn(false);
    QImage off = ui::testing::snapshot(&toggle);
    QColor offSide = off.pixelColor(70 * 2, 20 * 2);
    EXPECT_GT(offSide.green(), 180);
    EXPECT_NEAR(offSide.red(), offSide.green(), 10);
}

TEST(ControlBoard, RendersEveryControl)
{
    auto board = controls_test::makeControlBoard();
    QImage picture = ui::testing::snapshot(board.get());
    QString path = controls_test::savePicture(picture, QStringLiteral("ui-controls-board.png"));
    EXPECT_FALSE(picture.isNull());
    // The pressed standard button is blue, the resting one white.
    EXPECT_GT(picture.pixelColor(250 * 2, 14 * 2).blue(), 180);
    EXPECT_LT(picture.pixelColor(250 * 2, 14 * 2).red(), 100);
    EXPECT_GT(picture.pixelColor(20 * 2, 14 * 2).red(), 230);
    RecordProperty("picture", path.toStdString());
}

}
