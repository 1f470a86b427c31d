#pragma once

#include "ui/Label.h"
#include "ui/View.h"
#include "ui/TableView.h"

#include <QRectF>
#include <QString>
#include <algorithm>
#include <gtest/gtest.h>
#include <string>

namespace test {

// Why a label inside `container` (its row, or a section header or footer) cannot show its
// whole text: the text is cut short with "…" or lines are left out, the frame is lower than one line of the
// text needs (with `needsItsHeight`), or the frame reaches past the container. Empty when nothing is wrong.
inline std::string missingRoom(const ui::Label& label, const ui::View& container, bool needsItsHeight = true)
{
    const QRectF frame = label.frame();
    const std::string name = "\"" + label.text().toStdString() + "\" ";
    const QString shown = label.displayedText(frame.width(), frame.height()).string();
    if (shown != label.text())
        return name + "shows \"" + shown.toStdString() + "\" in " + std::to_string(frame.width()) + " x " + std::to_string(frame.height());
    const double needed = label.sizeThatFits(frame.width()).height();
    if (needsItsHeight && needed > frame.height() + 0.01)
        return name + "needs " + std::to_string(needed) + " points of height, has " + std::to_string(frame.height());
    if (frame.top() < -0.01 || frame.bottom() > container.bounds().height() + 0.01)
        return name + "stands outside its " + std::to_string(container.bounds().height()) + "-point container";
    return {};
}

// The section's header or footer view, after scrolling the table to it.
enum class SectionPart { Header, Footer };
inline ui::View* scrolledSectionView(ui::TableView* table, int section, SectionPart part)
{
    const QRectF rect = part == SectionPart::Header ? table->rectForHeaderInSection(section) : table->rectForFooterInSection(section);
    const double end = std::max(0.0, table->contentSize().height() - table->bounds().height());
    table->setContentOffset(QPointF(0, std::clamp(rect.top() - 20, 0.0, end)));
    table->layoutIfNeeded();
    return part == SectionPart::Header ? table->headerViewForSection(section) : table->footerViewForSection(section);
}

// Checks the section's header and footer: each holds as many title labels as given (0 or 1 in practice), and
// every one of them has room for its text.
inline void expectSectionTitlesHaveRoom(ui::TableView* table, int section, qsizetype headerLabels, qsizetype footerLabels)
{
    for (SectionPart part : { SectionPart::Header, SectionPart::Footer }) {
        ui::View* view = scrolledSectionView(table, section, part);
        const QList<ui::Label*> labels = view ? view->findChildren<ui::Label*>() : QList<ui::Label*>();
        EXPECT_EQ(labels.size(), part == SectionPart::Header ? headerLabels : footerLabels)
            << "section " << section << (part == SectionPart::Header ? " header" : " footer");
        for (ui::Label* label : labels)
            EXPECT_EQ(missingRoom(*label, *view), "") << "section " << section;
    }
}

}
