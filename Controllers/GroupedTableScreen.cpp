/*
 * Helpers that grouped-table screens share. install builds the table over a root view and applies
 * the backgrounds. reloadWhenResized attaches a watcher that reloads the rows on a real change of
 * one side. The sizing helpers grow rows and titles only when the system text size is above the
 * default. textLargerThanDefault is the single test behind fitRowTitle, heightAtTextSize,
 * showTextRow and textRowHeight, so all of them switch together.
 */
#include "Controllers/GroupedTableScreen.h"

#include "App/iOS6Theme.h"
#include "sys/Device.h"
#include "ui/Label.h"
#include "ui/TableView.h"
#include "ui/TableViewCell.h"
#include "ui/TextLayout.h"

#include <QEvent>
#include <QResizeEvent>
#include <algorithm>
#include <cmath>
#include <memory>

namespace {

// Lives on the table as its child and watches its resizes.
class ResizeWatcher final : public QObject {
public:
    // Being the table's child, the watcher is deleted along with the table.
    ResizeWatcher(ui::TableView* table, GroupedTableScreen::ResizeReload side)
        : QObject(table)
        , m_table(table)
        , m_side(side)
    {
        table->installEventFilter(this);
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == m_table && event->type() == QEvent::Resize) {
            auto* resize = static_cast<QResizeEvent*>(event);
            const bool changed = m_side == GroupedTableScreen::ResizeReload::Width
                ? resize->oldSize().width() != resize->size().width()
                : resize->oldSize().height() != resize->size().height();
            // The first layout arrives with an invalid old size and does not reload. Only a real
            // change of the chosen side does; for example, in Width mode, a width going from 320
            // to 480.
            if (resize->oldSize().isValid() && changed)
                m_table->reloadData();
        }
        // Returning false lets the table still handle its own resize.
        return false;
    }

private:
    ui::TableView* m_table;
    GroupedTableScreen::ResizeReload m_side;
};

}

namespace GroupedTableScreen {

ui::TableView* install(ui::View* root, ui::TableViewDataSource* dataSource, ui::TableViewDelegate* delegate)
{
    auto table = std::make_unique<ui::TableView>(root->bounds(), ui::TableViewStyle::Grouped);
    table->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleHeight);
    table->setOpaque(false);
    table->setDataSource(dataSource);
    table->setDelegate(delegate);
    ui::TableView* installed = root->addSubview(std::move(table));
    applyBackgrounds(root, installed);
    return installed;
}

void reloadWhenResized(ui::TableView* table, ResizeReload side)
{
    new ResizeWatcher(table, side); // owned by the table
}

void applyBackgrounds(ui::View* root, ui::TableView* table)
{
    root->setBackgroundColor(iOS6Theme::pinstripeBackground());
    if (!table)
        return;
    table->setBackgroundColor(ui::Color::clear());
    table->setBackgroundView(nullptr);
}

double rowContentWidth(const ui::TableView* table)
{
    const double width = table->bounds().width();
    // The glossy look takes the grouped margin off both sides. For example, a width of 320 with a
    // margin of 10 gives 300.
    return IsIOS7OrLater() ? width : width - 2 * ui::TableViewCell::groupedMargin(width);
}

bool textLargerThanDefault()
{
    // The base size of 10 is scaled by the user's text size; any result above 10, such as 12,
    // counts as larger.
    return iOS6Theme::fontPointSizeForBase(10) > 10;
}

void fitRowTitle(ui::Label* title, const ui::View* row)
{
    if (!title || !row || !textLargerThanDefault())
        return;
    const QRectF frame = title->frame();
    const double natural = title->sizeThatFits(frame.width()).width();
    // A title that already fits keeps its frame.
    if (natural <= frame.width())
        return;
    constexpr double Gap = 8;
    double right = row->bounds().width();
    for (const ui::View* view : row->subviews()) {
        const auto* label = qobject_cast<const ui::Label*>(view);
        if (view == title || view->isHidden() || (label && label->text().isEmpty()))
            continue; // an emptied label of a reused cell keeps its old frame but shows nothing
        const QRectF beside = view->frame();
        // Only visible views that start to the right of the title's left edge and overlap it
        // vertically limit the room.
        if (beside.left() > frame.left() && beside.top() < frame.bottom() && beside.bottom() > frame.top())
            right = std::min(right, beside.left() - Gap);
    }
    // The title never gets wider than its text needs, and it only ever grows, never shrinks.
    const double width = std::min(right - frame.left(), natural);
    if (width > frame.width())
        title->setFrame(QRectF(frame.topLeft(), QSizeF(width, frame.height())));
}

double heightAtTextSize(double given, double needed)
{
    return textLargerThanDefault() ? std::max(given, needed) : given;
}

double wrappedHeight(const QString& text, double width, const ui::Font& font)
{
    // Rounding up keeps a fractional line height from clipping the last line.
    return std::ceil(ui::TextLayout::boundingRect(ui::AttributedString(text), width, font).height());
}

void showTextRow(ui::TableViewCell* cell, const TextRow& row)
{
    ui::Label* label = cell->textLabel();
    label->setText(row.text);
    label->setFont(row.font);
    // Zero lines means unlimited wrapping.
    label->setNumberOfLines(textLargerThanDefault() ? 0 : 1);
    cell->setAccessoryType(row.accessory);
}

double textRowHeight(const ui::TableView* table, const TextRow& row)
{
    constexpr double Margin = 8; // above and below together, the separator's point included
    const double width = ui::TableViewCell::defaultTextWidth(table->bounds().width(), table->style(), sys::Device::flatLook(), row.accessory);
    // For example, a wrapped title 52 points high needs 60 with the margin, which is more than 44.
    // At the default size or below, the height is always 44.
    return heightAtTextSize(44, wrappedHeight(row.text, width, row.font) + Margin);
}

}
