/*
 * Implements the scrolling view by moving the bounds' origin. applyOffset is the one place the
 * offset changes; it then flashes the indicators, lets a subclass lay out and tells the delegate.
 * Mouse press, move and release drive the tracking methods, which turn a movement past a threshold
 * into a drag and spring back on release. The wheel moves and clamps the offset directly. An
 * animated change rides on a hidden carrier subview whose animated origin is applied at each step.
 * A generation counter makes the completions of stopped animations do nothing. The indicator
 * overlay is redrawn from the view's state and hidden by a single-shot timer.
 */
#include "ui/ScrollView.h"

#include <QChildEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <QMoveEvent>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>

namespace ui {

namespace {

// A press becomes a drag after 4 points of pointer travel. One wheel notch, 120 angle units,
// scrolls 48 points.
constexpr double DragThreshold = 4.0;
constexpr double WheelPointsPerNotch = 48.0;
// The bars stay up this long after the last offset change.
constexpr int IndicatorShowMilliseconds = 600;
constexpr double ScrollAnimationSeconds = 0.3;
constexpr double IndicatorThickness = 2.5;
constexpr double IndicatorMargin = 2.0;
constexpr double IndicatorMinimumLength = 7.0;

// Where an indicator stands along one axis: its start and length inside the track.
std::pair<double, double> indicatorSpan(double offset, double minimum, double maximum, double visible, double content,
    double track)
{
    // The length is the visible share of the track, never under 7 points. Example: a 400-point
    // track showing 200 of 800 points gives a length of 100. Halfway through the range, the bar
    // starts at (400 − 100) × 0.5 = 150.
    double length = std::max(IndicatorMinimumLength, track * visible / std::max(visible, content));
    double range = maximum - minimum;
    // With no range, when the content fits, the fraction is 0 and the division is skipped.
    double fraction = range > 0 ? (offset - minimum) / range : 0.0;
    double start = (track - length) * fraction;
    // Past either end the indicator shrinks instead of leaving the track.
    if (start < 0) {
        length = std::max(IndicatorMinimumLength, length + start);
        start = 0;
    } else if (start + length > track) {
        length = std::max(IndicatorMinimumLength, track - start);
        start = track - length;
    }
    return { start, length };
}

}

// Drawn above every subview; lets the mouse through.
class ScrollView::Indicators final : public QWidget {
public:
    explicit Indicators(ScrollView* owner)
        : QWidget(owner)
        , m_owner(owner)
    {
        // Transparent to the mouse so presses over the bars still reach the scroll view. It stays
        // hidden until the first flash.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        hide();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QRectF view(QPointF(), m_owner->bounds().size());
        EdgeInsets insets = m_owner->scrollIndicatorInsets();
        EdgeInsets content = m_owner->contentInset();
        QPointF offset = m_owner->contentOffset();
        QPointF minimum = m_owner->minimumContentOffset();
        QPointF maximum = m_owner->maximumContentOffset();
        QSizeF size = m_owner->contentSize();
        auto draw = [&](const QRectF& bar) {
            QPainterPath path;
            path.addRoundedRect(bar, IndicatorThickness / 2, IndicatorThickness / 2);
            painter.fillPath(path, QColor(0, 0, 0, 128));
            painter.setPen(QPen(QColor(255, 255, 255, 90), 0.5));
            painter.drawPath(path);
        };
        double visibleHeight = view.height() - content.top - content.bottom;
        // The vertical bar shows only when the content is taller than the view, less its content
        // insets, by more than half a point.
        if (m_owner->showsVerticalScrollIndicator() && size.height() > visibleHeight + 0.5) {
            double track = view.height() - insets.top - insets.bottom - 2 * IndicatorMargin;
            auto [start, length] = indicatorSpan(offset.y(), minimum.y(), maximum.y(), visibleHeight, size.height(), track);
            draw(QRectF(view.width() - insets.right - IndicatorMargin - IndicatorThickness,
                insets.top + IndicatorMargin + start, IndicatorThickness, length));
        }
        double visibleWidth = view.width() - content.left - content.right;
        if (m_owner->showsHorizontalScrollIndicator() && size.width() > visibleWidth + 0.5) {
            // The horizontal track also leaves out one bar thickness, so it stops short of the
            // corner where the vertical bar runs.
            double track = view.width() - insets.left - insets.right - 2 * IndicatorMargin - IndicatorThickness;
            auto [start, length] = indicatorSpan(offset.x(), minimum.x(), maximum.x(), visibleWidth, size.width(), track);
            draw(QRectF(insets.left + IndicatorMargin + start,
                view.height() - insets.bottom - IndicatorMargin - IndicatorThickness, length, IndicatorThickness));
        }
    }

private:
    ScrollView* m_owner;
};

// Carries an animated offset as its frame's origin; every step of the animation moves the content.
class ScrollView::OffsetCarrier final : public View {
public:
    using View::View;
    // Called after every move of the carrier, which means at every animation step once it is set.
    std::function<void()> onMove;

protected:
    void moveEvent(QMoveEvent* event) override
    {
        View::moveEvent(event);
        if (onMove)
            onMove();
    }
};

ScrollView::ScrollView(const QRectF& frame, QWidget* parent)
    : View(frame, parent)
{
    m_indicators = new Indicators(this);
    // The overlay covers the whole view; resizeEvent and every flash keep it that way.
    m_indicators->setGeometry(rect());
    m_indicatorTimer = new QTimer(this);
    m_indicatorTimer->setSingleShot(true);
    m_indicatorTimer->setInterval(IndicatorShowMilliseconds);
    // Each flash restarts the single-shot timer, so the bars hide 600 ms after the last change,
    // not the first.
    connect(m_indicatorTimer, &QTimer::timeout, m_indicators, &QWidget::hide);
}

ScrollView::~ScrollView()
{
    // A running animation is torn down with the view; the bumped generation turns its completion
    // into a no-op.
    stopAnimation();
}

void ScrollView::setContentSize(const QSizeF& size)
{
    // An unchanged size does nothing, so contentSizeDidChange, and the clamping it does by
    // default, runs only on real changes.
    if (m_contentSize == size)
        return;
    m_contentSize = size;
    m_indicators->update();
    contentSizeDidChange();
}

void ScrollView::setContentInset(const EdgeInsets& insets)
{
    m_contentInset = insets;
    m_indicators->update();
}

void ScrollView::setScrollIndicatorInsets(const EdgeInsets& insets)
{
    m_indicatorInsets = insets;
    m_indicators->update();
}

bool ScrollView::isAnimatingScroll() const
{
    // The carrier exists only while an animation runs; stopAnimation deletes it.
    return m_carrier;
}

QPointF ScrollView::minimumContentOffset() const
{
    return QPointF(-m_contentInset.left, -m_contentInset.top);
}

QPointF ScrollView::maximumContentOffset() const
{
    QPointF minimum = minimumContentOffset();
    QSizeF size = bounds().size();
    // Example: content 1000 high, an inset bottom of 20 and a view 568 high give a maximum y of
    // 452. Content shorter than the view gives the minimum, so the range is never inverted.
    return QPointF(std::max(minimum.x(), m_contentSize.width() + m_contentInset.right - size.width()),
        std::max(minimum.y(), m_contentSize.height() + m_contentInset.bottom - size.height()));
}

QPointF ScrollView::clampedOffset(const QPointF& offset) const
{
    QPointF minimum = minimumContentOffset();
    QPointF maximum = maximumContentOffset();
    return QPointF(std::clamp(offset.x(), minimum.x(), maximum.x()), std::clamp(offset.y(), minimum.y(), maximum.y()));
}

void ScrollView::setContentOffset(const QPointF& requested, bool animated)
{
    // Any running animation ends first, leaving the content where its last step put it.
    stopAnimation();
    // Only an animated change asks animationTarget. An immediate one is applied as requested,
    // without clamping.
    QPointF offset = animated ? animationTarget(requested) : requested;
    // An animation with nowhere to go is skipped, so no completion or delegate call follows from
    // it.
    if (!animated || offset == contentOffset()) {
        applyOffset(offset);
        return;
    }
    // The offset rides on the view animations, so they run it, finish it early in tests and cancel it.
    auto* carrier = addSubview(std::make_unique<OffsetCarrier>(QRectF(contentOffset(), QSizeF())));
    m_carrier = carrier;
    // The generation lets the completion tell whether its animation is still the current one.
    unsigned generation = ++m_animationGeneration;
    QPointer<ScrollView> self(this);
    View::animate(
        ScrollAnimationSeconds, 0.0, AnimationOptionCurveEaseOut, [carrier, offset] { carrier->setFrame(QRectF(offset, QSizeF())); },
        [self, generation, offset](bool finished) {
            // A stale completion returns without touching anything: the view is gone, or the
            // animation has since been replaced or stopped.
            if (!self || self->m_animationGeneration != generation)
                return;
            // The carrier goes whether or not the animation finished. A cancelled animation leaves
            // the content at its last step and tells no delegate.
            self->stopAnimation();
            if (!finished)
                return;
            // Applying the target once more makes the content land exactly on it, even if the last
            // step fell short.
            self->applyOffset(offset);
            if (self->m_delegate)
                self->m_delegate->scrollViewDidEndScrollingAnimation(self);
        });
    // Only the steps move the content: content laid out while the animation is being set up would join it,
    // and laying that content out again would cut the scroll short of its end.
    if (m_carrier == carrier)
        carrier->onMove = [this, carrier] { applyOffset(carrier->presentationFrame().topLeft()); };
}

void ScrollView::stopAnimation()
{
    if (!m_carrier)
        return;
    ++m_animationGeneration;
    // Deleting the carrier view also ends the animation that moves its frame.
    delete m_carrier.data();
    m_carrier = nullptr;
}

void ScrollView::keepOffsetWithinContent()
{
    // Pulled past an end by the pointer, the content springs back when it is let go; an animated change
    // owns the offset until it ends.
    if (m_dragging || m_carrier)
        return;
    applyOffset(clampedOffset(contentOffset()));
}

void ScrollView::applyOffset(const QPointF& offset)
{
    // Every offset change in the view passes through here. An unchanged offset keeps the
    // indicators, the subclass hook and the delegate silent.
    if (offset == contentOffset())
        return;
    setBoundsOrigin(offset);
    flashScrollIndicators();
    contentOffsetDidChange();
    if (m_delegate)
        m_delegate->scrollViewDidScroll(this);
}

void ScrollView::scrollRectToVisible(const QRectF& rect, bool animated)
{
    // The bottom is checked before the top, so a rectangle taller than the view ends with its top
    // edge showing. Example: a view 568 high at y 0 and a rectangle from y 600 to 700 give an
    // offset of 700 − 568 = 132.
    QRectF visible = bounds();
    QPointF offset = visible.topLeft();
    if (rect.bottom() > visible.bottom())
        offset.setY(rect.bottom() - visible.height());
    if (rect.top() < offset.y())
        offset.setY(rect.top());
    if (rect.right() > visible.right())
        offset.setX(rect.right() - visible.width());
    if (rect.left() < offset.x())
        offset.setX(rect.left());
    // The offset is clamped, unlike a plain setContentOffset, so revealing a rectangle near an end
    // never scrolls past the content.
    setContentOffset(clampedOffset(offset), animated);
}

void ScrollView::flashScrollIndicators()
{
    // With both indicators turned off, nothing is shown and the timer is not started.
    if (!m_showsVertical && !m_showsHorizontal)
        return;
    m_indicators->setGeometry(rect());
    // Raised so it paints above subviews added since it was created.
    m_indicators->raise();
    m_indicators->show();
    m_indicators->update();
    m_indicatorTimer->start();
}

bool ScrollView::indicatorsShown() const
{
    return m_indicators->isVisible();
}

bool ScrollView::canScrollVertically() const
{
    double visible = bounds().height() - m_contentInset.top - m_contentInset.bottom;
    // alwaysBounceVertical lets short content be dragged vertically, but only while bounces is on.
    return m_contentSize.height() > visible || (m_bounces && m_alwaysBounceVertical);
}

void ScrollView::beginTracking(const QPointF& position)
{
    // A press stops any running animation so the content stays where it is under the pointer.
    stopAnimation();
    m_tracking = true;
    m_dragging = false;
    // Offsets are worked out from the press position, not from per-move deltas, so the content
    // keeps its place relative to the pointer.
    m_trackStart = position;
    m_offsetAtTrackStart = contentOffset();
}

bool ScrollView::trackTo(const QPointF& position)
{
    if (!m_tracking || !m_scrollEnabled)
        return false;
    QPointF moved = position - m_trackStart;
    if (!m_dragging) {
        // Example: 3 points across and 2 down is about 3.6 points. That is still below the
        // threshold, so the move is not yet a drag and returns false.
        if (std::hypot(moved.x(), moved.y()) < DragThreshold)
            return false;
        m_dragging = true;
        if (m_delegate)
            m_delegate->scrollViewWillBeginDragging(this);
    }
    // Moving the pointer down lowers the offset, so the content moves with the pointer.
    QPointF wanted = m_offsetAtTrackStart - moved;
    QPointF minimum = minimumContentOffset();
    QPointF maximum = maximumContentOffset();
    // An axis that cannot scroll pins to its minimum. Within range the wanted value is used.
    // Beyond it, the value is clamped without bounces or halved with them; for example, wanted −40
    // against a minimum of 0 gives −20.
    auto follow = [&](double value, double low, double high, bool scrollable) {
        if (!scrollable)
            return low;
        if (value >= low && value <= high)
            return value;
        if (!m_bounces)
            return std::clamp(value, low, high);
        // Past an end the content follows the pointer at half speed.
        return value < low ? low - (low - value) / 2 : high + (value - high) / 2;
    };
    double visibleWidth = bounds().width() - m_contentInset.left - m_contentInset.right;
    QPointF offset(follow(wanted.x(), minimum.x(), maximum.x(), m_contentSize.width() > visibleWidth),
        follow(wanted.y(), minimum.y(), maximum.y(), canScrollVertically()));
    // An axis that cannot scroll keeps its current offset, not the minimum follow returned, so an
    // offset set by code survives a drag along the other axis.
    if (m_contentSize.width() <= visibleWidth)
        offset.setX(contentOffset().x());
    if (!canScrollVertically())
        offset.setY(contentOffset().y());
    applyOffset(offset);
    return true;
}

void ScrollView::endTracking()
{
    // Read before clearing, since only a real drag reports to the delegate or springs back.
    bool wasDragging = m_dragging;
    m_tracking = false;
    m_dragging = false;
    if (!wasDragging)
        return;
    QPointF settled = clampedOffset(contentOffset());
    // A drag released within the limits settles where it is.
    bool springsBack = settled != contentOffset();
    if (m_delegate)
        m_delegate->scrollViewDidEndDragging(this, springsBack);
    // The spring-back uses the animated setContentOffset, so the delegate also hears
    // scrollViewDidEndScrollingAnimation when it lands.
    if (springsBack)
        setContentOffset(settled, true);
}

void ScrollView::mousePressEvent(QMouseEvent* event)
{
    // Other buttons are ignored so Qt passes them on to the parent widget.
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    beginTracking(event->position());
    event->accept();
}

void ScrollView::mouseMoveEvent(QMouseEvent* event)
{
    trackTo(event->position());
    event->accept();
}

void ScrollView::mouseReleaseEvent(QMouseEvent* event)
{
    endTracking();
    event->accept();
}

void ScrollView::wheelEvent(QWheelEvent* event)
{
    if (!m_scrollEnabled) {
        event->ignore();
        return;
    }
    // Pixel deltas are used as they are. Otherwise every 120 angle units scroll 48 points; for
    // example, an angle delta of −120 raises the offset by 48.
    QPointF delta = !event->pixelDelta().isNull() ? QPointF(event->pixelDelta())
                                                   : QPointF(event->angleDelta()) / 120.0 * WheelPointsPerNotch;
    double visibleWidth = bounds().width() - m_contentInset.left - m_contentInset.right;
    bool horizontalOnly = m_contentSize.width() > visibleWidth && !canScrollVertically();
    // For content that scrolls only sideways, a vertical wheel turn scrolls horizontally.
    if (horizontalOnly && delta.x() == 0)
        delta = QPointF(delta.y(), 0);
    stopAnimation();
    QPointF before = contentOffset();
    applyOffset(clampedOffset(before - delta));
    // Accepted only when the offset moved. At an end, the event goes on to the parent widget.
    event->setAccepted(contentOffset() != before);
}

void ScrollView::resizeEvent(QResizeEvent* event)
{
    View::resizeEvent(event);
    // Keeps the indicator overlay covering the whole view after a resize.
    m_indicators->setGeometry(rect());
}

void ScrollView::boundsSizeDidChange()
{
    View::boundsSizeDidChange();
    // A new size changes the maximum offset, so the offset is pulled back within the limits unless
    // a drag or an animation holds it.
    keepOffsetWithinContent();
}

void ScrollView::childEvent(QChildEvent* event)
{
    View::childEvent(event);
    // A child added while the bars show would cover them, so they are raised again. m_indicators
    // is still null while the constructor creates the overlay itself.
    if (event->added() && m_indicators && event->child() != m_indicators && m_indicators->isVisible())
        m_indicators->raise();
}

}
