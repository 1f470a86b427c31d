/*
 * Checks TableViewCell layout with no table around it. The tests cover where each style puts its
 * labels, how accessories, accessory views and Placement (flat or glossy, grouped, first or last
 * in section) size the content view, how the default title avoids views beside it, and what reuse
 * resets. Each test sets a Placement, then calls layoutIfNeeded before reading frames, marking
 * setNeedsLayout first when children or images changed. The last test snapshots grouped cells over
 * a coloured content view and reads pixels to see the section outline.
 */
#include "support/TestUtil.h"
#include "ui/ImageContext.h"
#include "ui/ImageView.h"
#include "ui/Label.h"
#include "ui/TableViewCell.h"
#include "ui/Testing.h"

#include <gtest/gtest.h>

namespace {

using ui::TableViewCell;
using ui::TableViewCellAccessoryType;
using ui::TableViewCellStyle;

// A default Placement with flat cleared, the glossy look. Tests copy it and change the style or
// section position for grouped cases.
TableViewCell::Placement plain()
{
    TableViewCell::Placement placement;
    placement.flat = false;
    return placement;
}

TEST(TableViewCell, StylesPlaceTheirLabels)
{
    TableViewCell subtitle(TableViewCellStyle::Subtitle, QStringLiteral("S"));
    subtitle.setPlacement(plain());
    subtitle.setFrame(QRectF(0, 0, 320, 60));
    subtitle.textLabel()->setText(QStringLiteral("标题"));
    subtitle.detailTextLabel()->setText(QStringLiteral("detail"));
    subtitle.layoutIfNeeded();
    QRectF title = subtitle.textLabel()->frame();
    QRectF detail = subtitle.detailTextLabel()->frame();
    // In a 60-high frame the content view is 59 high. Both Subtitle labels start 10 in, with the
    // detail directly under the title.
    EXPECT_EQ(title.left(), 10);
    EXPECT_EQ(detail.left(), 10);
    EXPECT_EQ(detail.top(), title.bottom());
    EXPECT_NEAR(title.top(), 59 - detail.bottom(), 1.0); // the pair is centred

    // No frame is set, so this uses the default 320×44 checked at the end of the test.
    TableViewCell value1(TableViewCellStyle::Value1);
    value1.setPlacement(plain());
    value1.textLabel()->setText(QStringLiteral("模型"));
    value1.detailTextLabel()->setText(QStringLiteral("gpt-4o"));
    value1.setAccessoryType(TableViewCellAccessoryType::DisclosureIndicator);
    value1.layoutIfNeeded();
    QRectF content = value1.contentView()->frame();
    EXPECT_EQ(value1.detailTextLabel()->frame().right(), content.width() - 10); // right-aligned at the edge
    EXPECT_LT(value1.textLabel()->frame().right(), value1.detailTextLabel()->frame().left());
    EXPECT_EQ(value1.detailTextLabel()->textAlignment(), ui::TextAlignment::Right);

    TableViewCell value2(TableViewCellStyle::Value2);
    value2.setPlacement(plain());
    value2.textLabel()->setText(QStringLiteral("caption"));
    value2.detailTextLabel()->setText(QStringLiteral("text"));
    value2.layoutIfNeeded();
    // The Value2 caption gets a fixed 67-point width, and the detail starts to its right.
    EXPECT_EQ(value2.textLabel()->frame().width(), 67);
    EXPECT_GT(value2.detailTextLabel()->frame().left(), value2.textLabel()->frame().right());

    TableViewCell standard;
    // The default style has no detail label at all.
    EXPECT_EQ(standard.detailTextLabel(), nullptr);
    EXPECT_EQ(standard.frame(), QRectF(0, 0, 320, 44));
}

TEST(TableViewCell, DefaultTitleStopsBeforeViewsPlacedBesideIt)
{
    // A long model id next to a star button and a badge: the text ends before them instead of under them.
    TableViewCell cell;
    cell.setPlacement(plain());
    cell.textLabel()->setText(QStringLiteral("deepseek-ai/DeepSeek-R1-Distill-Qwen-32B-Instruct"));
    cell.layoutIfNeeded();
    ui::View* content = cell.contentView();
    // A star-like view spans width − 48 to width − 12, and the badge spans width − 94 to width −
    // 54, both inside the 43-point row.
    content->addSubview(std::make_unique<ui::View>(QRectF(content->bounds().width() - 48, 7, 36, 30)));
    auto* badge = content->addSubview(std::make_unique<ui::View>(QRectF(content->bounds().width() - 94, 13, 40, 18)));
    // Views that do not stand beside the text leave it alone: a hidden one and one behind the whole row.
    content->addSubview(std::make_unique<ui::View>(QRectF(200, 2, 20, 40)))->setHidden(true);
    // A full-width view covering the whole row lies behind the text rather than beside it, so it
    // must not squeeze the title.
    content->addSubview(std::make_unique<ui::View>(QRectF(0, 0, content->bounds().width(), 43)));
    cell.setNeedsLayout();
    cell.layoutIfNeeded();
    EXPECT_LE(cell.textLabel()->frame().right(), badge->frame().left());
    // The title stays over 150 wide, so neither the hidden view nor the full-width one cut it
    // short.
    EXPECT_GT(cell.textLabel()->frame().width(), 150);

    badge->setHidden(true);
    cell.setNeedsLayout();
    cell.layoutIfNeeded();
    EXPECT_LE(cell.textLabel()->frame().right(), content->bounds().width() - 48);
    // With the badge hidden the title runs past where the badge sat, yet still stops before the
    // star view.
    EXPECT_GT(cell.textLabel()->frame().right(), badge->frame().left());
}

TEST(TableViewCell, AccessoriesTakeRoomFromTheContentView)
{
    TableViewCell cell;
    cell.setPlacement(plain());
    cell.textLabel()->setText(QStringLiteral("标题"));
    cell.layoutIfNeeded();
    // What the title is given, as a row measures it before it is built.
    const auto expectTextWidth = [&cell](ui::TableViewStyle style, bool flat) {
        // defaultTextWidth gives a row's title width from the cell width, style, look and
        // accessory without building it. This must equal what layout gives.
        EXPECT_EQ(cell.textLabel()->frame().width(), TableViewCell::defaultTextWidth(cell.bounds().width(), style, flat, cell.accessoryType()))
            << int(cell.accessoryType());
    };
    EXPECT_EQ(cell.contentView()->frame(), QRectF(0, 0, 320, 43)); // one point for the separator
    struct Case {
        TableViewCellAccessoryType type;
        double contentWidth;
    };
    // Disclosure and checkmark take 320 − 287 = 33 points, and the detail button takes 42; None
    // leaves the full width.
    const Case cases[] = {
        { TableViewCellAccessoryType::DisclosureIndicator, 287 },
        { TableViewCellAccessoryType::Checkmark, 287 },
        { TableViewCellAccessoryType::DetailDisclosureButton, 278 },
        { TableViewCellAccessoryType::None, 320 },
    };
    for (const Case& c : cases) {
        cell.setAccessoryType(c.type);
        cell.layoutIfNeeded();
        EXPECT_EQ(cell.contentView()->frame().width(), c.contentWidth) << int(c.type);
        // Only None leaves the accessory frame empty.
        EXPECT_EQ(cell.accessoryFrame().isEmpty(), c.type == TableViewCellAccessoryType::None);
        expectTextWidth(ui::TableViewStyle::Plain, false);
    }
    // A custom accessory view stands in for the type's.
    cell.setAccessoryType(TableViewCellAccessoryType::Checkmark);
    auto* custom = cell.addSubview(std::make_unique<ui::View>(QRectF(0, 0, 60, 30)));
    custom->removeFromSuperview();
    // The view is detached before wrapping, so setAccessoryView receives it as the sole owner.
    cell.setAccessoryView(std::unique_ptr<ui::View>(custom));
    cell.layoutIfNeeded();
    // The 60×30 view ends 10 from the right (250 + 60 = 310) and is centred vertically (7 + 30 + 7
    // = 44). The content view stops 3 before it, at 247.
    EXPECT_EQ(custom->frame(), QRectF(250, 7, 60, 30));
    EXPECT_EQ(cell.contentView()->frame().width(), 247);

    // The flat look: no room for a separator and wider margins; the grouped glossy look insets by 10.
    TableViewCell::Placement flat;
    flat.flat = true;
    cell.setAccessoryView(nullptr);
    cell.setPlacement(flat);
    // The flat look with the checkmark type still set: full 44 height, and 320 − 15 − 20 − 3 = 282
    // wide.
    EXPECT_EQ(cell.contentView()->frame(), QRectF(0, 0, 320 - 15 - 20 - 3, 44));
    expectTextWidth(ui::TableViewStyle::Plain, true);
    TableViewCell::Placement grouped = plain();
    grouped.style = ui::TableViewStyle::Grouped;
    cell.setAccessoryType(TableViewCellAccessoryType::None);
    cell.setPlacement(grouped);
    // Grouped glossy with no accessory: 10 in on each side, 320 − 20 = 300 wide, 43 high.
    EXPECT_EQ(cell.contentView()->frame(), QRectF(10, 0, 300, 43));
    // A phone's grouped sections keep the 10-point inset at any width, so the rows stay under their section
    // titles (which start 16 points in) when the window is made wider.
    for (double width : { 260.0, 480.0, 768.0 }) {
        cell.setFrame(QRectF(0, 0, width, 44));
        cell.layoutIfNeeded();
        EXPECT_EQ(cell.contentView()->frame(), QRectF(10, 0, width - 20, 43)) << width;
        expectTextWidth(ui::TableViewStyle::Grouped, false);
        // The title width must also match defaultTextWidth with a disclosure accessory inside the
        // grouped inset.
        cell.setAccessoryType(TableViewCellAccessoryType::DisclosureIndicator);
        cell.layoutIfNeeded();
        expectTextWidth(ui::TableViewStyle::Grouped, false);
        cell.setAccessoryType(TableViewCellAccessoryType::None);
    }
}

TEST(TableViewCell, EmptiedContentViewGetsItsLabelsBackAndReuseClearsState)
{
    TableViewCell cell(TableViewCellStyle::Subtitle, QStringLiteral("Conv"));
    cell.setPlacement(plain());
    ui::Label* title = cell.textLabel();
    ui::Label* detail = cell.detailTextLabel();
    auto* own = cell.contentView()->addSubview(std::make_unique<ui::View>(QRectF(0, 0, 5, 5)));
    // What every screen does on reuse: empty the content view, then fill the labels again.
    for (ui::View* view : cell.contentView()->subviews())
        view->removeFromSuperview();
    // The loop only detached this view, so it is freed by hand. The detached labels stay owned by
    // the cell.
    delete own;
    title->setText(QStringLiteral("again"));
    cell.layoutIfNeeded();
    cell.setNeedsLayout();
    // Layout runs once plainly and once after marking, and the title must be back in the content
    // view after both.
    cell.layoutIfNeeded();
    EXPECT_EQ(title->parentWidget(), cell.contentView());
    EXPECT_EQ(cell.textLabel(), title);
    EXPECT_EQ(detail->parentWidget(), nullptr); // nothing to show: stays out (freed with the cell)

    cell.textLabel()->setTextColor(ui::Color(0.2, 0.3, 0.4));
    cell.setHighlighted(true);
    // A highlighted cell shows its title white.
    EXPECT_EQ(cell.textLabel()->textColor(), ui::Color::white());
    cell.setSelectionStyle(ui::TableViewCellSelectionStyle::None);
    // Turning selection style to None drops the highlight look, and the colour set earlier
    // returns.
    EXPECT_EQ(cell.textLabel()->textColor(), ui::Color(0.2, 0.3, 0.4));
    cell.setSelectionStyle(ui::TableViewCellSelectionStyle::Gray);
    cell.setSelected(true);
    cell.setEditing(true);
    // Reuse clears highlight, selection and editing. It keeps the text colour set on the label and
    // the reuse identifier.
    cell.prepareForReuse();
    EXPECT_FALSE(cell.isHighlighted());
    EXPECT_FALSE(cell.isSelected());
    EXPECT_FALSE(cell.isEditing());
    EXPECT_EQ(cell.textLabel()->textColor(), ui::Color(0.2, 0.3, 0.4));
    EXPECT_EQ(cell.reuseIdentifier(), QStringLiteral("Conv"));

    // An image moves the text to its right.
    ui::ImageContext context(QSizeF(29, 29));
    cell.imageView()->setImage(context.image());
    cell.setNeedsLayout();
    cell.layoutIfNeeded();
    EXPECT_EQ(cell.imageView()->frame().left(), 10);
    // A 29-point image starts 10 in, and the title starts 10 after it: 10 + 29 + 10 = 49.
    EXPECT_EQ(title->frame().left(), 10 + 29 + 10);
}

}

namespace {

// A coloured content view stays inside the glossy section's outline: the border runs down every row's sides
// and the section's corners stay round.
TEST(TableViewCell, AColouredContentViewKeepsTheGroupedOutlineVisible)
{
    // first and last say where the cell stands in its section, which decides which of its corners
    // are rounded.
    struct Case {
        bool first;
        bool last;
    };
    // The cases are a single-row section, a middle row and a last row.
    for (const Case& c : { Case { true, true }, Case { false, false }, Case { false, true } }) {
        SCOPED_TRACE(testing::Message() << c.first << c.last);
        TableViewCell cell;
        TableViewCell::Placement grouped = plain();
        grouped.style = ui::TableViewStyle::Grouped;
        grouped.firstInSection = c.first;
        grouped.lastInSection = c.last;
        // The separator is black and the content view red, so the outline and the content are told
        // apart by colour.
        grouped.separatorColor = ui::Color(0, 0, 0);
        cell.setPlacement(grouped);
        cell.setBackgroundColor(ui::Color::white());
        cell.contentView()->setBackgroundColor(ui::Color(1, 0, 0));
        cell.layoutIfNeeded();
        QImage image = ui::testing::snapshot(&cell, 2);
        // Treats a pixel as red when red is above 200 and green below 80, allowing for blended
        // edge pixels.
        auto red = [&](double x, double y) {
            QColor color = image.pixelColor(int(x * 2), int(y * 2));
            return color.red() > 200 && color.green() < 80;
        };
        EXPECT_TRUE(red(160, 22)) << "the content view shows inside";
        // The section spans x from 10 to 310. Probes at 10.2 and 309.8 fall on its border, which
        // must never be red, from the row's top to its bottom.
        for (double y : { 0.2, 22.0, 42.8 }) {
            EXPECT_FALSE(red(10.2, y)) << "left side at " << y;
            EXPECT_FALSE(red(309.8, y)) << "right side at " << y;
        }
        // Just inside the top-left corner, red shows only when the row is not first in its
        // section. A first row's rounded corner keeps the content out of that spot.
        EXPECT_EQ(red(11.2, 0.5), !c.first) << "the top corner";
        // For a last row, the spot inside the bottom-left corner must not be red; for other rows
        // this check passes either way.
        EXPECT_FALSE(red(11.5, 41.5) && c.last) << "the bottom corner";
    }
}

}
