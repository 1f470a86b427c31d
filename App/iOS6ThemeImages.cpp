/*
 * Draws the theme's generated bitmaps and the shared painting primitives. Each image opens a
 * transparent bitmap context at the screen scale and paints the shadow, the clipped gradient, the
 * gloss and the outline, in that order. It returns null on the 7.0 flat look or when no context
 * can be made. The bubble, card, slot, chip and leather bar are stored in the theme-image cache
 * under a key that names the mode, and setDarkMode empties that cache. The bar background, the
 * glass buttons and the transparent pixel are rebuilt on every call.
 */
#include "App/iOS6Theme.h"

#include "ui/ImageContext.h"
#include "ui/Painter.h"
#include "ui/Path.h"
#include "ui/Screen.h"

#include <QtMath>
#include <array>
#include <utility>

namespace {

// (column, row) cells of a 16 × 16 grid: the leather bar's grain.
constexpr std::array<std::pair<int, int>, 12> kNoiseCells { {
    { 2, 5 }, { 7, 2 }, { 13, 9 }, { 5, 14 }, { 9, 12 }, { 3, 15 },
    { 6, 1 }, { 11, 4 }, { 15, 8 }, { 1, 10 }, { 3, 13 }, { 0, 7 },
} };

// Parses through colorWithHex, so each literal is parsed once and then served from that cache.
ui::Color hex(const char* text)
{
    return iOS6Theme::colorWithHex(QString::fromLatin1(text));
}

// Reads the dark-mode flag at each call, like the palette getters.
ui::Color byMode(const char* light, const char* dark)
{
    return hex(iOS6Theme::isDarkMode() ? dark : light);
}

ui::Color white(double alpha)
{
    return ui::Color::fromWhite(1.0, alpha);
}

ui::Color black(double alpha)
{
    return ui::Color::fromWhite(0.0, alpha);
}

QString modeName()
{
    return iOS6Theme::isDarkMode() ? QStringLiteral("dark") : QStringLiteral("light");
}

// The generated images' bitmap context: not opaque, at the main screen's scale (1 at the least).
ui::ImageContext openContext(const QSizeF& size)
{
    // A scale below 1 is raised to 1.
    return ui::ImageContext(size, ui::ImageContext::Opacity::Transparent, std::max(1.0, ui::Screen::scale()));
}

ui::ImagePtr stretchOrPlain(const ui::ImagePtr& image, double leftCap, double topCap)
{
    if (!image)
        return nullptr;
    // When the stretchable version cannot be made, the plain image is returned, so callers still
    // get a bitmap.
    auto stretchy = image->stretchable(leftCap, topCap);
    return stretchy ? stretchy : image;
}

ui::ImagePtr cached(const QString& key)
{
    return iOS6Theme::_themeImageCache().value(key);
}

void store(const QString& key, const ui::ImagePtr& image)
{
    // A null image is not stored, so a failed build is tried again on the next call instead of
    // being cached.
    if (image)
        iOS6Theme::_themeImageCache().insert(key, image);
}

// The gradient colours at stops 0, 0.48 and 1, the alpha of the 1-point top highlight, and the
// outline's stroke colour.
struct GlassColors {
    ui::Color top, middle, bottom;
    double highlightAlpha;
    ui::Color outline;
};

// The glossy button shared by the neutral, accent and send buttons.
ui::ImagePtr glassButton(const QSizeF& size, const GlassColors& colors)
{
    double w = size.width();
    double h = size.height();
    // The negated tests refuse sizes under 2 points as well as NaN.
    if (IsIOS7OrLater() || !(w >= 2) || !(h >= 2))
        return nullptr;
    // Two extra points below the button hold its drop shadow.
    auto context = openContext(QSizeF(w, h + 2));
    if (!context.isValid())
        return nullptr;
    auto& p = context.painter();
    // Inset by half a point so that the 1-point outline stroked at the end falls on whole pixels
    // at scale 1.
    auto button = ui::Path::roundedRect(QRectF(0.5, 0.5, w - 1, h - 1), 5);

    // The white fill only casts the shadow; the clipped gradient that follows paints over it. The
    // save and restore keep the shadow off later drawing.
    p.save();
    p.setShadow(QPointF(0, 1.5), 1.5, black(0.25));
    p.setFillColor(ui::Color::white());
    p.fillPath(button);
    p.restore();

    p.save();
    p.clip(button);
    p.drawLinearGradient({ { 0, colors.top }, { 0.48, colors.middle }, { 1, colors.bottom } }, QPointF(0, 0), QPointF(0, h));
    // drawGlossInRect halves its rectangle again, so the gloss covers the top quarter: a 30-point
    // button gets gloss over its top 7.5 points.
    iOS6Theme::drawGlossInRect(QRectF(0, 0, w, h / 2), &p);
    p.setFillColor(white(colors.highlightAlpha));
    p.fillRect(QRectF(1, 1, w - 2, 1));
    p.setFillColor(black(0.12));
    p.fillRect(QRectF(1, h - 2.5, w - 2, 1));
    p.restore();

    // Stroked after the clip is restored, so the outline's full width shows instead of only its
    // inner half.
    p.setStrokeColor(colors.outline);
    p.setLineWidth(1);
    p.strokePath(button);
    return context.image();
}

}

// MARK: Primitives

void iOS6Theme::drawLinearGradientInRect(const QRectF& rect, ui::Painter* context, const ui::Color& topColor,
    const ui::Color& bottomColor)
{
    if (!context)
        return;
    context->save();
    // The clip limits the gradient to the rectangle; restore removes the clip afterwards.
    context->clipToRect(rect);
    context->drawLinearGradient({ { 0, topColor }, { 1, bottomColor } }, QPointF(rect.center().x(), rect.top()),
        QPointF(rect.center().x(), rect.bottom()));
    context->restore();
}

void iOS6Theme::drawGlossInRect(const QRectF& rect, ui::Painter* context)
{
    if (!context)
        return;
    // Fades from 45% white to clear over the top half of the given rectangle.
    drawLinearGradientInRect(QRectF(rect.x(), rect.y(), rect.width(), rect.height() / 2), context, white(0.45), white(0));
}

void iOS6Theme::drawOuterHairlineInRect(const QRectF& rect, ui::Painter* context, const std::optional<ui::Color>& color)
{
    if (!context || !color)
        return;
    context->save();
    context->setStrokeColor(*color);
    context->setLineWidth(1);
    // Inset by half a point so that the 1-point stroke stays inside the rectangle.
    context->strokeRect(ui::insetRect(rect, 0.5, 0.5));
    context->restore();
}

void iOS6Theme::drawInnerHighlightInRect(const QRectF& rect, ui::Painter* context)
{
    if (!context)
        return;
    context->save();
    context->setStrokeColor(white(0.55));
    context->setLineWidth(1);
    // A 1-point line placed 1.5 points in from the top, left and right edges.
    context->strokeLine(QPointF(rect.x() + 1.5, rect.y() + 1.5), QPointF(rect.x() + rect.width() - 1.5, rect.y() + 1.5));
    context->restore();
}

void iOS6Theme::fillRoundedButtonBackgroundInRect(const QRectF& rect, ui::Painter* context,
    const std::optional<ui::Color>& tintColor, bool highlighted)
{
    if (!context || !tintColor)
        return;
    context->save();
    context->clip(ui::Path::roundedRect(rect, 8));
    // Runs from the tint at the top to the tint 0.25 darker at the bottom. A highlighted button is
    // then dimmed with 15% black.
    drawLinearGradientInRect(rect, context, *tintColor, darkerColor(*tintColor, 0.25f));
    drawGlossInRect(rect, context);
    if (highlighted) {
        context->setFillColor(black(0.15));
        context->fillRect(rect);
    }
    context->restore();
    // Drawn after restore, outside the rounded clip, in the tint made 0.45 darker.
    drawOuterHairlineInRect(rect, context, darkerColor(*tintColor, 0.45f));
}

// MARK: Cache

QHash<QString, ui::ImagePtr>& iOS6Theme::_themeImageCache()
{
    static QHash<QString, ui::ImagePtr> cache;
    return cache;
}

void iOS6Theme::flushThemeImageCache()
{
    _themeImageCache().clear();
}

// MARK: Images

ui::ImagePtr iOS6Theme::barBackgroundImageWithHeight(double height)
{
    if (IsIOS7OrLater() || !(height >= 1))
        return nullptr;
    // One point wide; only the height carries the gradient.
    auto context = openContext(QSizeF(1, height));
    if (!context.isValid())
        return nullptr;
    auto& p = context.painter();
    bool dark = isDarkMode();
    if (dark)
        p.drawLinearGradient({ { 0, hex("#454545") }, { 0.45, hex("#2A2A2C") }, { 1, hex("#131313") } }, QPointF(0, 0),
            QPointF(0, height));
    else
        p.drawLinearGradient({ { 0, hex("#FAFAFB") }, { 0.5, hex("#DEDEE0") }, { 1, hex("#B4B4B9") } }, QPointF(0, 0),
            QPointF(0, height));
    // One device pixel measured in points: at scale 2 the lines are 0.5 points high. The top two
    // lines give a highlight with a dark rule under it, and the last line gives the bottom edge.
    double pixel = 1.0 / context.scale();
    p.setFillColor(white(dark ? 0.65 : 0.9));
    p.fillRect(QRectF(0, 0, 1, pixel));
    p.setFillColor(black(dark ? 0.85 : 0.12));
    p.fillRect(QRectF(0, pixel, 1, pixel));
    p.setFillColor(black(dark ? 1.0 : 0.35));
    p.fillRect(QRectF(0, height - pixel, 1, pixel));
    return context.image();
}

ui::ImagePtr iOS6Theme::glassButtonImageOfSize(const QSizeF& size, bool accent)
{
    GlassColors colors;
    // The accent colours ignore the mode; only the neutral button has a dark variant.
    if (accent)
        colors = { hex("#7BC4F5"), hex("#3E8EE0"), hex("#1E6AC8"), 0.8, hex("#1755A0") };
    else if (isDarkMode())
        colors = { hex("#424248"), hex("#333337"), hex("#1E1E22"), 0.5, hex("#0A0A0E") };
    else
        colors = { hex("#FFFFFF"), hex("#F0F0F2"), hex("#D0D0D6"), 0.5, hex("#98989E") };
    return glassButton(size, colors);
}

ui::ImagePtr iOS6Theme::greenGlassButtonImageOfSize(const QSizeF& size)
{
    return glassButton(size, { hex("#5A7FAA"), hex("#4A6A8E"), hex("#3A5A78"), 0.75, hex("#2E7A18") });
}

ui::ImagePtr iOS6Theme::stretchableBubbleImageForUser(bool user)
{
    bool dark = isDarkMode();
    // The key names both the side and the mode, for example bubble_user_dark, so each of the four
    // variants is cached separately.
    QString key = QStringLiteral("bubble_%1_%2").arg(user ? QStringLiteral("user") : QStringLiteral("ai"), modeName());
    if (auto image = cached(key))
        return image;
    // 64 × 72 points: the body spans y 2 to 64, and the tail reaches y 70.
    auto context = openContext(QSizeF(64, 72));
    if (!context.isValid())
        return nullptr;
    auto& p = context.painter();

    constexpr double r = 14;
    ui::Path bubble;
    bubble.moveTo(QPointF(16, 2));
    bubble.lineTo(QPointF(48, 2));
    bubble.addArc(QPointF(48, 16), r, qDegreesToRadians(-90.0), 0);
    bubble.lineTo(QPointF(62, 50));
    bubble.addArc(QPointF(48, 50), r, 0, qDegreesToRadians(90.0));
    // The user's tail points to the lower right, at (60, 70); the assistant's points to the lower
    // left, at (4, 70).
    if (user) {
        bubble.lineTo(QPointF(52, 64));
        bubble.lineTo(QPointF(60, 70));
        bubble.lineTo(QPointF(40, 64));
    } else {
        bubble.lineTo(QPointF(24, 64));
        bubble.lineTo(QPointF(4, 70));
        bubble.lineTo(QPointF(12, 64));
    }
    bubble.lineTo(QPointF(16, 64));
    bubble.addArc(QPointF(16, 50), r, qDegreesToRadians(90.0), qDegreesToRadians(180.0));
    bubble.lineTo(QPointF(2, 16));
    bubble.addArc(QPointF(16, 16), r, qDegreesToRadians(180.0), qDegreesToRadians(270.0));
    bubble.closeSubpath();

    // The black fill only casts the shadow; the gradient below covers it.
    p.save();
    p.setShadow(QPointF(0, 2), 3, black(0.22));
    p.fillPath(bubble);
    p.restore();

    p.save();
    p.clip(bubble);
    ui::Color top, bottom;
    if (user) {
        top = dark ? hex("#3A3A3C") : hex("#E5E5EA");
        bottom = dark ? hex("#2A2A2C") : hex("#C8C8CE");
    } else {
        top = dark ? hex("#2C2C2E") : hex("#F5F5F8");
        bottom = dark ? hex("#242426") : hex("#E8E8EC");
    }
    // The tail reaches below the gradient's end; it takes the bottom colour instead of the black.
    p.drawLinearGradient({ { 0, top }, { 1, bottom } }, QPointF(32, 2), QPointF(32, 64), ui::GradientExtent::AfterEnd);
    // The gloss fades from y 2 to 26 and is strongest on the light palette.
    double gloss = dark ? (user ? 0.22 : 0.16) : 0.62;
    p.drawLinearGradient({ { 0, white(gloss) }, { 1, white(0) } }, QPointF(32, 2), QPointF(32, 26));
    double highlight = user ? (dark ? 0.38 : 0.55) : (dark ? 0.30 : 0.85);
    p.setStrokeColor(white(highlight));
    p.setLineWidth(1);
    p.strokeLine(QPointF(7, 3.5), QPointF(57, 3.5));
    p.restore();

    p.setLineWidth(1);
    p.setStrokeColor(user ? (dark ? hex("#4A4A4C") : hex("#A8A8AE")) : (dark ? hex("#3A3A3C") : hex("#D8D8DC")));
    p.strokePath(bubble);

    // Caps of 30 and 40 points keep the rounded corners and the tail fixed while the middle
    // stretches.
    auto image = stretchOrPlain(context.image(), 30, 40);
    store(key, image);
    return image;
}

ui::ImagePtr iOS6Theme::stretchableCardBackgroundImage()
{
    if (IsIOS7OrLater())
        return nullptr;
    bool dark = isDarkMode();
    QString key = QStringLiteral("card_%1").arg(modeName());
    if (auto image = cached(key))
        return image;
    auto context = openContext(QSizeF(48, 48));
    if (!context.isValid())
        return nullptr;
    auto& p = context.painter();
    // Inset 1 point on each side of the 48-point bitmap to leave room for the shadow and the
    // outline.
    QRectF rect(1, 1, 46, 46);
    auto card = ui::Path::roundedRect(rect, 10);

    p.save();
    p.setShadow(QPointF(0, 1.5), 2, black(dark ? 0.35 : 0.18));
    p.setFillColor(byMode("#FFFFFF", "#2A2A2E"));
    p.fillPath(card);
    p.restore();

    p.save();
    p.clip(card);
    drawLinearGradientInRect(rect, &p, byMode("#FFFFFF", "#33333A"), byMode("#E9E9EC", "#232328"));
    p.setStrokeColor(white(dark ? 0.18 : 0.9));
    p.setLineWidth(1);
    p.strokeLine(QPointF(6, 2.5), QPointF(42, 2.5));
    p.restore();

    p.setLineWidth(1);
    p.setStrokeColor(byMode("#C9C9CF", "#3C3C42"));
    p.strokePath(card);

    auto image = stretchOrPlain(context.image(), 20, 20);
    store(key, image);
    return image;
}

ui::ImagePtr iOS6Theme::stretchableRecessedSlotImage()
{
    if (IsIOS7OrLater())
        return nullptr;
    bool dark = isDarkMode();
    QString key = QStringLiteral("slot_%1").arg(modeName());
    if (auto image = cached(key))
        return image;
    auto context = openContext(QSizeF(32, 32));
    if (!context.isValid())
        return nullptr;
    auto& p = context.painter();
    QRectF rect(1, 1, 30, 30);
    auto slot = ui::Path::roundedRect(rect, 8);

    p.save();
    p.clip(slot);
    // Darker at the top than the bottom, with a 2-point dark line under the top edge and a light
    // line at the bottom, so the slot reads as sunk in; it has no drop shadow.
    drawLinearGradientInRect(rect, &p, byMode("#DCDCDF", "#101013"), byMode("#ECECEF", "#1A1A1E"));
    p.setStrokeColor(black(dark ? 0.8 : 0.3));
    p.setLineWidth(2);
    p.strokeLine(QPointF(4, 2), QPointF(28, 2));
    p.setStrokeColor(white(dark ? 0.1 : 0.75));
    p.setLineWidth(1);
    p.strokeLine(QPointF(4, 29.5), QPointF(28, 29.5));
    p.restore();

    p.setLineWidth(1);
    p.setStrokeColor(byMode("#A8A8AE", "#000000"));
    p.strokePath(slot);

    auto image = stretchOrPlain(context.image(), 16, 16);
    store(key, image);
    return image;
}

ui::ImagePtr iOS6Theme::stretchableGlassChipImage()
{
    if (IsIOS7OrLater())
        return nullptr;
    QString key = QStringLiteral("chip_%1").arg(modeName());
    if (auto image = cached(key))
        return image;
    auto context = openContext(QSizeF(56, 34));
    if (!context.isValid())
        return nullptr;
    auto& p = context.painter();
    QRectF rect(1, 1, 54, 32);
    auto chip = ui::Path::roundedRect(rect, 9);

    p.save();
    p.setShadow(QPointF(0, 1), 1.5, black(0.2));
    p.setFillColor(ui::Color::white());
    p.fillPath(chip);
    p.restore();

    p.save();
    p.clip(chip);
    drawLinearGradientInRect(rect, &p, byMode("#FFFFFF", "#4A4A52"), byMode("#D3D3D9", "#26262C"));
    // Gloss over the top 16 points of the chip, of which drawGlossInRect fills the upper 8.
    drawGlossInRect(QRectF(1, 1, 54, 16), &p);
    p.restore();

    p.setLineWidth(1);
    p.setStrokeColor(byMode("#AAAAB0", "#55555C"));
    p.strokePath(chip);

    auto image = stretchOrPlain(context.image(), 24, 16);
    store(key, image);
    return image;
}

ui::ImagePtr iOS6Theme::menuLeatherBarImage()
{
    if (IsIOS7OrLater())
        return nullptr;
    double width = ui::Screen::bounds().width();
    // A screen under 100 points wide falls back to 320.
    if (width < 100)
        width = 320;
    constexpr double height = 64;
    // The key carries the width rounded to whole points, so bars of different widths are cached
    // apart. The drawing uses the same colours in both modes.
    QString key = QString::asprintf("leatherbar_%.0f_", width) + modeName();
    if (auto image = cached(key))
        return image;
    auto context = openContext(QSizeF(width, height));
    if (!context.isValid())
        return nullptr;
    auto& p = context.painter();
    p.drawLinearGradient({ { 0, hex("#4A4A52") }, { 0.5, hex("#2E2E34") }, { 1, hex("#141418") } }, QPointF(0, 0),
        QPointF(0, height));
    // Each cell puts a light speck at (column, row) and a dark one a column to the right, mirrored
    // in height: at width 320, cell (2, 5) gives a light speck at (40, 20) and a dark one at (60,
    // 40).
    for (const auto& [column, row] : kNoiseCells) {
        p.setFillColor(white(0.035));
        p.fillRect(QRectF(column * width / 16, row * height / 16, 2, 2));
        p.setFillColor(black(0.16));
        p.fillRect(QRectF((column + 1) * width / 16, (15 - row) * height / 16, 2, 2));
    }
    // Lines one device pixel high: a light line at the top, and at the bottom a dark line above a
    // faint light one.
    double pixel = 1.0 / context.scale();
    p.setFillColor(white(0.5));
    p.fillRect(QRectF(0, 0, width, pixel));
    p.setFillColor(black(0.85));
    p.fillRect(QRectF(0, height - 2 * pixel, width, pixel));
    p.setFillColor(white(0.22));
    p.fillRect(QRectF(0, height - pixel, width, pixel));
    auto image = context.image();
    store(key, image);
    return image;
}

ui::ImagePtr iOS6Theme::_transparentImage1x1()
{
    // Fixed at scale 1 and drawn on every call, on the flat look as well, unlike the other
    // generated images.
    ui::ImageContext context(QSizeF(1, 1), ui::ImageContext::Opacity::Transparent, 1);
    if (!context.isValid())
        return nullptr;
    context.painter().setFillColor(black(0));
    context.painter().fillRect(QRectF(0, 0, 1, 1));
    return context.image();
}
