/*
 * Opens a premultiplied bitmap of a size in points at a scale and keeps a Painter on it; image()
 * copies out what has been drawn so far. The constructor leaves the context without a painter when
 * the pixel size is out of range or the allocation fails, and image() checks for that.
 */
#include "ui/ImageContext.h"

#include "ui/Screen.h"

#include <cmath>

namespace ui {

namespace {

// The largest allowed side, in device pixels.
constexpr double kLargestSide = 16384;

}

ImageContext::ImageContext(const QSizeF& size, Opacity opacity, double scale)
    : m_size(size)
{
    m_scale = scale == 0.0 ? Screen::scale() : scale;
    // The negated test also turns a NaN scale into 1.
    if (!(m_scale >= 1.0))
        m_scale = 1.0;
    // The small epsilon stops floating-point error from adding a pixel: a product that should be
    // 15 but lands just above it still gives 15.
    double width = std::ceil(size.width() * m_scale - 1e-9);
    double height = std::ceil(size.height() * m_scale - 1e-9);
    if (!(width >= 1 && height >= 1 && width <= kLargestSide && height <= kLargestSide))
        return;
    m_bitmap = QImage(static_cast<int>(width), static_cast<int>(height), QImage::Format_ARGB32_Premultiplied);
    if (m_bitmap.isNull())
        return;
    m_bitmap.setDevicePixelRatio(m_scale);
    m_bitmap.fill(opacity == Opacity::Opaque ? Qt::black : Qt::transparent);
    m_painter = std::make_unique<Painter>(m_bitmap);
}

ImageContext::~ImageContext()
{
    // Painting on the bitmap ends before the bitmap is released.
    m_painter.reset();
}

ImagePtr ImageContext::image()
{
    if (!m_painter)
        return nullptr;
    // The raster painter writes straight into the bitmap, so a deep copy holds everything drawn so far.
    QImage copy = m_bitmap.copy();
    return std::make_shared<Image>(std::move(copy), m_scale);
}

}
