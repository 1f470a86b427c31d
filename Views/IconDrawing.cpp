/*
 * Produces small monochrome icons by type, at any requested size. Three types first look for a
 * bundled image with a fixed name and recolour it; every type otherwise gets a vector drawing in a
 * fresh image context. Each draw helper receives the painter set to the ink for both fill and
 * stroke, plus the centre and size, and scales every measure from the size, so one helper serves
 * all sizes. Several helpers punch holes into what they have already filled. An unknown type gives
 * a blank image of the size; an image context that cannot be made gives null.
 */
#include "Views/IconDrawing.h"

#include "ui/ImageContext.h"
#include "ui/Painter.h"
#include "ui/Path.h"

#include <QtMath>
#include <algorithm>
#include <cmath>

namespace {

QRectF circleRect(double cx, double cy, double radius)
{
    return QRectF(cx - radius, cy - radius, 2 * radius, 2 * radius);
}

// Paints what `draw` covers as a hole in what is there already, then goes back to normal painting.
template<typename Draw>
void cut(ui::Painter& context, Draw draw)
{
    context.setBlendMode(ui::BlendMode::DestinationOut);
    draw();
    context.setBlendMode(ui::BlendMode::Normal);
}

ui::Path polygon(std::initializer_list<QPointF> points)
{
    // Joins the points in the order given and closes back to the first.
    ui::Path path;
    for (const auto& point : points)
        path.lineTo(point);
    path.closeSubpath();
    return path;
}

}

ui::ImagePtr IconDrawing::imageForType(int type, const QSizeF& size, const std::optional<ui::Color>& color)
{
    // Black when no colour is given.
    ui::Color ink = color.value_or(ui::Color::black());
    const char* bundleName = type == Lightbulb ? "lightbulb" : type == Camera ? "camera" : type == SendArrow ? "send" : nullptr;
    if (bundleName) {
        if (auto bundled = ui::Image::named(QString::fromLatin1(bundleName)))
            return _tintImage(*bundled, ink, size);
    }

    ui::ImageContext context(size);
    if (!context.isValid())
        return nullptr;
    auto& p = context.painter();
    p.setFillColor(ink);
    p.setStrokeColor(ink);
    // 10% of the width, at least 1.5: 1.8 at 18 points, 1.5 at 10. Helpers may set their own.
    p.setLineWidth(std::max(0.1 * size.width(), 1.5));
    double w = size.width();
    double h = size.height();
    double cx = w / 2;
    double cy = h / 2;
    switch (type) {
    case Lightbulb:
        _drawLightbulb(p, cx, cy, w, h);
        break;
    case Globe:
        _drawGlobe(p, cx, cy, w, h);
        break;
    case Camera:
        _drawCamera(p, cx, cy, w, h);
        break;
    case SendArrow:
        _drawSendArrow(p, cx, cy, w, h);
        break;
    case Gear:
        _drawGear(p, cx, cy, w, h);
        break;
    case ChatBubble:
        _drawChatBubble(p, cx, cy, w, h);
        break;
    case Clock:
        _drawClock(p, cx, cy, w, h);
        break;
    case Refresh:
        _drawRefresh(p, cx, cy, w, h);
        break;
    case Copy:
        _drawCopy(p, cx, cy, w, h);
        break;
    case Hamburger:
        _drawHamburger(p, cx, cy, w, h);
        break;
    case Layers:
        _drawLayers(p, cx, cy, w, h);
        break;
    case Person:
        _drawPerson(p, cx, cy, w, h);
        break;
    case Document:
        _drawDoc(p, cx, cy, w, h);
        break;
    case Export:
        _drawExport(p, cx, cy, w, h);
        break;
    case ImageGeneration:
        _drawImageGen(p, cx, cy, w, h);
        break;
    default:
        break;
    }
    return context.image();
}

ui::ImagePtr IconDrawing::_tintImage(const ui::Image& image, const ui::Color& color, const QSizeF& size)
{
    ui::ImageContext context(size);
    if (!context.isValid())
        return nullptr;
    auto& p = context.painter();
    p.drawImage(image, QRectF(QPointF(0, 0), size));
    // SourceIn keeps the drawn image's alpha and replaces its colours with the fill, so any
    // colours the image has are lost.
    p.setBlendMode(ui::BlendMode::SourceIn);
    p.setFillColor(color);
    p.fillRect(QRectF(QPointF(0, 0), size));
    return context.image();
}

void IconDrawing::_drawLightbulb(ui::Painter& context, double cx, double cy, double w, double h)
{
    // The bulb's radius is 32% of the shorter side; it sits 0.05·e above the centre, with a
    // tapering base below it from 0.85·e under the centre.
    double e = 0.32 * std::min(w, h);
    context.fillEllipse(QRectF(cx - e, cy - 1.05 * e, 2 * e, 2 * e));
    double y1 = cy + 0.85 * e;
    context.fillPath(polygon({ { cx - 0.6 * e, y1 }, { cx + 0.6 * e, y1 }, { cx + 0.45 * e, y1 + 0.6 * e },
        { cx - 0.45 * e, y1 + 0.6 * e } }));
    double t = std::max(0.12 * e, 1.0);
    context.fillRect(QRectF(cx - 0.495 * e, y1 + 0.21 * e, 0.99 * e, t));
    context.fillRect(QRectF(cx - 0.495 * e, y1 + 0.21 * e + 2 * t, 0.99 * e, t));
}

void IconDrawing::_drawGlobe(ui::Painter& context, double cx, double cy, double w, double h)
{
    // The line widths scale with r but never drop below 1.5 for the outline and 1 for the inner
    // lines.
    double r = 0.42 * std::min(w, h);
    context.setLineWidth(std::max(0.12 * r, 1.5));
    context.strokeEllipse(circleRect(cx, cy, r));
    // A meridian 0.9·r wide and the full height.
    context.strokeEllipse(QRectF(cx - 0.45 * r, cy - r, 0.9 * r, 2 * r));
    context.setLineWidth(std::max(0.08 * r, 1.0));
    context.strokeLine(QPointF(cx - r, cy), QPointF(cx + r, cy));
    // Two flattened ellipses for latitude bands, spanning 0.55·r to 0.05·r above the equator and
    // the mirror below.
    context.strokeEllipse(QRectF(cx - r, cy - 0.55 * r, 2 * r, 0.5 * r));
    context.strokeEllipse(QRectF(cx - r, cy + 0.05 * r, 2 * r, 0.5 * r));
}

void IconDrawing::_drawCamera(ui::Painter& context, double cx, double cy, double w, double h)
{
    double bw = 0.7 * w;
    double bh = 0.5 * h;
    QRectF body(cx - bw / 2, cy - bh / 2 + 0.1 * bh, bw, bh);
    double lensRadius = 0.4 * bh;
    QPointF lensCenter(cx, cy + 0.1 * bh);
    ui::Path shape = ui::Path::roundedRect(body, 0.18 * bh);
    shape.addEllipse(circleRect(lensCenter.x(), lensCenter.y(), lensRadius));
    // Even-odd fill makes the lens circle inside the body a hole.
    context.fillPath(shape, ui::FillRule::EvenOdd);
    double finderWidth = 0.35 * bw;
    double finderHeight = 0.35 * bh;
    // The viewfinder bump sits right on the body's top edge.
    context.fillRect(QRectF(cx - finderWidth / 2, body.top() - finderHeight, finderWidth, finderHeight));
    context.setLineWidth(std::max(0.18 * lensRadius, 1.0));
    double inset = 0.25 * lensRadius;
    // The lens ring is drawn inside the hole. At 24 points: body height 12, lens radius 4.8, inset
    // 1.2, ring radius 3.6, width max(0.864, 1) = 1.
    context.strokeEllipse(circleRect(lensCenter.x(), lensCenter.y(), lensRadius).adjusted(inset, inset, -inset, -inset));
}

void IconDrawing::_drawSendArrow(ui::Painter& context, double cx, double cy, double w, double h)
{
    double a = 0.275 * w;
    double b = 0.275 * h;
    // A triangle pointing to +x with its tip at cx + a; at 18 points, a = b = 4.95.
    context.fillPath(polygon({ { cx + a, cy }, { cx - a, cy - b }, { cx - a, cy + b } }));
    cut(context, [&] {
        // Cuts a line from the tip to the middle of the back edge, splitting the arrow into two
        // halves; 1.485 wide at 18 points.
        context.setLineWidth(std::max(0.0825 * h, 1.0));
        context.strokeLine(QPointF(cx + a, cy), QPointF(cx - a, cy));
    });
}

void IconDrawing::_drawGear(ui::Painter& context, double cx, double cy, double w, double h)
{
    double radius = 0.42 * std::min(w, h);
    double tooth = 0.22 * radius;
    constexpr int teeth = 8;
    // π/20.8 ≈ 0.151 rad, so each tooth spans about 17.3° of the 45° between teeth.
    double halfWidth = M_PI / (teeth * 2.6);
    auto at = [&](double r, double angle) { return QPointF(cx + r * std::cos(angle), cy + r * std::sin(angle)); };
    ui::Path gear;
    for (int k = 0; k < teeth; ++k) {
        double theta = 2 * M_PI * k / teeth;
        if (k == 0)
            gear.moveTo(at(radius + tooth, theta - halfWidth));
        else
            gear.lineTo(at(radius + tooth, theta - halfWidth));
        gear.lineTo(at(radius + tooth, theta + halfWidth));
        gear.lineTo(at(radius, theta + halfWidth));
        gear.addArc(QPointF(cx, cy), radius, theta + halfWidth, theta + 2 * M_PI / teeth - halfWidth);
    }
    // Closes the last root arc back to the first tooth's tip.
    gear.closeSubpath();
    context.fillPath(gear);
    // An axle hole of 40% of the root radius.
    cut(context, [&] { context.fillEllipse(circleRect(cx, cy, 0.4 * radius)); });
}

void IconDrawing::_drawChatBubble(ui::Painter& context, double cx, double cy, double w, double h)
{
    double bw = 0.7 * w;
    double bh = 0.55 * h;
    double x0 = cx - bw / 2;
    // Raised by 5% of the height to leave room for the tail.
    double y0 = cy - bh / 2 - 0.05 * h;
    context.fillPath(ui::Path::roundedRect(QRectF(x0, y0, bw, bh), 0.2 * bh));
    double s = 0.18 * bw;
    // The tail hangs from the bubble's lower-left, its point 0.4·bh below the bottom edge.
    context.fillPath(polygon({ { x0 + s, y0 + bh }, { x0 + 2 * s, y0 + bh }, { x0 + 1.4 * s, y0 + 1.4 * bh } }));
    cut(context, [&] {
        // Three dots on the bubble's middle line, s apart, cut out as holes.
        double dot = 0.08 * bh;
        for (double x : { cx - s, cx, cx + s })
            context.fillEllipse(circleRect(x, y0 + bh / 2, dot));
    });
}

void IconDrawing::_drawClock(ui::Painter& context, double cx, double cy, double w, double h)
{
    double r = 0.42 * std::min(w, h);
    // The ring is at least 2 wide and the hands at least 1.5.
    context.setLineWidth(std::max(0.18 * r, 2.0));
    context.strokeEllipse(circleRect(cx, cy, r));
    context.setLineWidth(std::max(0.14 * r, 1.5));
    // One hand of half the radius points up and one of three quarters points to +x.
    context.strokeLine(QPointF(cx, cy), QPointF(cx, cy - 0.5 * r));
    context.strokeLine(QPointF(cx, cy), QPointF(cx + 0.75 * r, cy));
    context.fillEllipse(circleRect(cx, cy, 0.1 * r));
}

void IconDrawing::_drawRefresh(ui::Painter& context, double cx, double cy, double w, double h)
{
    double r = 0.38 * std::min(w, h);
    context.setLineWidth(std::max(0.15 * r, 1.5));
    context.setLineCap(ui::LineCap::Round);
    ui::Path arc;
    // An open arc from -π/4 to 5π/4, leaving a quarter-turn gap.
    arc.addArc(QPointF(cx, cy), r, -M_PI / 4, 5 * M_PI / 4);
    context.strokePath(arc);
    double end = 5 * M_PI / 4;
    QPointF tip(cx + r * std::cos(end), cy + r * std::sin(end));
    // At 24 points, r = 9.12 and the arrowhead's half-width and length are both about 3.19.
    double a = 0.35 * r;
    double phi = end + M_PI / 2;
    QPointF across(a * std::cos(phi), a * std::sin(phi));
    QPointF outward(a * std::cos(end), a * std::sin(end));
    // The arrowhead's base lies along the tangent at the arc's end and its point reaches a outward
    // along the radius.
    context.fillPath(polygon({ tip + across, tip - across, tip + outward }));
}

void IconDrawing::_drawCopy(ui::Painter& context, double cx, double cy, double w, double h)
{
    double e = 0.35 * w;
    double f = 0.35 * h;
    context.setLineWidth(std::max(0.12 * e, 1.5));
    context.setLineJoin(ui::LineJoin::Round);
    // The back sheet is only outlined, up and to +x of the centre.
    context.strokeRect(QRectF(cx - 0.1 * e, cy - 0.6 * f, e, f));
    QRectF front(cx - 0.9 * e, cy - 0.1 * f, e, f);
    // The front sheet is filled in the ink before its outline, so it covers the part of the back
    // sheet it overlaps. It is offset by 0.8·e in x and 0.5·f in y.
    context.fillRect(front);
    context.strokeRect(front);
}

void IconDrawing::_drawHamburger(ui::Painter& context, double cx, double cy, double w, double h)
{
    context.setLineWidth(std::max(0.1 * h, 2.0));
    context.setLineCap(ui::LineCap::Round);
    context.setLineJoin(ui::LineJoin::Round);
    ui::Path lines;
    for (double y : { cy - 0.21 * h, cy, cy + 0.21 * h }) {
        lines.moveTo(QPointF(cx - 0.37 * w, y));
        lines.lineTo(QPointF(cx + 0.37 * w, y));
    }
    context.strokePath(lines);
}

void IconDrawing::_drawLayers(ui::Painter& context, double cx, double cy, double w, double h)
{
    double d = 0.16 * h;
    double gap = 0.085 * h;
    double layerWidth = 0.62 * w;
    context.setLineWidth(std::max(0.3 * d, 1.6));
    context.setLineJoin(ui::LineJoin::Round);
    context.setLineCap(ui::LineCap::Round);
    // Centres the stack of three bars and two gaps: at 24 high, d = 3.84, gap = 2.04, height 15.6,
    // starting 7.8 above the centre.
    double y0 = cy - (3 * d + 2 * gap) / 2;
    for (int i = 0; i < 3; ++i) {
        auto layer = ui::Path::roundedRect(QRectF(cx - layerWidth / 2, y0 + i * (d + gap), layerWidth, d), 0.35 * d);
        // Only the top layer is filled; the two below are outlined.
        if (i == 0)
            context.fillPath(layer);
        else
            context.strokePath(layer);
    }
}

void IconDrawing::_drawPerson(ui::Painter& context, double cx, double cy, double w, double h)
{
    double m = std::min(w, h);
    // The head's radius follows the shorter side, and it sits 16% of the height above the centre.
    context.fillEllipse(circleRect(cx, cy - 0.16 * h, 0.155 * m));
    // The body ellipse runs from 0.04·h below the centre to 0.64·h below it. That is past the
    // image's bottom edge at 0.5·h, so the edge crops it to shoulders.
    QRectF body(cx - 0.28 * w, cy + 0.04 * h, 0.56 * w, 0.6 * h);
    context.save();
    context.clipToRect(body);
    context.fillEllipse(body);
    context.restore();
}

void IconDrawing::_drawDoc(ui::Painter& context, double cx, double cy, double w, double h)
{
    double dw = 0.52 * w;
    double dh = 0.62 * h;
    double x0 = cx - dw / 2;
    double y0 = cy - dh / 2;
    context.setLineWidth(std::max(0.07 * dw, 1.4));
    context.setLineJoin(ui::LineJoin::Round);
    context.setLineCap(ui::LineCap::Round);
    context.strokePath(ui::Path::roundedRect(QRectF(x0, y0, dw, dh), 0.12 * std::min(dw, dh)));
    double s = 0.2 * dw;
    // The middle line is 62% as long, so the lines read as text.
    const double lengths[] = { 1.0, 0.62, 1.0 };
    ui::Path lines;
    for (int i = 0; i < 3; ++i) {
        // Lines at 26%, 50% and 74% of the page height, inset 20% of its width on each side.
        double y = y0 + 0.26 * dh + 0.24 * dh * i;
        lines.moveTo(QPointF(x0 + s, y));
        lines.lineTo(QPointF(x0 + s + (dw - 2 * s) * lengths[i], y));
    }
    context.strokePath(lines);
}

void IconDrawing::_drawExport(ui::Painter& context, double cx, double cy, double w, double h)
{
    double d = 0.1 * w;
    context.setLineWidth(std::max(0.3 * d, 1.5));
    context.setLineJoin(ui::LineJoin::Round);
    context.setLineCap(ui::LineCap::Round);
    double yt = cy - 0.3 * h;
    double yb = cy + 0.06 * h;
    double ah = 0.36 * h;
    // Shaft and head are one seven-point outline pointing to +y: the shaft is d wide from yt to
    // yb, flaring to ±0.11·w and ending at yb + 0.5·ah. At 24 points, the point is 5.76 below the
    // centre.
    context.fillPath(polygon({ { cx - d / 2, yb }, { cx - d / 2, yt }, { cx + d / 2, yt }, { cx + d / 2, yb },
        { cx + 0.11 * w, yb + 0.15 * ah }, { cx, yb + 0.5 * ah }, { cx - 0.11 * w, yb + 0.15 * ah } }));
    context.setLineWidth(std::max(0.05 * w, 1.5));
    context.setLineCap(ui::LineCap::Round);
    // The open tray starts 0.04·h below the arrow's point; its sides are 0.14·h tall, joined along
    // the bottom.
    double y1 = yb + 0.5 * ah + 0.04 * h;
    double y2 = y1 + 0.14 * h;
    ui::Path tray;
    tray.moveTo(QPointF(cx - 0.25 * w, y1));
    tray.lineTo(QPointF(cx - 0.25 * w, y2));
    tray.lineTo(QPointF(cx + 0.25 * w, y2));
    tray.lineTo(QPointF(cx + 0.25 * w, y1));
    context.strokePath(tray);
}

void IconDrawing::_drawImageGen(ui::Painter& context, double cx, double cy, double w, double h)
{
    double m = std::min(w, h);
    double k = 0.09 * m;
    double fw = 0.78 * w;
    double fh = 0.66 * h;
    double x0 = cx - fw / 2;
    double y0 = cy - fh / 2;
    // The frame's line width and corner radius are both 9% of the shorter side.
    context.setLineWidth(k);
    context.strokePath(ui::Path::roundedRect(QRectF(x0, y0, fw, fh), k));
    context.fillEllipse(circleRect(x0 + 0.22 * fw, y0 + 0.3 * fh, 0.075 * m));
    // The mountains' bases sit just above the frame's bottom line.
    double yb = y0 + fh - 0.04 * m;
    context.fillPath(polygon({ { x0 + 0.1 * fw, yb }, { x0 + 0.4 * fw, y0 + 0.48 * fh }, { x0 + 0.58 * fw, yb } }));
    // The second peak stands lower (62% of the frame height down, against 48%) and overlaps the
    // first.
    context.fillPath(polygon({ { x0 + 0.48 * fw, yb }, { x0 + 0.68 * fw, y0 + 0.62 * fh }, { x0 + 0.9 * fw, yb } }));
}
