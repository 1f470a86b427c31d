/*
 * Measures the contrast a snapshot actually shows, for legibility tests. drawnContrast clips an
 * area given in points to the image's pixels, takes its most frequent colour as the background,
 * lays every other distinct colour over it and keeps the one that contrasts most. drawnCheckmark
 * applies this to a table cell's accessory box. forEachDarkLookAndAccent reruns a check in dark
 * mode across looks and accents, then resets the theme.
 */
#include "support/Contrast.h"

#include "App/iOS6Theme.h"
#include "support/OSVersion.h"

#include "ui/TableViewCell.h"
#include "ui/Testing.h"

#include <QHash>
#include <QWidget>
#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>

namespace test {

namespace {

double relativeLuminance(const ui::Color& c)
{
    // Linearises one sRGB channel in 0..1: small values scale linearly, larger ones follow the 2.4
    // power curve, so 0 stays 0 and 1 stays 1.
    auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * channel(c.red()) + 0.7152 * channel(c.green()) + 0.0722 * channel(c.blue());
}

}

double contrast(const ui::Color& a, const ui::Color& b)
{
    const double la = relativeLuminance(a);
    const double lb = relativeLuminance(b);
    // The 0.05 offset keeps black finite: white on black gives (1 + 0.05) / (0 + 0.05) = 21.
    // Taking max and min makes the argument order irrelevant.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QString DrawnContrast::describe() const
{
    return QStringLiteral("%1 on %2: %3").arg(mark.toQColor().name(), background.toQColor().name()).arg(ratio, 0, 'f', 2);
}

DrawnContrast drawnContrast(const QImage& snapshot, const QRectF& area)
{
    const double scale = snapshot.devicePixelRatio();
    // Points become device pixels, rounded outward, then clipped to the image; at ratio 2 the area
    // (10, 10, 4, 4) covers pixels 20..27 on each axis.
    const QRect pixels = QRectF(area.topLeft() * scale, area.size() * scale).toAlignedRect() & snapshot.rect();
    // After conversion, pixel() returns unpremultiplied ARGB, which QColor::fromRgba reads as is.
    const QImage image = snapshot.convertToFormat(QImage::Format_ARGB32);
    QHash<QRgb, int> counts;
    QRgb commonest = 0;
    for (int y = pixels.top(); y <= pixels.bottom(); ++y) {
        for (int x = pixels.left(); x <= pixels.right(); ++x) {
            const QRgb pixel = image.pixel(x, y);
            // Of two colours as common, the one counted first: the answer never hangs on the hash's order.
            if (++counts[pixel] > counts.value(commonest))
                commonest = pixel;
        }
    }
    DrawnContrast result;
    // An area lying wholly outside the image counts nothing and gets the default result, with
    // ratio 1.
    if (counts.isEmpty())
        return result;
    // The background's own alpha is dropped, so it is always opaque and blending over it below is
    // well defined.
    result.background = ui::Color::fromQColor(QColor(commonest)).withAlpha(1.0);
    result.mark = result.background;
    for (auto it = counts.keyBegin(); it != counts.keyEnd(); ++it) {
        const QColor pixel = QColor::fromRgba(*it);
        const double a = pixel.alphaF();
        const ui::Color over(a * pixel.redF() + (1 - a) * result.background.red(), a * pixel.greenF() + (1 - a) * result.background.green(),
            a * pixel.blueF() + (1 - a) * result.background.blue());
        const double ratio = contrast(over, result.background);
        // Strictly greater than the starting ratio of 1, so when no colour stands out the mark
        // stays equal to the background.
        if (ratio > result.ratio) {
            result.ratio = ratio;
            result.mark = over;
        }
    }
    return result;
}

QRectF rectIn(const QWidget* view, const QWidget* ancestor)
{
    return QRectF(view->mapTo(ancestor, QPoint(0, 0)), view->size());
}

DrawnContrast drawnCheckmark(ui::TableViewCell* cell)
{
    return drawnContrast(ui::testing::snapshot(cell), cell->accessoryFrame());
}

void forEachDarkLookAndAccent(const std::function<void()>& check, std::initializer_list<const char*> versions)
{
    iOS6Theme::setDarkMode(true);
    for (const char* version : versions) {
        // The look object stays in scope for all six accents of its version.
        OSVersion look(version);
        for (int accent = 0; accent < 6; ++accent) {
            SCOPED_TRACE(QStringLiteral("%1, accent %2").arg(QLatin1String(version), iOS6Theme::accentColorName(accent)).toStdString());
            iOS6Theme::setAccentColorIndex(accent);
            check();
        }
    }
    // Only reached when check returns normally; failed EXPECT checks do return, so the reset still
    // happens.
    iOS6Theme::setAccentColorIndex(0);
    iOS6Theme::setDarkMode(false);
}

}
