#pragma once

#include "ui/Image.h"
#include "ui/Painter.h"

#include <QImage>
#include <QSizeF>
#include <memory>

namespace ui {

// A bitmap drawing context of a size in points, at a scale: what the platform opens to draw an image.
// A transparent context starts fully transparent, an opaque one black. Use on one thread at a time.
class ImageContext final {
public:
    enum class Opacity { Transparent, Opaque };

    // A scale of 0 means the main screen's scale; a scale below 1 is taken as 1.
    explicit ImageContext(const QSizeF& size, Opacity opacity = Opacity::Transparent, double scale = 0.0);
    ~ImageContext();
    // The painter draws into this object's own bitmap, so a context never moves.
    ImageContext(const ImageContext&) = delete;
    ImageContext& operator=(const ImageContext&) = delete;

    // False when no bitmap could be made (a side under one device pixel, or too large).
    bool isValid() const { return m_painter != nullptr; }
    double scale() const { return m_scale; }
    QSizeF size() const { return m_size; }

    // Only when valid.
    Painter& painter() { return *m_painter; }

    // The image drawn so far (null when invalid). The context stays open.
    ImagePtr image();

private:
    QSizeF m_size;
    double m_scale { 1.0 };
    QImage m_bitmap;
    std::unique_ptr<Painter> m_painter;
};

}
