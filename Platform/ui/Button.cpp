/*
 * Implements a button that draws one of three looks (Custom, System, DetailDisclosure) in a flat
 * or a glossy style. Titles, colours, shadows and images are kept in per-state tables, and
 * lookup() resolves a state through exact, selected and normal entries. The title is a
 * non-interactive Label subview; refreshTitle() pushes the resolved text, colour and shadow into
 * it and places it. layoutContent() is the single geometry routine: imageRect(), titleRect() and
 * layoutSubviews() all read from it. paintEvent() draws the look first, then the background image,
 * then the image, darkening or dimming Custom images as the state calls for.
 */
#include "ui/Button.h"

#include "ui/Label.h"
#include "ui/Painter.h"
#include "ui/Path.h"

#include <QPainter>
#include <cmath>

namespace ui {

namespace {

// The dark slate blue of a standard button's title in the glossy look.
constexpr Color GlossyTitle(0.196, 0.310, 0.522);

// The image drawn into a layer of the target's size and darkened where it has pixels, as a pressed
// button shows its images.
void drawDarkened(Painter& target, const Image& image, const QRectF& rect)
{
    // The layer spans from the origin to the rect's far corner at device scale, at least one pixel
    // each way, and is later drawn at (0, 0). This keeps the rect's coordinates valid inside it.
    double scale = target.scale();
    QImage layer(std::max(1, int(std::ceil((rect.right()) * scale))), std::max(1, int(std::ceil(rect.bottom() * scale))),
        QImage::Format_ARGB32_Premultiplied);
    layer.setDevicePixelRatio(scale);
    layer.fill(Qt::transparent);
    {
        Painter layerPainter(layer);
        layerPainter.drawImage(image, rect);
    }
    {
        QPainter shade(&layer);
        // SourceAtop shades only where the image left pixels, so transparent areas stay clear.
        shade.setCompositionMode(QPainter::CompositionMode_SourceAtop);
        shade.fillRect(rect, QColor::fromRgbF(0, 0, 0, 0.35f));
    }
    target.qpainter().drawImage(QPointF(0, 0), layer);
}

}

Button::Button(ButtonType type, const QRectF& frame, QWidget* parent)
    : Control(frame, parent)
    , m_type(type)
{
    auto label = std::make_unique<Label>();
    // The label must not take touches, or taps on the title would never reach the button.
    label->setUserInteractionEnabled(false);
    label->setShadowOffset(QSizeF(0, 0));
    label->setFont(usesFlatLook() ? Font::systemFont(15) : Font::boldSystemFont(15));
    m_titleLabel = addSubview(std::move(label));
    // Hidden until refreshTitle() finds a non-empty title.
    m_titleLabel->hide();
    // Screens set the title label's font after the title, as the platform allows; the title is placed again.
    m_titleLabel->setSizeMayHaveChangedHandler([this] { setNeedsLayout(); });
    refreshTitle();
}

Button::~Button() = default;

template<typename T>
std::optional<T> Button::lookup(const QMap<ControlStates, T>& table, ControlStates state)
{
    // Example: for Highlighted|Selected with no exact entry, a Selected entry wins, then Normal;
    // with neither, there is no value.
    auto exact = table.constFind(state);
    if (exact != table.constEnd())
        return *exact;
    // Highlighted while selected falls back to selected before normal, as the platform does.
    if ((state & ControlState::Selected) && state != ControlState::Selected) {
        auto selected = table.constFind(ControlState::Selected);
        if (selected != table.constEnd())
            return *selected;
    }
    auto normal = table.constFind(ControlState::Normal);
    if (normal != table.constEnd())
        return *normal;
    return std::nullopt;
}

void Button::setTitle(const QString& title, ControlStates state)
{
    // A null string removes the entry, so the state falls back. An empty but non-null string is
    // stored, which hides the title in that state.
    if (title.isNull())
        m_titles.remove(state);
    else
        m_titles.insert(state, title);
    refreshTitle();
}

QString Button::title(ControlStates state) const
{
    return lookup(m_titles, state).value_or(QString());
}

void Button::setTitleColor(const std::optional<Color>& color, ControlStates state)
{
    if (color)
        m_titleColors.insert(state, *color);
    else
        m_titleColors.remove(state);
    refreshTitle();
}

Color Button::titleColor(ControlStates state) const
{
    if (auto color = lookup(m_titleColors, state))
        return *color;
    // The default tint is systemBlue in the flat look and the slate blue in the glossy one.
    Color tint = tintColor().value_or(usesFlatLook() ? Color::systemBlue() : GlossyTitle);
    switch (m_type) {
    case ButtonType::Custom:
        // Custom buttons default to white in every state.
        return Color::white();
    case ButtonType::System:
    case ButtonType::DetailDisclosure:
        if (state & ControlState::Disabled)
            return Color::fromWhite(0.55);
        if (state & ControlState::Highlighted)
            return usesFlatLook() ? tint.withAlpha(0.2) : Color::white();
        return tint;
    }
    return Color::white();
}

void Button::setTitleShadowColor(const std::optional<Color>& color, ControlStates state)
{
    if (color)
        m_titleShadowColors.insert(state, *color);
    else
        m_titleShadowColors.remove(state);
    refreshTitle();
}

std::optional<Color> Button::titleShadowColor(ControlStates state) const
{
    return lookup(m_titleShadowColors, state);
}

void Button::setImage(const ImagePtr& image, ControlStates state)
{
    if (image)
        m_images.insert(state, image);
    else
        m_images.remove(state);
    // The image's width moves the title, so layout is needed as well as a repaint.
    setNeedsLayout();
    update();
}

ImagePtr Button::image(ControlStates state) const
{
    return lookup(m_images, state).value_or(nullptr);
}

void Button::setBackgroundImage(const ImagePtr& image, ControlStates state)
{
    if (image)
        m_backgroundImages.insert(state, image);
    else
        m_backgroundImages.remove(state);
    // Background images are drawn over the full bounds and do not affect layout, so a repaint is
    // enough.
    update();
}

ImagePtr Button::backgroundImage(ControlStates state) const
{
    return lookup(m_backgroundImages, state).value_or(nullptr);
}

void Button::setContentEdgeInsets(const EdgeInsets& insets)
{
    m_contentInsets = insets;
    setNeedsLayout();
    update();
}

void Button::setTitleEdgeInsets(const EdgeInsets& insets)
{
    m_titleInsets = insets;
    // Title insets only move the label, which is a subview, so no repaint is needed.
    setNeedsLayout();
}

void Button::setImageEdgeInsets(const EdgeInsets& insets)
{
    m_imageInsets = insets;
    // The image is drawn in paintEvent at imageRect(), so a repaint places it anew.
    update();
}

void Button::stateDidChange()
{
    refreshTitle();
    update();
}

void Button::refreshTitle()
{
    ControlStates current = state();
    QString text = title(current);
    m_titleLabel->setText(text);
    m_titleLabel->setTextColor(titleColor(current));
    m_titleLabel->setShadowColor(titleShadowColor(current));
    m_titleLabel->setVisible(!text.isEmpty());
    // The title's size can change with the state: place it again now, so what is shown is never stale.
    QRectF title = titleRect();
    m_titleLabel->setFrame(title);
}

void Button::layoutContent(QRectF* imageRectOut, QRectF* titleRectOut) const
{
    const EdgeInsets& c = m_contentInsets;
    QRectF content = bounds().adjusted(c.left, c.top, -c.right, -c.bottom);
    ImagePtr shownImage = currentImage();
    QSizeF imageSize = shownImage ? shownImage->size() : QSizeF(0, 0);
    QString text = currentTitle();
    QSizeF titleSize(0, 0);
    if (!text.isEmpty()) {
        titleSize = m_titleLabel->sizeThatFits(0);
        // The title is narrowed so that image, title and title insets fit the content width, and
        // it is never made negative.
        double room = content.width() - imageSize.width() - m_titleInsets.left - m_titleInsets.right;
        titleSize.setWidth(std::max(0.0, std::min(titleSize.width(), room)));
    }
    ContentHorizontalAlignment horizontal = contentHorizontalAlignment();
    // Fill gives the title all of the remaining width, not just its natural width.
    if (horizontal == ContentHorizontalAlignment::Fill && !text.isEmpty())
        titleSize.setWidth(std::max(0.0, content.width() - imageSize.width() - m_titleInsets.left - m_titleInsets.right));
    double group = imageSize.width() + titleSize.width();
    double x = content.x();
    if (horizontal == ContentHorizontalAlignment::Center)
        x = content.x() + (content.width() - group) / 2;
    else if (horizontal == ContentHorizontalAlignment::Right)
        x = content.right() - group;

    // Each part moves by its insets: fully towards the aligned side, by half the difference when centred.
    auto shiftX = [horizontal](const EdgeInsets& insets) {
        switch (horizontal) {
        case ContentHorizontalAlignment::Left:
        case ContentHorizontalAlignment::Fill:
            return insets.left;
        case ContentHorizontalAlignment::Right:
            return -insets.right;
        case ContentHorizontalAlignment::Center:
            break;
        }
        return (insets.left - insets.right) / 2;
    };
    ContentVerticalAlignment vertical = contentVerticalAlignment();
    auto place = [&](QSizeF size, const EdgeInsets& insets, double left) {
        // By default the part is centred vertically, shifted by half of top minus bottom. Top and
        // Bottom pin it to that edge plus the inset; Fill also stretches its height.
        double y = content.y() + (content.height() - size.height()) / 2 + (insets.top - insets.bottom) / 2;
        if (vertical == ContentVerticalAlignment::Top)
            y = content.y() + insets.top;
        else if (vertical == ContentVerticalAlignment::Bottom)
            y = content.bottom() - size.height() - insets.bottom;
        else if (vertical == ContentVerticalAlignment::Fill) {
            y = content.y() + insets.top;
            size.setHeight(content.height() - insets.top - insets.bottom);
        }
        return QRectF(QPointF(left + shiftX(insets), y), size);
    };
    if (imageRectOut)
        *imageRectOut = place(imageSize, m_imageInsets, x);
    if (titleRectOut)
        *titleRectOut = place(titleSize, m_titleInsets, x + imageSize.width());
}

QRectF Button::imageRect() const
{
    QRectF rect;
    layoutContent(&rect, nullptr);
    return rect;
}

QRectF Button::titleRect() const
{
    QRectF rect;
    layoutContent(nullptr, &rect);
    return rect;
}

void Button::layoutSubviews()
{
    m_titleLabel->setFrame(titleRect());
}

bool Button::darkensImages() const
{
    // Only a highlighted Custom button that adjusts when highlighted darkens its images.
    if (!isHighlighted() || !m_adjustsWhenHighlighted || m_type != ButtonType::Custom)
        return false;
    ControlStates pressed = state();
    // Images set for the exact pressed state are shown as they are, not darkened.
    return !m_images.contains(pressed) && !m_backgroundImages.contains(pressed);
}

void Button::drawSystemLook(Painter& painter) const
{
    if (usesFlatLook())
        return; // the flat standard button is its title alone
    // The half-point inset puts the one-point border on pixel centres; the extra point at the
    // bottom leaves room for the white line drawn one point lower.
    QRectF body = bounds().adjusted(0.5, 0.5, -0.5, -1.5);
    Path shape = Path::roundedRect(body, 9);
    // A faint white line under the border, as if pressed into the page.
    painter.save();
    painter.setStrokeColor(Color::fromWhite(1, 0.6));
    painter.strokePath(Path::roundedRect(body.translated(0, 1), 9));
    painter.restore();
    painter.save();
    // The gradient is clipped to the rounded shape, and the border is stroked after it so it sits
    // on top.
    painter.clip(shape);
    if (isHighlighted()) {
        painter.drawLinearGradient({ { 0, Color(0.02, 0.55, 0.96) }, { 1, Color(0.01, 0.37, 0.90) } }, body.topLeft(),
            body.bottomLeft());
    } else {
        painter.drawLinearGradient({ { 0, Color::white() }, { 1, Color::fromWhite(0.93) } }, body.topLeft(), body.bottomLeft());
    }
    painter.restore();
    painter.setStrokeColor(Color::fromWhite(0.55));
    painter.strokePath(shape);
}

void Button::drawDisclosureLook(Painter& painter) const
{
    // The disc is at most 22 points across, two less than the smaller of the sides and 24. At or
    // below 4 points, meaning sides of 6 or less, nothing is drawn.
    double diameter = std::min({ bounds().width(), bounds().height(), 24.0 }) - 2;
    if (diameter <= 4)
        return;
    QRectF circle(bounds().center().x() - diameter / 2, bounds().center().y() - diameter / 2, diameter, diameter);
    Color tint = tintColor().value_or(Color::systemBlue());
    if (usesFlatLook()) {
        Color ink = isHighlighted() ? tint.withAlpha(0.3) : tint;
        painter.setStrokeColor(ink);
        painter.setLineWidth(1);
        painter.strokeEllipse(circle.adjusted(1, 1, -1, -1));
        painter.setFillColor(ink);
        // Every flat-look measure scales with diameter / 22: a dot above a bar, both the ink
        // colour.
        double unit = diameter / 22;
        QPointF c = circle.center();
        painter.fillEllipse(QRectF(c.x() - 1.1 * unit, c.y() - 6 * unit, 2.2 * unit, 2.2 * unit));
        painter.fillRect(QRectF(c.x() - 1 * unit, c.y() - 2 * unit, 2 * unit, 8 * unit));
        return;
    }
    // White ring with a soft shadow, a glossy blue disc and a white chevron.
    painter.save();
    painter.setShadow(QPointF(0, 1), 2, Color::fromWhite(0, 0.5));
    painter.setFillColor(Color::white());
    painter.fillEllipse(circle);
    painter.restore();
    QRectF disc = circle.adjusted(2, 2, -2, -2);
    painter.save();
    painter.clip(Path::ellipse(disc));
    Color top = isHighlighted() ? Color(0.10, 0.35, 0.75) : Color(0.27, 0.55, 0.95);
    Color bottom = isHighlighted() ? Color(0.02, 0.22, 0.60) : Color(0.05, 0.33, 0.82);
    painter.drawLinearGradient({ { 0, top }, { 1, bottom } }, disc.topLeft(), disc.bottomLeft());
    painter.setFillColor(Color::fromWhite(1, 0.3));
    // An oversized ellipse raised above the disc and clipped to it whitens the disc's upper part
    // as a gloss.
    painter.fillEllipse(QRectF(disc.x() - disc.width() * 0.3, disc.y() - disc.height() * 0.55, disc.width() * 1.6,
        disc.height()));
    painter.restore();
    QPointF c = disc.center();
    double arm = disc.width() * 0.2;
    Path chevron;
    chevron.moveTo(QPointF(c.x() - arm * 0.5, c.y() - arm));
    chevron.lineTo(QPointF(c.x() + arm * 0.5, c.y()));
    chevron.lineTo(QPointF(c.x() - arm * 0.5, c.y() + arm));
    painter.setStrokeColor(Color::white());
    // The chevron's stroke scales with the disc but is never thinner than 1.5 points.
    painter.setLineWidth(std::max(1.5, diameter / 9));
    painter.setLineCap(LineCap::Round);
    painter.setLineJoin(LineJoin::Round);
    painter.strokePath(chevron);
}

void Button::paintEvent(QPaintEvent* event)
{
    View::paintEvent(event);
    QPainter widgetPainter(this);
    ImagePtr background = currentBackgroundImage();
    ImagePtr shownImage = currentImage();
    // A Custom button without images paints nothing more; its title is the label subview.
    if (m_type == ButtonType::Custom && !background && !shownImage)
        return;
    bool darken = darkensImages();
    // A disabled Custom button is drawn at half opacity unless an image was set for that exact
    // state.
    bool dim = !isEnabled() && m_type == ButtonType::Custom && !m_images.contains(state());
    paintLook(widgetPainter, [&](Painter& painter) {
        if (m_type == ButtonType::System)
            drawSystemLook(painter);
        else if (m_type == ButtonType::DetailDisclosure)
            drawDisclosureLook(painter);
        if (dim)
            painter.qpainter().setOpacity(0.5);
        if (background) {
            if (darken)
                drawDarkened(painter, *background, bounds());
            else
                painter.drawImage(*background, bounds());
        }
        if (shownImage) {
            if (darken)
                drawDarkened(painter, *shownImage, imageRect());
            else
                painter.drawImage(*shownImage, imageRect());
        }
    });
}

}
