/*
 * Implements the control base: state flags, actions by event, press tracking and painting. A left
 * press that beginTracking accepts sets tracking and the highlight and sends touch-down. Moves
 * keep the highlight only inside the bounds grown by TrackingMargin. Release sends touch-up-inside
 * or touch-up-outside by that same test. Disabling, hiding or a refusing continueTracking cancel
 * the press instead, which clears the highlight and sends touch-cancel.
 */
#include "ui/Control.h"

#include "sys/Device.h"
#include "ui/AttributedString.h"
#include "ui/Painter.h"
#include "ui/Path.h"
#include "ui/TextLayout.h"

#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <cmath>

namespace ui {

namespace {

// How far outside its bounds a press may wander and still count as inside, in points.
constexpr double TrackingMargin = 24.0;

}

Control::Control(const QRectF& frame, QWidget* parent)
    : View(frame, parent)
{
}

Control::~Control() = default;

void Control::addAction(ControlEvent event, std::function<void()> action)
{
    // An empty function is dropped, so sendActions never calls one.
    if (action)
        m_actions.push_back({ event, std::move(action) });
}

void Control::removeActions(ControlEvent event)
{
    std::erase_if(m_actions, [event](const Action& action) { return action.event == event; });
}

void Control::removeAllActions()
{
    m_actions.clear();
}

bool Control::hasActions(ControlEvent event) const
{
    return std::any_of(m_actions.begin(), m_actions.end(), [event](const Action& action) { return action.event == event; });
}

void Control::sendActions(ControlEvent event)
{
    // A copy: an action may add or remove actions, or delete the control.
    std::vector<std::function<void()>> runs;
    for (const Action& action : m_actions) {
        if (action.event == event)
            runs.push_back(action.run);
    }
    // QPointer turns null once the control is destroyed, so the loop can tell after each run
    // whether this still exists.
    QPointer<Control> self(this);
    for (const auto& run : runs) {
        run();
        if (!self)
            return;
    }
}

void Control::setEnabled(bool enabled)
{
    if (m_enabled == enabled)
        return;
    m_enabled = enabled;
    // A press in progress is cancelled, so no touch-up follows once the control is disabled.
    if (!enabled && m_tracking)
        cancelTracking();
    stateDidChange();
}

void Control::setSelected(bool selected)
{
    if (m_selected == selected)
        return;
    m_selected = selected;
    stateDidChange();
}

void Control::setHighlighted(bool highlighted)
{
    if (m_highlighted == highlighted)
        return;
    m_highlighted = highlighted;
    stateDidChange();
}

ControlStates Control::state() const
{
    // Flags combine: a pressed, selected control is Highlighted | Selected, which is 5.
    ControlStates states = ControlState::Normal;
    if (m_highlighted)
        states |= ControlState::Highlighted;
    if (!m_enabled)
        states |= ControlState::Disabled;
    if (m_selected)
        states |= ControlState::Selected;
    return states;
}

void Control::setContentHorizontalAlignment(ContentHorizontalAlignment alignment)
{
    m_horizontalAlignment = alignment;
    setNeedsLayout();
    update();
}

void Control::setContentVerticalAlignment(ContentVerticalAlignment alignment)
{
    m_verticalAlignment = alignment;
    setNeedsLayout();
    update();
}

void Control::setTintColor(const std::optional<Color>& color)
{
    m_tintColor = color;
    update();
}

bool Control::beginTracking(QPointF)
{
    return true;
}

bool Control::continueTracking(QPointF)
{
    return true;
}

void Control::endTracking(QPointF, bool)
{
}

void Control::cancelTracking()
{
    // Cleared before the cancel actions run, so a later release of the same press is ignored by
    // mouseReleaseEvent.
    m_tracking = false;
    setHighlighted(false);
    sendActions(ControlEvent::TouchCancel);
}

bool Control::isInsideTrackingArea(QPointF point) const
{
    // A point up to 24 points past any edge still counts as inside. On a 100-wide control, x = 120
    // is inside and x = 125 is not.
    return bounds().adjusted(-TrackingMargin, -TrackingMargin, TrackingMargin, TrackingMargin).contains(point);
}

bool Control::usesFlatLook()
{
    return sys::Device::flatLook();
}

void Control::drawCentredText(Painter& painter, const QString& text, const Font& font, const Color& color,
    const QRectF& rect)
{
    TextLayout layout(AttributedString(text), 0, font, color);
    QSizeF size = layout.size();
    layout.draw(painter.qpainter(), QPointF(rect.center().x() - size.width() / 2, rect.center().y() - size.height() / 2));
}

void Control::paintLook(QPainter& widgetPainter, const std::function<void(Painter&)>& draw)
{
    // The scale is the device pixel ratio rounded up, at least 1. A ratio of 1.5 gives 2, so a
    // 30.2-point-wide control gets a 61-pixel-wide bitmap. A zero-sized control still gets a
    // 1-pixel bitmap.
    double scale = std::max(1.0, std::ceil(widgetPainter.device()->devicePixelRatioF()));
    QSizeF size = bounds().size();
    QImage bitmap(std::max(1, int(std::ceil(size.width() * scale))), std::max(1, int(std::ceil(size.height() * scale))),
        QImage::Format_ARGB32_Premultiplied);
    bitmap.setDevicePixelRatio(scale);
    bitmap.fill(Qt::transparent);
    {
        Painter painter(bitmap);
        // A control that clips to rounded corners keeps its whole look inside them, smoothly.
        if (clipsToBounds() && cornerRadius() > 0)
            painter.clip(Path::roundedRect(bounds(), std::min({ cornerRadius(), size.width() / 2, size.height() / 2 })));
        draw(painter);
    }
    widgetPainter.drawImage(QRectF(QPointF(0, 0), size), bitmap);
}

void Control::paintEvent(QPaintEvent* event)
{
    View::paintEvent(event);
    QPainter widgetPainter(this);
    // The opacity applies to the whole bitmap of the look. The background, painted before by
    // View::paintEvent, is not dimmed.
    if (!m_enabled)
        widgetPainter.setOpacity(0.5);
    paintLook(widgetPainter, [this](Painter& painter) { drawLook(painter); });
}

void Control::mousePressEvent(QMouseEvent* event)
{
    // Every mouse event is accepted, even one that starts nothing, so it does not pass on to the
    // parent widget.
    event->accept();
    if (event->button() != Qt::LeftButton || !m_enabled || m_tracking)
        return;
    QPointF point = event->position();
    if (!beginTracking(point))
        return;
    m_tracking = true;
    setHighlighted(true);
    sendActions(ControlEvent::TouchDown);
}

void Control::mouseMoveEvent(QMouseEvent* event)
{
    event->accept();
    if (!m_tracking)
        return;
    QPointF point = event->position();
    if (!continueTracking(point)) {
        cancelTracking();
        return;
    }
    setHighlighted(isInsideTrackingArea(point));
}

void Control::mouseReleaseEvent(QMouseEvent* event)
{
    event->accept();
    if (!m_tracking || event->button() != Qt::LeftButton)
        return;
    m_tracking = false;
    QPointF point = event->position();
    bool inside = isInsideTrackingArea(point);
    setHighlighted(false);
    QPointer<Control> self(this);
    // endTracking may destroy the control; the guard then skips the touch-up actions.
    endTracking(point, inside);
    if (!self)
        return;
    sendActions(inside ? ControlEvent::TouchUpInside : ControlEvent::TouchUpOutside);
}

void Control::mouseDoubleClickEvent(QMouseEvent* event)
{
    // The second click of a double click is a second tap.
    mousePressEvent(event);
}

void Control::hideEvent(QHideEvent* event)
{
    View::hideEvent(event);
    // A hidden control gets no release, so a press in progress is cancelled.
    if (m_tracking)
        cancelTracking();
}

}
