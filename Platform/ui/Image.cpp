/*
 * Builds immutable images from a bitmap and a scale, loads them from the resources folder by name,
 * derives stretchable copies and reads single pixels. The constructor converts every bitmap to
 * premultiplied ARGB32 and works out the size in points by dividing the pixel size by the scale.
 * The other methods work in points and convert back with that same scale.
 */
#include "ui/Image.h"

#include "sys/Paths.h"
#include "ui/Screen.h"

#include <QDir>
#include <QFileInfo>
#include <cmath>

namespace ui {

Image::Image(QImage bitmap, double scale, EdgeInsets capInsets)
    : m_bitmap(std::move(bitmap))
    , m_scale(scale > 0 ? scale : 1.0)
    , m_capInsets(capInsets)
{
    // A null bitmap is left as it is; any other bitmap ends up in one pixel format.
    if (m_bitmap.format() != QImage::Format_ARGB32_Premultiplied && !m_bitmap.isNull())
        m_bitmap = m_bitmap.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    m_bitmap.setDevicePixelRatio(m_scale);
    // Example: a 200×100 bitmap at scale 2 measures 100×50 points.
    m_size = QSizeF(m_bitmap.width() / m_scale, m_bitmap.height() / m_scale);
}

ImagePtr Image::named(const QString& name)
{
    // Both candidate names begin with `name`, so checking the longer one refuses a bad name before
    // either file is looked up.
    if (!sys::Paths::isPlainFileName(name + QStringLiteral("@2x.png")))
        return nullptr;
    QDir folder(sys::Paths::resources());
    struct Candidate {
        QString file;
        double scale;
    };
    QList<Candidate> candidates;
    // On a screen of scale 2 or more, the @2x file is tried first at scale 2. The plain file is
    // always the fallback, at scale 1.
    if (Screen::scale() >= 2)
        candidates.append({ name + QStringLiteral("@2x.png"), 2.0 });
    candidates.append({ name + QStringLiteral(".png"), 1.0 });
    for (const auto& candidate : candidates) {
        QString path = folder.filePath(candidate.file);
        if (!QFileInfo(path).isFile())
            continue;
        QImage bitmap(path);
        // A file that exists but will not decode falls through to the next candidate instead of
        // ending the lookup.
        if (!bitmap.isNull())
            return std::make_shared<Image>(std::move(bitmap), candidate.scale);
    }
    return nullptr;
}

ImagePtr Image::stretchable(double leftCap, double topCap) const
{
    if (leftCap < 0 || topCap < 0)
        return nullptr;
    EdgeInsets insets;
    if (leftCap > 0) {
        if (leftCap + 1 > m_size.width())
            return nullptr;
        insets.left = leftCap;
        // Example: on a 21-point-wide image, leftCap 10 gives left 10 and right 10, leaving
        // exactly one point to stretch. A leftCap of 21 would need 22 points, so the result is
        // null.
        insets.right = m_size.width() - leftCap - 1;
    }
    if (topCap > 0) {
        if (topCap + 1 > m_size.height())
            return nullptr;
        insets.top = topCap;
        insets.bottom = m_size.height() - topCap - 1;
    }
    // The copy keeps the same bitmap and scale; only the insets differ.
    return std::make_shared<Image>(m_bitmap, m_scale, insets);
}

QColor Image::pixelAt(double x, double y) const
{
    // Points become device pixels by multiplying by the scale and flooring. At scale 2, point
    // (1.3, 0.7) reads pixel (2, 1).
    int px = static_cast<int>(std::floor(x * m_scale));
    int py = static_cast<int>(std::floor(y * m_scale));
    if (px < 0 || py < 0 || px >= m_bitmap.width() || py >= m_bitmap.height())
        return QColor(0, 0, 0, 0);
    return m_bitmap.pixelColor(px, py);
}

}
