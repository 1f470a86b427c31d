/*
 * Draws an on/off switch in one of two looks and moves its knob by tap, drag or call. `m_knob` (0
 * off, 1 on) is the state everything else shares: tracking writes it while a drag follows the
 * pointer, `moveKnob` sets it at once or through a `QVariantAnimation` whose values are written
 * into it, and both draw methods read it. A touch runs `beginTracking` (which records where the
 * press and the knob were), then `continueTracking` for each move, then `endTracking` or
 * `cancelTracking`, which settle `m_on` and send the knob home. `drawLook` scales the drawing to
 * the frame and picks the look.
 */
#include "ui/Switch.h"

#include "ui/Painter.h"
#include "ui/Path.h"

#include <QPainter>
#include <QVariantAnimation>
#include <cmath>

namespace ui {

namespace {

// Each look's size in points. Both draw methods work in this space from the origin, and `drawLook`
// scales it down when the frame is smaller.
constexpr QSizeF GlossySize(79, 27);
constexpr QSizeF FlatSize(51, 31);
constexpr int AnimationMilliseconds = 250;
// A press that moves less than this is a tap, not a drag of the knob.
constexpr double DragThreshold = 4.0;

}

Switch::Switch(const QRectF& frame, QWidget* parent)
    : Control(frame, parent)
{
}

Switch::~Switch() = default;

QSizeF Switch::standardSize()
{
    return usesFlatLook() ? FlatSize : GlossySize;
}

void Switch::setOn(bool on, bool animated)
{
    // `m_on` takes the new value at once, so `isOn()` reports it while the knob is still
    // travelling. No action is sent from here.
    m_on = on;
    moveKnob(on ? 1.0 : 0.0, animated);
}

void Switch::setOnTintColor(const std::optional<Color>& color)
{
    m_onTintColor = color;
    update();
}

void Switch::moveKnob(double to, bool animated)
{
    // A running animation is stopped first so it writes no more values into `m_knob`, and the
    // event loop frees it later. A new move therefore always starts from wherever the knob is
    // right now.
    if (m_animation) {
        m_animation->stop();
        m_animation->deleteLater();
        m_animation = nullptr;
    }
    // The knob jumps when no animation is wanted, when the switch is hidden, or when it is already
    // at the target, so no zero-length animation is made.
    if (!animated || !isVisible() || m_knob == to) {
        m_knob = to;
        update();
        return;
    }
    // The animation is parented to the switch, so it goes with it. Over 250 ms, each eased value
    // is written into `m_knob` and the switch is repainted.
    m_animation = new QVariantAnimation(this);
    m_animation->setStartValue(m_knob);
    m_animation->setEndValue(to);
    m_animation->setDuration(AnimationMilliseconds);
    m_animation->setEasingCurve(QEasingCurve::InOutQuad);
    connect(m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        m_knob = value.toDouble();
        update();
    });
    m_animation->start();
}

bool Switch::beginTracking(QPointF point)
{
    // A drag is measured from the press point and from the knob position at the press, so pressing
    // during an animation drags from where the knob was caught.
    m_pressPoint = point;
    m_pressKnob = m_knob;
    m_dragged = false;
    return true;
}

bool Switch::continueTracking(QPointF point)
{
    double dx = point.x() - m_pressPoint.x();
    // Moves under 4 points on the x axis leave the press a tap. Once `m_dragged` is set it stays
    // set for this touch, so coming back within 4 points still drags.
    if (!m_dragged && std::abs(dx) < DragThreshold)
        return true;
    m_dragged = true;
    QSizeF size = standardSize();
    // `travel` is how far the knob moves from off to on. Glossy: 79 − 27 = 52, so a 26-point drag
    // from off puts the knob at 0.5. Flat: 51 − 31 = 20.
    double travel = size.width() - size.height();
    // Clamped so the knob never leaves the track. It is not animated, so it sticks to the pointer.
    moveKnob(std::clamp(m_pressKnob + dx / travel, 0.0, 1.0), false);
    return true;
}

void Switch::endTracking(QPointF, bool inside)
{
    bool wasOn = m_on;
    // A drag decides the value by where the knob was let go: 0.5 or more is on. A tap flips the
    // value only if released inside. In every case the knob then animates to 0 or 1.
    if (m_dragged)
        m_on = m_knob >= 0.5;
    else if (inside)
        m_on = !m_on;
    moveKnob(m_on ? 1.0 : 0.0, true);
    // The action is sent only on a real change. A drag that ends on the side it started from sends
    // nothing.
    if (m_on != wasOn)
        sendActions(ControlEvent::ValueChanged);
}

void Switch::cancelTracking()
{
    // The knob goes back to the side that matches the unchanged value.
    moveKnob(m_on ? 1.0 : 0.0, true);
    Control::cancelTracking();
}

Color Switch::onColor() const
{
    if (m_onTintColor)
        return *m_onTintColor;
    // A set tint wins over the look's default colour.
    return usesFlatLook() ? Color(0.298, 0.851, 0.392) : Color(0.0, 0.498, 0.918);
}

void Switch::drawGlossy(Painter& painter) const
{
    QRectF track(QPointF(0, 0), GlossySize);
    double radius = track.height() / 2;
    // The knob is a square as tall as the track, and its left edge runs from 0 to 52 as `m_knob`
    // goes from 0 to 1.
    double knobX = m_knob * (track.width() - track.height());
    QRectF knob(knobX, 0, track.height(), track.height());
    // The pill is used as a clip, so the gradients and labels below stay inside the rounded track.
    Path pill = Path::roundedRect(track, radius);

    painter.save();
    painter.clip(pill);
    // The on side runs up to the knob's centre, the off side from it.
    Color on = onColor();
    // The track is split at the knob's centre. At `m_knob` 0.5, `knobX` is 26 and the centre is at
    // 39.5, so the on part covers 0–39.5 and the off part covers 39.5–79.
    QRectF onPart(0, 0, knob.center().x(), track.height());
    QRectF offPart(knob.center().x(), 0, track.width() - knob.center().x(), track.height());
    painter.save();
    painter.clipToRect(onPart);
    // The on side's top is the on colour at 80 % brightness, fading to full colour by the middle.
    painter.drawLinearGradient({ { 0, Color::fromHSB(on.hsb().hue, on.hsb().saturation, on.hsb().brightness * 0.8) },
                                   { 0.5, on },
                                   { 1, on } },
        track.topLeft(), track.bottomLeft());
    painter.restore();
    painter.save();
    painter.clipToRect(offPart);
    painter.drawLinearGradient({ { 0, Color::fromWhite(0.80) }, { 0.5, Color::fromWhite(0.96) }, { 1, Color::fromWhite(1.0) } },
        track.topLeft(), track.bottomLeft());
    painter.restore();
    Font font = Font::boldSystemFont(16);
    double side = track.width() - track.height();
    // Each label sits in a box `side` wide, just left of the knob (ON) or just right of it (OFF),
    // so both slide with the knob. When the switch is off, the ON box spans −52 to 0 and the pill
    // clip hides it.
    drawCentredText(painter, QStringLiteral("ON"), font, Color::white(), QRectF(knobX - side, 0, side, track.height()));
    drawCentredText(painter, QStringLiteral("OFF"), font, Color::fromWhite(0.50),
        QRectF(knob.right(), 0, side, track.height()));
    // The inner shadow of the recessed track.
    painter.setStrokeColor(Color::fromWhite(0, 0.25));
    painter.setLineWidth(2);
    // This 2-point stroke is moved down by 1 and drawn inside the pill clip, so only its inner
    // part shows. The restore that follows drops the clip before the outer outline.
    painter.strokePath(Path::roundedRect(track.adjusted(0, 1, 0, 1), radius));
    painter.restore();
    painter.setStrokeColor(Color::fromWhite(0, 0.35));
    painter.setLineWidth(1);
    // The outline is inset by half its 1-point width so the whole line lies on the track.
    painter.strokePath(Path::roundedRect(track.adjusted(0.5, 0.5, -0.5, -0.5), radius - 0.5));

    // The knob: a glossy white button with a soft shadow.
    QRectF disc = knob.adjusted(0.5, 0.5, -0.5, -0.5);
    painter.save();
    // Layer order: the shadowed base disc first, then a gradient clipped to the disc, then its
    // grey outline.
    painter.setShadow(QPointF(0, 0), 3, Color::fromWhite(0, 0.45));
    painter.setFillColor(Color::fromWhite(0.90));
    painter.fillEllipse(disc);
    painter.restore();
    painter.save();
    painter.clip(Path::ellipse(disc));
    Color knobTop = isHighlighted() ? Color::fromWhite(0.80) : Color::fromWhite(0.86);
    painter.drawLinearGradient({ { 0, knobTop }, { 1, Color::fromWhite(0.99) } }, disc.topLeft(), disc.bottomLeft());
    painter.restore();
    painter.setStrokeColor(Color::fromWhite(0.55));
    painter.strokeEllipse(disc);
}

void Switch::drawFlat(Painter& painter) const
{
    QRectF track(QPointF(0, 0), FlatSize);
    // The body is inset by 0.75, half the 1.5-point border, so the border stays inside 51 × 31.
    QRectF body = track.adjusted(0.75, 0.75, -0.75, -0.75);
    double radius = body.height() / 2;
    // The on colour grows from the knob's side as the knob travels.
    painter.setFillColor(Color::white());
    painter.fillPath(Path::roundedRect(body, radius));
    if (m_knob > 0) {
        painter.save();
        // The on colour fades in 1.5 times as fast as the knob moves and is fully opaque from
        // `m_knob` ≈ 0.67 on. For example, at 0.4 the opacity is 0.6.
        painter.qpainter().setOpacity(std::min(1.0, m_knob * 1.5));
        painter.setFillColor(onColor());
        painter.fillPath(Path::roundedRect(body, radius));
        painter.restore();
    }
    // The grey border is drawn only until the knob is fully on.
    if (m_knob < 1) {
        painter.setStrokeColor(Color::fromWhite(0.90));
        painter.setLineWidth(1.5);
        painter.strokePath(Path::roundedRect(body, radius));
    }
    // The knob is 27 across with a 2-point margin, so its left edge runs from 2 to 22.
    double diameter = track.height() - 4;
    QRectF knob(2 + m_knob * (track.width() - track.height()), 2, diameter, diameter);
    painter.save();
    painter.setShadow(QPointF(0, 2), 4, Color::fromWhite(0, 0.3));
    painter.setFillColor(isHighlighted() ? Color::fromWhite(0.97) : Color::white());
    painter.fillEllipse(knob);
    painter.restore();
    painter.setStrokeColor(Color::fromWhite(0, 0.06));
    painter.setLineWidth(0.5);
    painter.strokeEllipse(knob);
}

void Switch::drawLook(Painter& painter) const
{
    // A frame smaller than the standard size shrinks the whole switch rather than cutting it.
    QSizeF size = standardSize();
    // `fit` never exceeds 1, so a larger frame does not enlarge the switch. A 40 × 27 frame for
    // the glossy look gives 40/79 ≈ 0.51. A zero-sized frame gives 0 and draws unscaled.
    double fit = std::min({ 1.0, bounds().width() / size.width(), bounds().height() / size.height() });
    if (fit > 0 && fit < 1)
        painter.qpainter().scale(fit, fit);
    if (usesFlatLook())
        drawFlat(painter);
    else
        drawGlossy(painter);
}

}
