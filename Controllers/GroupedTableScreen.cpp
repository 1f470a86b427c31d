#include "Controllers/GroupedTableScreen.h"

#include "App/iOS6Theme.h"
#include "ui/TableView.h"

#include <QEvent>
#include <QResizeEvent>
#include <memory>

namespace {

// Lives on the table as its child and watches its resizes.
class ResizeWatcher final : public QObject {
public:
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
            if (resize->oldSize().isValid() && changed)
                m_table->reloadData();
        }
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

}
