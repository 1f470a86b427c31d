/*
 * Routes mouse input to gesture recognisers and implements the tap, long-press and swipe
 * recognisers. One application-wide filter notices each left press and collects the enabled
 * recognisers of the pressed widget's view chain that accept it. It then feeds them the moves and
 * the release in each recogniser's own view coordinates. Recognisers report through setState,
 * which runs their actions except for Possible and Failed. When a recogniser that cancels touches
 * in its view has recognised, the real release is swallowed. The pressed widget instead gets a
 * release far away from itself.
 */
#include "ui/GestureRecognizer.h"

#include "ui/Application.h"
#include "ui/LongPressGestureRecognizer.h"
#include "ui/SwipeGestureRecognizer.h"
#include "ui/TapGestureRecognizer.h"
#include "ui/View.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLineEdit>
#include <QMouseEvent>
#include <cmath>

namespace ui {

namespace {

double distance(const QPointF& a, const QPointF& b)
{
    return std::hypot(a.x() - b.x(), a.y() - b.y());
}

}

// One application-wide event filter feeds the mouse presses, moves and releases under a view to the
// recognisers of that view and its superviews.
class GestureDispatcher final : public QObject {
public:
    static GestureDispatcher& shared()
    {
        // A QPointer, so a dispatcher that was deleted is replaced and installed afresh on the
        // next call.
        static QPointer<GestureDispatcher> instance;
        if (!instance) {
            instance = new GestureDispatcher;
            QCoreApplication::instance()->installEventFilter(instance);
        }
        return *instance;
    }

    // True when another recogniser of the current touch has begun, changed or ended; a tap
    // consults it so it does not fire alongside, for example, a long press that already began.
    bool otherRecognised(const GestureRecognizer* self) const
    {
        for (const auto& recognizer : m_touch) {
            if (recognizer && recognizer != self
                && (recognizer->state() == GestureState::Began || recognizer->state() == GestureState::Changed
                    || recognizer->state() == GestureState::Ended))
                return true;
        }
        return false;
    }

    void hold(double seconds)
    {
        // Iterates a copy, so actions run from touchHeld can change m_touch without breaking the
        // loop.
        for (const auto& recognizer : std::vector(m_touch)) {
            if (recognizer)
                recognizer->touchHeld(seconds);
        }
    }

protected:
    bool eventFilter(QObject* object, QEvent* event) override
    {
        QEvent::Type type = event->type();
        // The cancelling release sent by endTouch passes through this filter too; m_delivering
        // keeps it from being taken as a new event.
        if (m_delivering || (type != QEvent::MouseButtonPress && type != QEvent::MouseMove && type != QEvent::MouseButtonRelease)
            || !object->isWidgetType())
            return false;
        auto* widget = static_cast<QWidget*>(object);
        auto* mouse = static_cast<QMouseEvent*>(event);
        // Qt hands an unaccepted mouse event on to each superview in turn; only the first delivery counts.
        if (m_last.receiver && m_last.type == type && m_last.timestamp == mouse->timestamp()
            && m_last.global == mouse->globalPosition() && widget->isAncestorOf(m_last.receiver))
            return false;
        // Updated only on a new delivery, so the receiver stays the innermost widget while Qt
        // re-sends the same event to its superviews.
        m_last = { type, mouse->timestamp(), mouse->globalPosition(), widget };

        if (type == QEvent::MouseButtonPress) {
            // A press the application drops (it would, should this filter have been installed after its own)
            // begins no touch.
            if (mouse->button() == Qt::LeftButton && !Application::shared().isIgnoringInteractionEvents())
                beginTouch(widget, mouse->globalPosition());
            // Presses are never consumed: the widget still gets its own press, and recognisers
            // only watch.
            return false;
        }
        // No touch is open, for example after a right-button press or one made while interaction
        // was ignored.
        if (m_touch.empty())
            return false;
        if (type == QEvent::MouseMove) {
            // Moves without the left button held are hovering and are no part of the touch.
            if (!(mouse->buttons() & Qt::LeftButton))
                return false;
            QPointer<QWidget> receiver(widget);
            for (const auto& recognizer : std::vector(m_touch)) {
                if (recognizer && recognizer->m_view) {
                    recognizer->m_location = recognizer->m_view->mapFromGlobal(mouse->globalPosition());
                    recognizer->touchMoved(recognizer->m_location);
                }
            }
            // A move is swallowed only when a recogniser's action deleted the widget it was aimed
            // at.
            return !receiver;
        }
        if (mouse->button() != Qt::LeftButton)
            return false;
        // An action may delete the view under the finger (a table reloading the tapped header); Qt must
        // then stop delivering the release to it.
        QPointer<QWidget> receiver(widget);
        bool swallowed = endTouch(mouse, mouse->globalPosition());
        return swallowed || !receiver;
    }

private:
    void beginTouch(QWidget* target, const QPointF& global)
    {
        // A new press first cancels any touch still open, so each recogniser follows at most one
        // touch.
        cancelTouch();
        m_receiver = target;
        // Walks up from the pressed widget, so the innermost view's recognisers come first;
        // widgets that are not a View are skipped, but their ancestors are still visited.
        for (QWidget* w = target; w; w = w->parentWidget()) {
            auto* view = qobject_cast<View*>(w);
            if (!view)
                continue;
            for (GestureRecognizer* recognizer : view->gestureRecognizers()) {
                if (recognizer->isEnabled() && recognizer->acceptsTouchOn(target))
                    m_touch.emplace_back(recognizer);
            }
        }
        // The list is complete before any recogniser starts; each is reset to Possible and given
        // the press in its own view's coordinates.
        for (const auto& recognizer : std::vector(m_touch)) {
            if (!recognizer || !recognizer->m_view)
                continue;
            recognizer->resetForNextTouch();
            recognizer->m_start = recognizer->m_location = recognizer->m_view->mapFromGlobal(global);
            recognizer->touchBegan(recognizer->m_start);
        }
    }

    // Returns whether the release is swallowed (the view under the mouse gets a cancelling one instead).
    bool endTouch(QMouseEvent* release, const QPointF& global)
    {
        auto touch = m_touch; // m_touch stays readable by the recognisers while they end
        bool cancel = false;
        for (const auto& recognizer : touch) {
            if (!recognizer || !recognizer->m_view)
                continue;
            recognizer->m_location = recognizer->m_view->mapFromGlobal(global);
            recognizer->touchEnded(recognizer->m_location);
        }
        // Decided only after every recogniser has ended, so a recogniser that ends late in the
        // list still counts.
        for (const auto& recognizer : touch) {
            if (recognizer && recognizer->cancelsTouchesInView() && recognizer->state() != GestureState::Possible
                && recognizer->state() != GestureState::Failed && recognizer->state() != GestureState::Cancelled)
                cancel = true;
        }
        // Cleared before the cancelling release is sent, so that event finds no open touch.
        m_touch.clear();
        if (!cancel || !m_receiver)
            return false;
        // The replacement release lies at a point far outside the pressed widget, so that widget
        // sees the button let go away from itself; returning true then drops the real release.
        QPointF far(-100000, -100000);
        QMouseEvent cancelled(QEvent::MouseButtonRelease, far, far, m_receiver->mapToGlobal(far), release->button(),
            release->buttons(), release->modifiers());
        cancelled.setTimestamp(release->timestamp());
        m_delivering = true;
        QApplication::sendEvent(m_receiver, &cancelled);
        m_delivering = false;
        return true;
    }

    void cancelTouch()
    {
        // The moved-from vector is left in an unspecified state; clear() makes it empty before any
        // touchCancelled runs.
        auto touch = std::move(m_touch);
        m_touch.clear();
        for (const auto& recognizer : touch) {
            if (recognizer)
                recognizer->touchCancelled();
        }
    }

    // Identifies one mouse event by type, timestamp and global position, together with the first
    // widget that received it.
    struct Last {
        QEvent::Type type { QEvent::None };
        quint64 timestamp { 0 };
        QPointF global;
        QPointer<QWidget> receiver;
    };
    Last m_last;
    std::vector<QPointer<GestureRecognizer>> m_touch;
    QPointer<QWidget> m_receiver;
    bool m_delivering { false };
};

GestureRecognizer::GestureRecognizer(Action action)
{
    // Null actions are dropped, so setState can call each stored action without a check.
    if (action)
        m_actions.push_back(std::move(action));
}

GestureRecognizer::~GestureRecognizer() = default;

void GestureRecognizer::addAction(Action action)
{
    if (action)
        m_actions.push_back(std::move(action));
}

void GestureRecognizer::setEnabled(bool enabled)
{
    m_enabled = enabled;
    // Only a recogniser past Possible and Failed is cancelled. In Began or Changed its actions
    // hear Cancelled; in any other state it becomes Failed silently.
    if (!enabled && m_state != GestureState::Possible && m_state != GestureState::Failed)
        touchCancelled();
}

QPointF GestureRecognizer::locationInView(const QWidget* view) const
{
    // With no view, or when asked for its own view, the stored location is returned as it is.
    if (!m_view || !view || view == m_view)
        return m_location;
    // Maps through global coordinates, so any widget of the window can be asked.
    return view->mapFromGlobal(m_view->mapToGlobal(m_location));
}

void GestureRecognizer::holdActiveTouchForTesting(double seconds)
{
    // Gives every recogniser of the current touch an elapsed hold, so a test can fire a long press
    // without waiting for its timer.
    GestureDispatcher::shared().hold(seconds);
}

void GestureRecognizer::touchCancelled()
{
    // Failed is assigned directly, so no action hears of it.
    if (m_state == GestureState::Began || m_state == GestureState::Changed)
        setState(GestureState::Cancelled);
    else
        m_state = GestureState::Failed;
}

bool GestureRecognizer::acceptsTouchOn(const QWidget*) const
{
    return true;
}

void GestureRecognizer::setState(GestureState state)
{
    m_state = state;
    // Actions run only for Began, Changed, Ended and Cancelled.
    if (state == GestureState::Possible || state == GestureState::Failed)
        return;
    // Actions run from a copy and stop once one of them deletes the recogniser (a child of its
    // view), so adding actions or deleting it mid-loop is harmless.
    QPointer<GestureRecognizer> self(this);
    auto actions = m_actions;
    for (const Action& action : actions) {
        if (!self)
            return;
        action(this);
    }
}

void GestureRecognizer::attachToView(View* view)
{
    // Creating the dispatcher installs the filter, so the recogniser sees touches from the first
    // press.
    GestureDispatcher::shared();
    m_view = view;
    setParent(view);
}

void GestureRecognizer::resetForNextTouch()
{
    m_state = GestureState::Possible;
}

// Tap.

bool TapGestureRecognizer::acceptsTouchOn(const QWidget* target) const
{
    // A tap that does not cancel touches accepts any target. One that cancels stays off controls,
    // buttons and line edits between the target and its own view, so these keep their clicks.
    if (!cancelsTouchesInView())
        return true;
    for (const QWidget* w = target; w && w != view(); w = w->parentWidget()) {
        if (w->inherits("ui::Control") || qobject_cast<const QAbstractButton*>(w) || qobject_cast<const QLineEdit*>(w))
            return false;
    }
    return true;
}

void TapGestureRecognizer::touchBegan(const QPointF&)
{
    m_failed = false;
}

void TapGestureRecognizer::touchMoved(const QPointF& location)
{
    // More than ten points of travel fails the tap at once; m_failed makes this happen only once
    // per touch.
    if (!m_failed && distance(location, startLocation()) > 10) {
        m_failed = true;
        setState(GestureState::Failed);
    }
}

void TapGestureRecognizer::touchEnded(const QPointF& location)
{
    // Fails on a release more than ten points from the press, or when another recogniser of this
    // touch has already recognised.
    if (m_failed || distance(location, startLocation()) > 10 || GestureDispatcher::shared().otherRecognised(this)) {
        setState(GestureState::Failed);
        return;
    }
    setState(GestureState::Ended);
}

// Long press.

LongPressGestureRecognizer::~LongPressGestureRecognizer()
{
    m_timer.cancel();
}

void LongPressGestureRecognizer::touchBegan(const QPointF&)
{
    m_down = true;
    // A timer left from an earlier touch is cancelled before the new one starts.
    m_timer.cancel();
    QPointer<LongPressGestureRecognizer> self(this);
    // After the minimum duration the press begins, unless the finger lifted, moved too far or the
    // state changed; the QPointer covers a recogniser deleted first.
    m_timer = sys::Dispatch::after(m_minimumPressDuration, [self] {
        if (self && self->m_down && self->state() == GestureState::Possible)
            self->begin();
    });
}

void LongPressGestureRecognizer::touchHeld(double seconds)
{
    // The test hook begins the press once the given hold reaches the minimum duration; the checks
    // mirror the timer's.
    if (m_down && state() == GestureState::Possible && seconds >= m_minimumPressDuration)
        begin();
}

void LongPressGestureRecognizer::begin()
{
    // The timer is cancelled so a press begun by touchHeld is not begun a second time.
    m_timer.cancel();
    setState(GestureState::Began);
}

void LongPressGestureRecognizer::touchMoved(const QPointF& location)
{
    if (state() == GestureState::Possible) {
        // Before beginning, travel beyond m_allowableMovement fails it. After beginning, every
        // move reports Changed, however far.
        if (distance(location, startLocation()) > m_allowableMovement) {
            m_timer.cancel();
            m_down = false;
            setState(GestureState::Failed);
        }
    } else if (state() == GestureState::Began || state() == GestureState::Changed) {
        setState(GestureState::Changed);
    }
}

void LongPressGestureRecognizer::touchEnded(const QPointF&)
{
    m_down = false;
    m_timer.cancel();
    // A release before the press began fails it; only a begun press ends.
    if (state() == GestureState::Began || state() == GestureState::Changed)
        setState(GestureState::Ended);
    else
        setState(GestureState::Failed);
}

void LongPressGestureRecognizer::touchCancelled()
{
    m_down = false;
    m_timer.cancel();
    // The base then reports Cancelled for a begun press, else Failed.
    GestureRecognizer::touchCancelled();
}

// Swipe.

void SwipeGestureRecognizer::touchBegan(const QPointF&)
{
    m_done = false;
}

void SwipeGestureRecognizer::touchMoved(const QPointF& location)
{
    if (m_done)
        return;
    double dx = location.x() - startLocation().x();
    double dy = location.y() - startLocation().y();
    // Example: dx 60, dy 20 with the right direction allowed counts as a right swipe when
    // MinimumDistance is at most 60, since 20 < 30. The same move fails for left, where the
    // primary value is -60.
    auto along = [&](unsigned direction, double primary, double across) {
        return (m_direction & direction) && primary >= MinimumDistance && std::abs(across) < primary / 2;
    };
    if (along(SwipeDirectionRight, dx, dy) || along(SwipeDirectionLeft, -dx, dy) || along(SwipeDirectionDown, dy, dx)
        || along(SwipeDirectionUp, -dy, dx)) {
        // m_done stops further moves from reporting Ended again.
        m_done = true;
        setState(GestureState::Ended);
    }
}

void SwipeGestureRecognizer::touchEnded(const QPointF& location)
{
    // The release is checked as a last move; a swipe that never qualified then fails.
    touchMoved(location);
    if (!m_done)
        setState(GestureState::Failed);
}

}
