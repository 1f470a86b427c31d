/*
 * Wraps a QPainter on a QImage and keeps its own state stack for fill, stroke, blend and shadow
 * next to QPainter's. The fill and stroke helpers build a Path and go through paint, which first
 * draws any shadow and then the shape. The shadow is drawn by rendering the shape into an
 * off-screen layer and blurring that layer's alpha with a separable Gaussian. Linear gradients
 * fill a wide band along their axis, and stretchable images are drawn as up to nine pieces with
 * their seams snapped to device pixels. save and restore must be paired so that the two state
 * stacks stay in step.
 */
#include "ui/Painter.h"

#include <QLinearGradient>
#include <algorithm>
#include <cmath>

namespace ui {

namespace {

QPainter::CompositionMode compositionFor(BlendMode mode)
{
    switch (mode) {
    case BlendMode::SourceIn:
        return QPainter::CompositionMode_SourceIn;
    case BlendMode::DestinationOut:
        return QPainter::CompositionMode_DestinationOut;
    case BlendMode::Normal:
        break;
    }
    // Normal, and any value not listed, maps to ordinary source-over drawing.
    return QPainter::CompositionMode_SourceOver;
}

Qt::FillRule qtRule(FillRule rule)
{
    return rule == FillRule::EvenOdd ? Qt::OddEvenFill : Qt::WindingFill;
}

std::vector<float> gaussianKernel(double sigma)
{
    // The radius is ceil(3σ), with a minimum of 1, and the weights are normalised to sum to 1; σ =
    // 1 gives radius 3 and seven taps.
    int radius = std::max(1, static_cast<int>(std::ceil(sigma * 3.0)));
    std::vector<float> kernel(static_cast<size_t>(2 * radius + 1));
    double sum = 0;
    for (int i = -radius; i <= radius; ++i) {
        double value = std::exp(-(i * i) / (2.0 * sigma * sigma));
        kernel[static_cast<size_t>(i + radius)] = static_cast<float>(value);
        sum += value;
    }
    for (auto& value : kernel)
        value = static_cast<float>(value / sum);
    return kernel;
}

// One pass of a separable blur along rows (horizontal) or columns, with transparent borders.
void blurPass(const std::vector<float>& in, std::vector<float>& out, int width, int height, const std::vector<float>& kernel,
    bool horizontal)
{
    // The kernel length is always 2r + 1, so halving it gives r back.
    int radius = static_cast<int>(kernel.size() / 2);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            float sum = 0;
            for (int k = -radius; k <= radius; ++k) {
                int sx = horizontal ? x + k : x;
                int sy = horizontal ? y : y + k;
                // Samples outside the image are skipped, which counts them as zero alpha so the
                // blur fades out at the borders.
                if (sx < 0 || sy < 0 || sx >= width || sy >= height)
                    continue;
                sum += in[static_cast<size_t>(sy) * width + sx] * kernel[static_cast<size_t>(k + radius)];
            }
            out[static_cast<size_t>(y) * width + x] = sum;
        }
    }
}

}

QImage blurredShadowMask(const QImage& source, double sigma, const Color& color)
{
    // Only the alpha of each pixel is used; the blur runs along rows into temp and then along
    // columns back into alpha.
    QImage image = source.format() == QImage::Format_ARGB32_Premultiplied
        ? source
        : source.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    int width = image.width();
    int height = image.height();
    std::vector<float> alpha(static_cast<size_t>(width) * height);
    for (int y = 0; y < height; ++y) {
        auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < width; ++x)
            alpha[static_cast<size_t>(y) * width + x] = qAlpha(line[x]) / 255.0f;
    }
    // A sigma of 0.01 or less skips the blur, so the mask keeps the shape's own edges.
    if (sigma > 0.01) {
        auto kernel = gaussianKernel(sigma);
        std::vector<float> temp(alpha.size());
        blurPass(alpha, temp, width, height, kernel, true);
        blurPass(temp, alpha, width, height, kernel, false);
    }
    QImage result(width, height, QImage::Format_ARGB32_Premultiplied);
    result.setDevicePixelRatio(source.devicePixelRatio());
    double r = std::clamp(color.red(), 0.0, 1.0);
    double g = std::clamp(color.green(), 0.0, 1.0);
    double b = std::clamp(color.blue(), 0.0, 1.0);
    double a = std::clamp(color.alpha(), 0.0, 1.0);
    for (int y = 0; y < height; ++y) {
        auto* line = reinterpret_cast<QRgb*>(result.scanLine(y));
        for (int x = 0; x < width; ++x) {
            // Coverage is the blurred alpha times the colour's alpha, and each channel is
            // premultiplied by it; a blurred alpha of 0.5 with colour alpha 0.8 gives coverage
            // 0.4, an alpha byte of 102 and a red byte of 102 for pure red.
            double coverage = std::clamp(static_cast<double>(alpha[static_cast<size_t>(y) * width + x]), 0.0, 1.0) * a;
            auto channel = [&](double c) { return static_cast<int>(std::lround(c * coverage * 255.0)); };
            line[x] = qRgba(channel(r), channel(g), channel(b), static_cast<int>(std::lround(coverage * 255.0)));
        }
    }
    return result;
}

Painter::Painter(QImage& target)
    : m_target(target)
    , m_painter(&target)
    , m_scale(target.devicePixelRatio() > 0 ? target.devicePixelRatio() : 1.0)
{
    m_painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
}

Painter::~Painter()
{
    m_painter.end();
}

void Painter::save()
{
    m_saved.push_back(m_state);
    m_painter.save();
}

void Painter::restore()
{
    // A restore with nothing saved does nothing, so an unpaired call does not pop QPainter's own
    // stack.
    if (m_saved.empty())
        return;
    m_state = m_saved.back();
    m_saved.pop_back();
    m_painter.restore();
}

void Painter::setBlendMode(BlendMode mode)
{
    m_state.blend = mode;
    m_painter.setCompositionMode(compositionFor(mode));
}

void Painter::setShadow(const QPointF& offset, double blur, const Color& color)
{
    // A negative blur is clamped to 0.
    m_state.shadow = Shadow { true, offset, std::max(0.0, blur), color };
}

void Painter::clearShadow()
{
    m_state.shadow = Shadow {};
}

void Painter::clip(const Path& path, FillRule rule)
{
    QPainterPath shape = path.qpath();
    shape.setFillRule(qtRule(rule));
    // A new clip intersects the current one, so clips only narrow until a restore.
    m_painter.setClipPath(shape, m_painter.hasClipping() ? Qt::IntersectClip : Qt::ReplaceClip);
}

void Painter::clipToRect(const QRectF& rect)
{
    m_painter.setClipRect(rect, m_painter.hasClipping() ? Qt::IntersectClip : Qt::ReplaceClip);
}

QPen Painter::strokePen() const
{
    QPen pen(QBrush(m_state.stroke.toQColor()), m_state.lineWidth);
    switch (m_state.cap) {
    case LineCap::Butt:
        pen.setCapStyle(Qt::FlatCap);
        break;
    case LineCap::Round:
        pen.setCapStyle(Qt::RoundCap);
        break;
    case LineCap::Square:
        pen.setCapStyle(Qt::SquareCap);
        break;
    }
    switch (m_state.join) {
    case LineJoin::Miter:
        pen.setJoinStyle(Qt::MiterJoin);
        pen.setMiterLimit(5.0);
        break;
    case LineJoin::Round:
        pen.setJoinStyle(Qt::RoundJoin);
        break;
    case LineJoin::Bevel:
        pen.setJoinStyle(Qt::BevelJoin);
        break;
    }
    return pen;
}

void Painter::paintShadowOf(const QPainterPath& path, const QBrush& brush, const QPen& pen)
{
    const Shadow& shadow = m_state.shadow;
    if (!shadow.active || shadow.color.alpha() <= 0)
        return;
    // The shape alone, unclipped, in a layer around its bounds; the layer's blurred alpha is the shadow.
    double sigma = shadow.blur * m_scale / 2.0;
    int margin = static_cast<int>(std::ceil(sigma * 3.0)) + 2;
    // A stroke can reach past the path's bounds by half its width plus its miter reach; with width
    // 2 and a miter limit of 5 that is 1 + 10 = 11.
    double halfPen = pen.style() == Qt::NoPen ? 0.0 : pen.widthF() / 2 + pen.widthF() * pen.miterLimit();
    QRectF shape = m_painter.transform().map(path).boundingRect().adjusted(-halfPen, -halfPen, halfPen, halfPen);
    QRect pixels = QRectF(shape.x() * m_scale, shape.y() * m_scale, shape.width() * m_scale, shape.height() * m_scale)
                       .toAlignedRect()
                       .adjusted(-margin, -margin, margin, margin);
    int reach = margin + static_cast<int>(std::ceil((std::abs(shadow.offset.x()) + std::abs(shadow.offset.y())) * m_scale));
    // The layer is cut to the target grown by the margin and the offset, so a shape drawn just off
    // the image can still cast a shadow onto it.
    pixels &= m_target.rect().adjusted(-reach, -reach, reach, reach);
    if (pixels.isEmpty())
        return;
    // The layer carries the scale as its ratio, so drawing in points fills it at device
    // resolution.
    QImage layer(pixels.size(), QImage::Format_ARGB32_Premultiplied);
    layer.setDevicePixelRatio(m_scale);
    layer.fill(Qt::transparent);
    QPointF origin(pixels.x() / m_scale, pixels.y() / m_scale);
    {
        QPainter painter(&layer);
        painter.setRenderHints(m_painter.renderHints());
        painter.translate(-origin);
        // Composing the target's world transform with the shift by -origin puts the shape in the
        // layer where it would land on the target, moved by the layer's corner.
        painter.setTransform(m_painter.transform(), true);
        painter.setPen(pen);
        painter.setBrush(brush);
        painter.drawPath(path);
    }
    QImage mask = blurredShadowMask(layer, sigma, shadow.color);
    m_painter.save();
    // The mask already holds the transformed shape, so it is drawn with no world transform, at its
    // origin in points plus the shadow offset.
    m_painter.resetTransform();
    m_painter.drawImage(origin + shadow.offset, mask);
    m_painter.restore();
}

void Painter::paint(const QPainterPath& path, const QBrush& brush, const QPen& pen)
{
    // The shadow goes down first so the shape covers it.
    paintShadowOf(path, brush, pen);
    m_painter.setPen(pen);
    m_painter.setBrush(brush);
    m_painter.drawPath(path);
}

void Painter::fillPath(const Path& path, FillRule rule)
{
    QPainterPath shape = path.qpath();
    shape.setFillRule(qtRule(rule));
    paint(shape, QBrush(m_state.fill.toQColor()), Qt::NoPen);
}

void Painter::strokePath(const Path& path)
{
    paint(path.qpath(), Qt::NoBrush, strokePen());
}

void Painter::fillRect(const QRectF& rect)
{
    fillPath(Path::rect(rect));
}

void Painter::fillEllipse(const QRectF& rect)
{
    fillPath(Path::ellipse(rect));
}

void Painter::strokeRect(const QRectF& rect)
{
    strokePath(Path::rect(rect));
}

void Painter::strokeEllipse(const QRectF& rect)
{
    strokePath(Path::ellipse(rect));
}

void Painter::strokeLine(const QPointF& from, const QPointF& to)
{
    Path line;
    line.moveTo(from);
    line.lineTo(to);
    strokePath(line);
}

void Painter::drawLinearGradient(const std::vector<GradientStop>& stops, const QPointF& start, const QPointF& end,
    GradientExtent extent)
{
    QPointF axis = end - start;
    double length = std::hypot(axis.x(), axis.y());
    // With no stops or a zero-length axis nothing is drawn.
    if (stops.empty() || length <= 0)
        return;
    QLinearGradient gradient(start, end);
    auto sorted = stops;
    // A stable sort keeps stops that share a location in the given order; locations are clamped to
    // 0 through 1.
    std::stable_sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return a.location < b.location; });
    for (const auto& stop : sorted)
        gradient.setColorAt(std::clamp(stop.location, 0.0, 1.0), stop.color.toQColor());
    // The band between the two lines at right angles to the axis, far wider than any image, and as far
    // beyond an end as the extent asks.
    constexpr double far = 1e5;
    // For start (0,0) and end (0,100), normal is (-1e5, 0) and along is (0, 1e5); an extent of
    // Both stretches the band to y = ±1e5, where the gradient pads with its end colours.
    QPointF normal(-axis.y() / length * far, axis.x() / length * far);
    QPointF along(axis.x() / length * far, axis.y() / length * far);
    bool before = extent == GradientExtent::BeforeStart || extent == GradientExtent::Both;
    bool after = extent == GradientExtent::AfterEnd || extent == GradientExtent::Both;
    QPointF from = before ? start - along : start;
    QPointF to = after ? end + along : end;
    QPainterPath band;
    band.moveTo(from + normal);
    band.lineTo(from - normal);
    band.lineTo(to - normal);
    band.lineTo(to + normal);
    band.closeSubpath();
    m_painter.setPen(Qt::NoPen);
    m_painter.setBrush(gradient);
    m_painter.drawPath(band);
}

void Painter::drawImage(const Image& image, const QRectF& rect)
{
    // Source rectangles below are in device pixels of the bitmap, so the copy drawn carries no ratio.
    QImage bitmap = image.bitmap();
    bitmap.setDevicePixelRatio(1.0);
    if (bitmap.isNull() || rect.isEmpty())
        return;
    double s = image.scale();
    // A plain image is scaled whole into the rect.
    if (!image.isStretchable()) {
        m_painter.drawImage(rect, bitmap, QRectF(0, 0, bitmap.width(), bitmap.height()));
        return;
    }
    EdgeInsets caps = image.capInsets();
    QSizeF size = image.size();
    // Source columns and rows in points: fixed start, the stretched middle, fixed end. An axis without
    // caps is one stretched part.
    struct Span {
        double source0, source1, target0, target1;
    };
    auto spans = [](double capStart, double capEnd, double sourceLength, double targetStart, double targetLength) {
        std::vector<Span> result;
        if (capStart <= 0 && capEnd <= 0) {
            result.push_back({ 0, sourceLength, targetStart, targetStart + targetLength });
            return result;
        }
        double fixed = capStart + capEnd;
        // When the caps are wider than the target they shrink in proportion: caps of 10 and 10 in
        // 15 points become 7.5 each with a middle of 0, while in 100 points they give 10, 80 and
        // 10.
        double shrink = fixed > targetLength && fixed > 0 ? targetLength / fixed : 1.0;
        double startLength = capStart * shrink;
        double endLength = capEnd * shrink;
        double middle = std::max(0.0, targetLength - startLength - endLength);
        result.push_back({ 0, capStart, targetStart, targetStart + startLength });
        result.push_back({ capStart, sourceLength - capEnd, targetStart + startLength, targetStart + startLength + middle });
        result.push_back({ sourceLength - capEnd, sourceLength, targetStart + startLength + middle, targetStart + targetLength });
        return result;
    };
    auto columns = spans(caps.left, caps.right, size.width(), rect.x(), rect.width());
    auto rows = spans(caps.top, caps.bottom, size.height(), rect.y(), rect.height());
    // Pieces meeting inside a device pixel each cover it only in part, and the blend of the two lets the
    // background through as a hairline: their shared edges go onto the pixel grid.
    const QTransform device = m_painter.deviceTransform();
    // Snapping is done only for a pure positive scale and translation, where a point maps to x·m11
    // + dx.
    if (device.type() <= QTransform::TxScale && device.m11() > 0 && device.m22() > 0) {
        // Bounded by the edge before and the image's end, not by the piece's own end: a piece squeezed to
        // nothing (caps wider than the rect) would otherwise keep a fraction of a pixel of its own.
        auto snap = [](std::vector<Span>& pieces, double scale, double offset) {
            for (std::size_t i = 1; i < pieces.size(); ++i) {
                // The edge rounds to a device pixel: 10.3 at scale 2 with no offset gives
                // round(20.6) = 21, so the edge moves to 10.5.
                double edge = (std::round(pieces[i].target0 * scale + offset) - offset) / scale;
                edge = std::clamp(edge, pieces[i - 1].target0, pieces.back().target1);
                pieces[i - 1].target1 = edge;
                pieces[i].target0 = edge;
            }
        };
        snap(columns, device.m11(), device.dx());
        snap(rows, device.m22(), device.dy());
    }
    for (const auto& row : rows) {
        for (const auto& column : columns) {
            // Pieces squeezed to nothing, and pieces with no source because the caps cover the
            // whole image, are skipped.
            if (column.target1 <= column.target0 || row.target1 <= row.target0)
                continue;
            if (column.source1 <= column.source0 || row.source1 <= row.source0)
                continue;
            QRectF target(column.target0, row.target0, column.target1 - column.target0, row.target1 - row.target0);
            // Spans are kept in points and become bitmap pixels through multiplication by the
            // image's scale.
            QRectF source(column.source0 * s, row.source0 * s, (column.source1 - column.source0) * s,
                (row.source1 - row.source0) * s);
            m_painter.drawImage(target, bitmap, source);
        }
    }
}

}
