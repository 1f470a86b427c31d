#pragma once

namespace ui {
class TableView;
class TableViewDataSource;
class TableViewDelegate;
class View;
}

// What every grouped-table screen (settings, model and character management, the provider and character
// forms, the log viewer) stands on: one grouped table over the whole view, on the pinstripe background, with
// a clear table background and no background view. Main thread only.
namespace GroupedTableScreen {

// Makes that table over `root` (it follows root's size), wired to the data source and delegate, and puts the
// backgrounds on. Root owns the table.
ui::TableView* install(ui::View* root, ui::TableViewDataSource* dataSource, ui::TableViewDelegate* delegate);

// Which change of the table's size rebuilds its rows.
enum class ResizeReload { Width, Height };

// Rebuilds the table's rows whenever that side of it changes, for screens that place a row's controls from
// the row's width, or size a row from the screen's height, as they build it.
void reloadWhenResized(ui::TableView* table, ResizeReload side);

// Puts the backgrounds on again, as a theme change needs; `table` may be null.
void applyBackgrounds(ui::View* root, ui::TableView* table);

}
