#include "Controllers/GroupedTableScreen.h"

#include "App/iOS6Theme.h"
#include "ui/TableView.h"

#include <memory>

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

void applyBackgrounds(ui::View* root, ui::TableView* table)
{
    root->setBackgroundColor(iOS6Theme::pinstripeBackground());
    if (!table)
        return;
    table->setBackgroundColor(ui::Color::clear());
    table->setBackgroundView(nullptr);
}

}
