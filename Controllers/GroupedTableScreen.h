#pragma once

#include "ui/Font.h"
#include "ui/TableViewCell.h"

#include <QString>

namespace ui {
class Label;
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

// The width of a row's content view in `table` when the row has no accessory: inside the grouped margins in
// the glossy look, the table's whole width in the flat one. For sizing a row before it is built.
double rowContentWidth(const ui::TableView* table);

// True at the text sizes above the default one, where the rows make room for their larger text; at the
// default size and below they keep their designed frames.
bool textLargerThanDefault();

// Above the default text size, a row title wider than its frame takes the free room on its right in `row`
// (its content view), up to 8 points before the nearest view beside it, so that it shows at its full size
// where the room allows instead of shrinking or being cut. Call it once the row's views are in place.
void fitRowTitle(ui::Label* title, const ui::View* row);

// Above the default text size, `needed` where it is more than `given`; else `given`, the designed height.
double heightAtTextSize(double given, double needed);

// The height of `text` in `font` wrapped at `width`, rounded up to whole points.
double wrappedHeight(const QString& text, double width, const ui::Font& font);

// A row that shows only its title, in its cell's text label: an action or a link.
struct TextRow {
    QString text;
    ui::Font font;
    ui::TableViewCellAccessoryType accessory { ui::TableViewCellAccessoryType::None };
};

// Puts the row's title, font and accessory into `cell`; above the default text size the title wraps instead of
// being cut with "…". Colour, alignment and selection style are the caller's.
void showTextRow(ui::TableViewCell* cell, const TextRow& row);

// The height of that row in `table`: 44 at the default text size and below; above it, as high as the wrapped
// title needs, with a small margin.
double textRowHeight(const ui::TableView* table, const TextRow& row);

}
