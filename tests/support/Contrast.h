#pragma once

#include "ui/Color.h"

#include <QImage>
#include <QRectF>
#include <QString>
#include <functional>
#include <initializer_list>

class QWidget;

namespace ui {
class TableViewCell;
}

namespace test {

// WCAG 2 contrast ratio of two opaque colours: 1 (the same) to 21 (black on white).
double contrast(const ui::Color& a, const ui::Color& b);

// What a snapshot shows in an area: the colour that covers most of it, taken as the background, and the
// pixel that stands out from it most, the core of a mark's or a text's stroke, with their contrast.
struct DrawnContrast {
    ui::Color background;
    ui::Color mark;
    double ratio { 1.0 };
    // "#RRGGBB on #RRGGBB: ratio", for failure messages.
    QString describe() const;
};

// `area` is in points of the snapshotted view (the image's device pixel ratio gives the pixels). Give an
// area that lies inside one flat background, clear of its edges and corners (on a gradient the commonest
// colour is only one of its bands); partly transparent pixels count as laid over that background.
DrawnContrast drawnContrast(const QImage& snapshot, const QRectF& area);

// The view's rectangle in the coordinates of one of its ancestors.
QRectF rectIn(const QWidget* view, const QWidget* ancestor);

// The cell's checkmark as drawn: its accessory box in a snapshot of the cell.
DrawnContrast drawnCheckmark(ui::TableViewCell* cell);

// Runs `check` in dark mode once for each look given by its OS version ("6.1" glossy, "7.0" flat) and each of
// the six accents, under a trace that names them; light mode and the first accent come back afterwards.
void forEachDarkLookAndAccent(const std::function<void()>& check, std::initializer_list<const char*> versions = { "6.1", "7.0" });

}
