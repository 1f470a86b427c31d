/*
 * Maps the value to a thumb position along a travel equal to the width minus the thumb's diameter,
 * and maps a point back to a value with the inverse. Every tracking call passes through track(),
 * which sets the value at the point and, for a continuous slider, sends value-changed at once. A
 * non-continuous slider compares the value at release with the value saved at press. drawLook
 * paints the flat or glossy look; both fill the track with the tint up to the thumb's centre and
 * leave it grey or white beyond.
 */
#include "ui/Slider.h"

#include "ui/Painter.h"
#include "ui/Path.h"

#include <QPainter>
#include <QPointer>

namespace ui {

Slider::Slider(const QRectF& frame, QWidget* parent)
    : RangeControl(1, frame, parent)
{
}

Slider::~Slider() = default;

double Slider::thumbDiameter() const
{
    // A short slider gets a thumb no taller than itself.
    return std::min(bounds().height(), usesFlatLook() ? 28.0 : 23.0);
}

QRectF Slider::thumbRect() const
{
    double diameter = thumbDiameter();
    // Width 223 and diameter 23 give a travel of 200; from 0 to 1, value 0.25 puts the thumb's
    // left at x = 50. An empty range keeps the thumb at the left.
    double travel = std::max(0.0, bounds().width() - diameter);
    double fraction = maximumValue() > minimumValue() ? (value() - minimumValue()) / (maximumValue() - minimumValue()) : 0.0;
    return QRectF(fraction * travel, (bounds().height() - diameter) / 2, diameter, diameter);
}

double Slider::valueAt(QPointF point) const
{
    double diameter = thumbDiameter();
    double travel = bounds().width() - diameter;
    if (travel <= 0)
        return minimumValue();
    // Half the diameter is subtracted so the thumb's centre lands under the point; x = 61.5 gives
    // (61.5 − 11.5) / 200 = 0.25.
    double fraction = std::clamp((point.x() - diameter / 2) / travel, 0.0, 1.0);
    return minimumValue() + fraction * (maximumValue() - minimumValue());
}

bool Slider::track(QPointF point)
{
    double before = value();
    setValue(valueAt(point));
    if (m_continuous && value() != before) {
        // A value-changed action may delete the slider. The QPointer turns null when that happens,
        // and false tells the callers to stop touching members.
        QPointer<Slider> self(this);
        sendActions(ControlEvent::ValueChanged);
        return bool(self);
    }
    return true;
}

bool Slider::beginTracking(QPointF point)
{
    // Saved for a non-continuous slider, which compares against it at release.
    m_valueAtPress = value();
    return track(point);
}

bool Slider::continueTracking(QPointF point)
{
    return track(point);
}

void Slider::endTracking(QPointF point, bool)
{
    // Return at once if an action during the final move removed the slider.
    if (!track(point))
        return;
    if (!m_continuous && value() != m_valueAtPress)
        sendActions(ControlEvent::ValueChanged);
}

void Slider::drawGlossy(Painter& painter) const
{
    QRectF thumb = thumbRect();
    // The track's rounded ends sit four points outside the thumb's centre at either limit.
    double inset = thumb.width() / 2 - 4;
    QRectF track(inset, bounds().height() / 2 - 4.5, bounds().width() - 2 * inset, 9);
    Path trackShape = Path::roundedRect(track, 4.5);
    painter.save();
    painter.clip(trackShape);
    // The filled part in glossy blue, the rest a recessed white channel.
    Color tint = tintColor().value_or(Color(0.16, 0.45, 0.87));
    painter.save();
    // Two clips split the track at the thumb's centre: tint gradient on the left, white channel on
    // the right.
    painter.clipToRect(QRectF(track.left(), track.top(), thumb.center().x() - track.left(), track.height()));
    painter.drawLinearGradient({ { 0, Color(0.12, 0.30, 0.65) }, { 0.5, tint }, { 1, Color(0.45, 0.70, 0.98) } },
        track.topLeft(), track.bottomLeft());
    painter.restore();
    painter.save();
    painter.clipToRect(QRectF(thumb.center().x(), track.top(), track.right() - thumb.center().x(), track.height()));
    painter.drawLinearGradient({ { 0, Color::fromWhite(0.70) }, { 0.5, Color::fromWhite(0.96) }, { 1, Color::white() } },
        track.topLeft(), track.bottomLeft());
    painter.restore();
    painter.restore();
    painter.setStrokeColor(Color::fromWhite(0, 0.35));
    painter.strokePath(Path::roundedRect(track.adjusted(0.5, 0.5, -0.5, -0.5), 4));

    QRectF disc = thumb.adjusted(0.5, 0.5, -0.5, -0.5);
    painter.save();
    // The shadow applies only to this fill, which is why it is wrapped in save and restore.
    painter.setShadow(QPointF(0, 1), 3, Color::fromWhite(0, 0.5));
    painter.setFillColor(Color::fromWhite(0.9));
    painter.fillEllipse(disc);
    painter.restore();
    painter.save();
    painter.clip(Path::ellipse(disc));
    Color top = isHighlighted() ? Color::fromWhite(0.78) : Color::fromWhite(0.86);
    painter.drawLinearGradient({ { 0, top }, { 1, Color::white() } }, disc.topLeft(), disc.bottomLeft());
    painter.restore();
    painter.setStrokeColor(Color::fromWhite(0.55));
    painter.strokeEllipse(disc);
}

void Slider::drawFlat(Painter& painter) const
{
    QRectF thumb = thumbRect();
    double y = bounds().height() / 2;
    double inset = 2;
    painter.setLineWidth(2);
    painter.setLineCap(LineCap::Round);
    painter.setStrokeColor(Color::fromWhite(0.72));
    // The grey part runs from the thumb's centre to the right, and the tinted part from the left
    // to the centre.
    painter.strokeLine(QPointF(thumb.center().x(), y), QPointF(bounds().width() - inset, y));
    painter.setStrokeColor(tintColor().value_or(Color::systemBlue()));
    painter.strokeLine(QPointF(inset, y), QPointF(thumb.center().x(), y));
    QRectF disc = thumb.adjusted(1, 1, -1, -1);
    painter.save();
    painter.setShadow(QPointF(0, 2), 4, Color::fromWhite(0, 0.3));
    painter.setFillColor(isHighlighted() ? Color::fromWhite(0.97) : Color::white());
    painter.fillEllipse(disc);
    painter.restore();
    painter.setLineWidth(0.5);
    painter.setStrokeColor(Color::fromWhite(0, 0.08));
    painter.strokeEllipse(disc);
}

void Slider::drawLook(Painter& painter) const
{
    if (usesFlatLook())
        drawFlat(painter);
    else
        drawGlossy(painter);
}

}
