/*
 * Splits the width into a decrement half and an increment half. A press steps the value once by
 * the step, when the matching can-check allows it, and sends value-changed only if the value
 * changed. The pressed half is kept until release so the painting can highlight it. drawLook
 * paints the flat or glossy look; both end with drawGlyphs, which dims the glyph of a half at its
 * limit.
 */
#include "ui/Stepper.h"

#include "ui/Painter.h"
#include "ui/Path.h"

#include <QPainter>
#include <QPointer>

namespace ui {

Stepper::Stepper(const QRectF& frame, QWidget* parent)
    : RangeControl(100, frame, parent)
{
}

Stepper::~Stepper() = default;

void Stepper::setStepValue(double step)
{
    // Only a positive step is kept, so a step is always positive.
    if (step > 0)
        m_step = step;
}

bool Stepper::beginTracking(QPointF point)
{
    // A press exactly on the middle counts as increment: width 94 at x = 47 goes right.
    m_pressed = point.x() < bounds().width() / 2 ? Half::Decrement : Half::Increment;
    double before = value();
    if (m_pressed == Half::Decrement && canDecrement())
        setValue(value() - m_step);
    else if (m_pressed == Half::Increment && canIncrement())
        setValue(value() + m_step);
    update();
    // A press at the limit leaves the value unchanged, so nothing is sent.
    if (value() != before) {
        QPointer<Stepper> self(this);
        sendActions(ControlEvent::ValueChanged);
        // The action may delete the stepper; the QPointer detects this, and false stops the
        // tracking.
        if (!self)
            return false;
    }
    return true;
}

void Stepper::endTracking(QPointF, bool)
{
    // Clears the half highlight on every release.
    m_pressed = Half::None;
    update();
}

void Stepper::drawGlyphs(Painter& painter, const Color& ink) const
{
    QRectF left(0, 0, bounds().width() / 2, bounds().height());
    QRectF right = left.translated(left.width(), 0);
    // The glyph arm is 22% of the height, up to 6; height 29 gives 6.
    double arm = std::min(left.height() * 0.22, 6.0);
    painter.setLineWidth(usesFlatLook() ? 1.5 : 2.5);
    // At its limit, a glyph keeps 30% of the ink's alpha.
    painter.setStrokeColor(canDecrement() ? ink : ink.withAlpha(ink.alpha() * 0.3));
    painter.strokeLine(left.center() + QPointF(-arm, 0), left.center() + QPointF(arm, 0));
    painter.setStrokeColor(canIncrement() ? ink : ink.withAlpha(ink.alpha() * 0.3));
    painter.strokeLine(right.center() + QPointF(-arm, 0), right.center() + QPointF(arm, 0));
    painter.strokeLine(right.center() + QPointF(0, -arm), right.center() + QPointF(0, arm));
}

void Stepper::drawGlossy(Painter& painter) const
{
    QRectF body = bounds().adjusted(0.5, 0.5, -0.5, -1.5);
    Path shape = Path::roundedRect(body, 6);
    painter.save();
    painter.setStrokeColor(Color::fromWhite(1, 0.7));
    painter.strokePath(Path::roundedRect(body.translated(0, 1), 6));
    painter.restore();
    painter.save();
    painter.clip(shape);
    painter.drawLinearGradient({ { 0, Color::white() }, { 1, Color::fromWhite(0.85) } }, body.topLeft(), body.bottomLeft());
    if (m_pressed != Half::None && isHighlighted()) {
        // One extra point of width covers the seam under the middle divider.
        QRectF half(m_pressed == Half::Decrement ? 0 : body.center().x(), 0, body.width() / 2 + 1, bounds().height());
        painter.clipToRect(half);
        painter.drawLinearGradient({ { 0, Color::fromWhite(0.70) }, { 1, Color::fromWhite(0.85) } }, body.topLeft(),
            body.bottomLeft());
    }
    painter.restore();
    painter.setStrokeColor(Color::fromWhite(0.55));
    // Rounding plus 0.5 puts the divider on a pixel centre.
    double middle = std::round(bounds().width() / 2) + 0.5;
    painter.strokeLine(QPointF(middle, body.top()), QPointF(middle, body.bottom()));
    painter.strokePath(shape);
    drawGlyphs(painter, Color::fromWhite(0.3));
}

void Stepper::drawFlat(Painter& painter) const
{
    Color tint = tintColor().value_or(Color::systemBlue());
    QRectF body = bounds().adjusted(0.5, 0.5, -0.5, -0.5);
    Path shape = Path::roundedRect(body, 4);
    if (m_pressed != Half::None && isHighlighted()) {
        painter.save();
        painter.clip(shape);
        // The flat press shows 15% of the tint over the pressed half, clipped to the rounded
        // shape.
        painter.setFillColor(tint.withAlpha(0.15));
        painter.fillRect(QRectF(m_pressed == Half::Decrement ? 0 : body.center().x(), 0, body.width() / 2 + 1,
            bounds().height()));
        painter.restore();
    }
    painter.setStrokeColor(tint);
    painter.strokePath(shape);
    double middle = std::round(bounds().width() / 2) + 0.5;
    painter.strokeLine(QPointF(middle, body.top()), QPointF(middle, body.bottom()));
    drawGlyphs(painter, tint);
}

void Stepper::drawLook(Painter& painter) const
{
    if (usesFlatLook())
        drawFlat(painter);
    else
        drawGlossy(painter);
}

}
