#pragma once

#include "ui/Color.h"
#include "ui/Image.h"
#include "ui/Path.h"

#include <QImage>
#include <QPainter>
#include <QPointF>
#include <QRectF>
#include <vector>

namespace ui {

enum class FillRule { NonZero, EvenOdd };
enum class BlendMode {
    Normal,
    // Keeps the destination's alpha and takes the source's colour.
    SourceIn,
    // Clears the destination where the source paints.
    DestinationOut,
};
enum class LineCap { Butt, Round, Square };
enum class LineJoin { Miter, Round, Bevel };

// How far a linear gradient paints beyond its end points: by default nowhere, optionally on with the
// first colour before the start or the last colour after the end.
enum class GradientExtent { None, BeforeStart, AfterEnd, Both };

struct GradientStop {
    double location { 0.0 };
    Color color;
};

// Draws into a bitmap in points with y growing downwards, with the platform's graphics state: fill and
// stroke colours, line width, caps and joins (butt and mitred by default, 1 point wide), blend mode, clip
// and drop shadow, saved and restored together. Everything is antialiased.
class Painter final {
public:
    // `target` must outlive the painter; its device pixel ratio is the scale.
    explicit Painter(QImage& target);
    ~Painter();
    Painter(const Painter&) = delete;
    Painter& operator=(const Painter&) = delete;

    double scale() const { return m_scale; }
    QPainter& qpainter() { return m_painter; }

    void save();
    void restore();

    void setFillColor(const Color& color) { m_state.fill = color; }
    void setStrokeColor(const Color& color) { m_state.stroke = color; }
    void setLineWidth(double width) { m_state.lineWidth = width; }
    void setLineCap(LineCap cap) { m_state.cap = cap; }
    void setLineJoin(LineJoin join) { m_state.join = join; }
    void setBlendMode(BlendMode mode);
    // A shadow cast by everything filled or stroked until the state is restored: offset and blur in
    // points (the blur is the width of the soft edge, about two standard deviations), in `color`.
    void setShadow(const QPointF& offset, double blur, const Color& color);
    void clearShadow();

    Color fillColor() const { return m_state.fill; }
    double lineWidth() const { return m_state.lineWidth; }
    BlendMode blendMode() const { return m_state.blend; }

    // Narrows the clip to the path (intersection with the current clip).
    void clip(const Path& path, FillRule rule = FillRule::NonZero);
    void clipToRect(const QRectF& rect);

    void fillPath(const Path& path, FillRule rule = FillRule::NonZero);
    void strokePath(const Path& path);
    void fillRect(const QRectF& rect);
    void fillEllipse(const QRectF& rect);
    void strokeRect(const QRectF& rect);
    void strokeEllipse(const QRectF& rect);
    void strokeLine(const QPointF& from, const QPointF& to);

    // Paints a linear gradient over the clip, between the lines through `start` and `end` that stand at
    // right angles to the gradient's axis; nothing beyond them unless `extent` says so. Stops are sorted
    // by location.
    void drawLinearGradient(const std::vector<GradientStop>& stops, const QPointF& start, const QPointF& end,
        GradientExtent extent = GradientExtent::None);

    // Draws the image into the rectangle; a stretchable image keeps its caps and stretches the point
    // between them, any other image is scaled to fill the rectangle.
    void drawImage(const Image& image, const QRectF& rect);

private:
    struct Shadow {
        bool active { false };
        QPointF offset;
        double blur { 0.0 };
        Color color;
    };
    struct State {
        Color fill { Color::black() };
        Color stroke { Color::black() };
        double lineWidth { 1.0 };
        LineCap cap { LineCap::Butt };
        LineJoin join { LineJoin::Miter };
        BlendMode blend { BlendMode::Normal };
        Shadow shadow;
    };

    QPen strokePen() const;
    void paintShadowOf(const QPainterPath& path, const QBrush& brush, const QPen& pen);
    void paint(const QPainterPath& path, const QBrush& brush, const QPen& pen);

    QImage& m_target;
    QPainter m_painter;
    double m_scale { 1.0 };
    State m_state;
    std::vector<State> m_saved;
};

// Blurs an image's alpha channel with a Gaussian of the given standard deviation in pixels and returns
// a premultiplied image of the same size painted in `color` through that blurred alpha.
QImage blurredShadowMask(const QImage& source, double sigma, const Color& color);

}
