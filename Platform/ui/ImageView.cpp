/*
 * Draws an image view's image into its bounds. The setters store the image, the highlight state or
 * the content mode and schedule a repaint. paintEvent uses the highlighted image only while
 * highlighted and when one is set, places it with imageRect and draws it. A stretchable image is
 * first rendered through Painter into an offscreen canvas so that its caps keep their size.
 */
#include "ui/ImageView.h"

#include "ui/Painter.h"

#include <QPainter>
#include <algorithm>
#include <cmath>

namespace ui {

ImageView::ImageView(const QRectF& frame, QWidget* parent)
    : View(frame, parent)
{
}

// The frame is the image's size at the origin; a null image gives an empty frame.
ImageView::ImageView(ImagePtr image, QWidget* parent)
    : View(image ? QRectF(QPointF(), image->size()) : QRectF(), parent)
    , m_image(std::move(image))
{
}

void ImageView::setImage(ImagePtr image)
{
    m_image = std::move(image);
    update();
}

void ImageView::setHighlightedImage(ImagePtr image)
{
    m_highlightedImage = std::move(image);
    update();
}

void ImageView::setHighlighted(bool highlighted)
{
    if (m_highlighted == highlighted)
        return;
    m_highlighted = highlighted;
    update();
}

void ImageView::setContentMode(ContentMode mode)
{
    m_contentMode = mode;
    update();
}

QSizeF ImageView::sizeThatFits() const
{
    return m_image ? m_image->size() : QSizeF();
}

void ImageView::sizeToFit()
{
    setFrame(QRectF(frame().topLeft(), sizeThatFits()));
}

const ImagePtr& ImageView::shownImage() const
{
    return m_highlighted && m_highlightedImage ? m_highlightedImage : m_image;
}

QRectF ImageView::imageRect(const QSizeF& imageSize, const QSizeF& boundsSize, ContentMode mode)
{
    QRectF all(QPointF(), boundsSize);
    // An empty size cannot be divided by, so like ScaleToFill it simply fills the bounds.
    if (imageSize.isEmpty() || boundsSize.isEmpty() || mode == ContentMode::ScaleToFill)
        return all;
    double sx = boundsSize.width() / imageSize.width();
    double sy = boundsSize.height() / imageSize.height();
    // Center keeps s at 1: the image keeps its own size and is centred, and may overflow the
    // bounds.
    double s = 1.0;
    if (mode == ContentMode::ScaleAspectFit)
        s = std::min(sx, sy);
    else if (mode == ContentMode::ScaleAspectFill)
        s = std::max(sx, sy);
    QSizeF size = imageSize * s;
    // Example: a 100×50 image in 200×200 bounds. Aspect fit scales by 2 to 200×100 at (0, 50);
    // aspect fill scales by 4 to 400×200 at (−100, 0).
    return QRectF(QPointF((boundsSize.width() - size.width()) / 2, (boundsSize.height() - size.height()) / 2), size);
}

void ImageView::paintEvent(QPaintEvent* event)
{
    // The base view paints first, so the image lands on top of it.
    View::paintEvent(event);
    const ImagePtr& image = shownImage();
    if (!image)
        return;
    QRectF target = imageRect(image->size(), bounds().size(), m_contentMode);
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // A clipping view with a radius cuts its picture at the rounded corners, as the platform's layer does.
    if (clipsToBounds() && cornerRadius() > 0) {
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setClipPath(clipPath());
    } else {
        // Aspect-fill and centred images can extend past the bounds; the clip keeps them inside
        // the view.
        painter.setClipRect(rect());
    }
    if (!image->isStretchable()) {
        painter.drawImage(target, image->bitmap());
        return;
    }
    // A stretchable image keeps its caps: drawn through the platform painter at the widget's resolution.
    double scale = std::max(1.0, painter.device()->devicePixelRatioF());
    // Each side rounds up and is at least one pixel.
    QImage canvas(std::max(1, int(std::ceil(target.width() * scale))), std::max(1, int(std::ceil(target.height() * scale))),
        QImage::Format_ARGB32_Premultiplied);
    canvas.setDevicePixelRatio(scale);
    canvas.fill(Qt::transparent);
    {
        Painter stretch(canvas);
        stretch.drawImage(*image, QRectF(QPointF(), target.size()));
    }
    painter.drawImage(target.topLeft(), canvas);
}

}
