#pragma once

#include "ui/Color.h"
#include "ui/Geometry.h"

#include <QImage>
#include <QSizeF>
#include <QString>
#include <memory>

namespace ui {

class Image;
// Images are immutable and shared; a null pointer is "no image".
using ImagePtr = std::shared_ptr<const Image>;

// A bitmap with a scale (device pixels per point) and, when stretchable, cap insets in points: the parts
// inside the caps keep their size and the single point between them is stretched.
class Image final {
public:
    // The bitmap's device pixel ratio is set to `scale`.
    Image(QImage bitmap, double scale, EdgeInsets capInsets = {});

    // An image of the application's resources ($VELMORA_RESOURCES or "resources" beside the program):
    // "<name>@2x.png" on a 2× screen when present, else "<name>.png". Null when neither can be read.
    static ImagePtr named(const QString& name);

    QSizeF size() const { return m_size; }
    double scale() const { return m_scale; }
    const QImage& bitmap() const { return m_bitmap; }
    EdgeInsets capInsets() const { return m_capInsets; }
    bool isStretchable() const { return !m_capInsets.isZero(); }
    double leftCapWidth() const { return m_capInsets.left; }
    double topCapHeight() const { return m_capInsets.top; }

    // A stretchable copy: `leftCap` points on the left and `topCap` on the top stay fixed, the point after
    // each cap stretches and the rest stays fixed too. A cap of 0 leaves that axis to plain scaling.
    // Null when a cap does not leave room for the stretched point.
    ImagePtr stretchable(double leftCap, double topCap) const;

    // The pixel at a point (x, y) in points, unpremultiplied, for tests and tools.
    QColor pixelAt(double x, double y) const;

private:
    QImage m_bitmap;
    double m_scale { 1.0 };
    QSizeF m_size;
    EdgeInsets m_capInsets;
};

}
