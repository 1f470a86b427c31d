/*
 * Builds the section headers and footers for grouped tables and reports their heights, so a
 * table's height callbacks and view callbacks agree. A header's height is the bold header font's
 * line height plus 6. A footer's height comes from laying its text out at the table width less 32
 * points of margins, plus 10. The view builders reuse these height functions for their frames, and
 * every label shares one style that adds an engraved shadow only when IsIOS7OrLater is false. Text
 * container insets are set through Qt's meta-object lookup, so a view without that method is left
 * unchanged.
 */
#include "App/iOS6Theme.h"

#include "ui/AttributedString.h"
#include "ui/Font.h"
#include "ui/Label.h"
#include "ui/Screen.h"
#include "ui/TextLayout.h"
#include "ui/View.h"

#include <QMetaMethod>
#include <QMetaObject>
#include <cmath>

namespace {

double tableWidth(double width)
{
    // A width under 50 is treated as not laid out yet and replaced by the screen width, so 0
    // becomes the screen's width while 320 stays 320.
    return width < 50 ? ui::Screen::bounds().width() : width;
}

std::unique_ptr<ui::View> clearView(const QRectF& frame)
{
    auto view = std::make_unique<ui::View>(frame);
    // Clear and non-opaque, so the table's grouped background shows through both empty spacers and
    // the area behind the labels.
    view->setBackgroundColor(ui::Color::clear());
    view->setOpaque(false);
    return view;
}

// The section title's look: secondary text on clear, following the width, engraved on the glossy look.
void styleSectionLabel(ui::Label& label)
{
    label.setTextColor(iOS6Theme::secondaryTextColor());
    label.setBackgroundColor(ui::Color::clear());
    label.setOpaque(false);
    label.setAutoresizingMask(ui::FlexibleWidth);
    if (!IsIOS7OrLater()) {
        // Dark mode gets a dark shadow and light mode a light one, and the 1-point downward offset
        // gives the engraved look.
        label.setShadowColor(iOS6Theme::isDarkMode() ? ui::Color::fromWhite(0, 0.6) : ui::Color::fromWhite(1, 0.8));
        label.setShadowOffset(QSizeF(0, 1));
    }
}

ui::Font sectionHeaderFont()
{
    return ui::Font::boldSystemFont(iOS6Theme::fontPointSizeForBase(13));
}

// The header title's line: 20 points at the default text size, as tall as a larger size's line needs.
double sectionHeaderLabelHeight()
{
    // A line height of 22.4, for example, becomes 23, which makes the header height 29.
    return std::max(20.0, std::ceil(sectionHeaderFont().lineHeight()));
}

}

void iOS6Theme::applyTextContainerInset(const ui::EdgeInsets& insets, QObject* textView)
{
    if (!textView || !IsIOS7OrLater())
        return;
    const QMetaObject* meta = textView->metaObject();
    // The method is found by its normalized signature, and a view that lacks it gets index -1 and
    // returns early.
    int index = meta->indexOfMethod(QMetaObject::normalizedSignature("setTextContainerInset(ui::EdgeInsets)").constData());
    if (index < 0)
        return;
    meta->method(index).invoke(textView, Qt::DirectConnection, Q_ARG(ui::EdgeInsets, insets));
}

std::unique_ptr<ui::View> iOS6Theme::groupedSectionHeaderViewWithTitle(const QString& title, double width)
{
    double w = tableWidth(width);
    // An empty title gets a 26-point spacer view, while groupedSectionHeaderHeightForTitle reports
    // 8 for the same title.
    if (title.isEmpty())
        return clearView(QRectF(0, 0, w, 26));
    auto header = clearView(QRectF(0, 0, w, groupedSectionHeaderHeightForTitle(title)));
    // Inset 16 points on each side and 4 from the top, so a 20-point line in a 26-point header
    // leaves 2 points below.
    auto label = std::make_unique<ui::Label>(QRectF(16, 4, w - 32, sectionHeaderLabelHeight()));
    label->setText(title);
    label->setFont(sectionHeaderFont());
    styleSectionLabel(*label);
    header->addSubview(std::move(label));
    return header;
}

double iOS6Theme::groupedSectionHeaderHeightForTitle(const QString& title)
{
    return title.isEmpty() ? 8 : sectionHeaderLabelHeight() + 6;
}

double iOS6Theme::groupedSectionFooterHeightForTitle(const QString& title, double width)
{
    if (title.isEmpty())
        return 8;
    // The text width never drops below 100: a width of 320 gives 288, and a width of 0 gives the
    // screen width minus 32.
    double textWidth = std::max(tableWidth(width) - 32, 100.0);
    auto font = ui::Font::systemFont(fontPointSizeForBase(12));
    double height = ui::TextLayout::boundingRect(ui::AttributedString(title), textWidth, font).height();
    // Rounded up, then 4 points are added above the text and 6 below.
    return std::ceil(height) + 10;
}

std::unique_ptr<ui::View> iOS6Theme::groupedSectionFooterViewWithTitle(const QString& title, double width)
{
    double h = groupedSectionFooterHeightForTitle(title, width);
    double w = tableWidth(width);
    auto footer = clearView(QRectF(0, 0, w, h));
    if (title.isEmpty())
        return footer;
    // Uses the same side insets as the measurement, so the label gets the measured text height
    // plus 2, and zero lines lets the text wrap.
    auto label = std::make_unique<ui::Label>(QRectF(16, 4, w - 32, h - 8));
    label->setText(title);
    label->setFont(ui::Font::systemFont(fontPointSizeForBase(12)));
    label->setNumberOfLines(0);
    styleSectionLabel(*label);
    footer->addSubview(std::move(label));
    return footer;
}
