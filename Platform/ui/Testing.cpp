/*
 * Builds synthetic input for tests and delivers it straight to a widget with
 * QApplication::sendEvent, so each event is handled before the call returns. Each entry point
 * first resolves a target with hitTest: the view must take touches through all its ancestors up to
 * its window, and then the child under the point gets the events. Mouse and wheel events take
 * fresh stamps from one shared counter. A handler may delete its target partway through a gesture,
 * so gestures of several events hold QPointer guards and send nothing more once the target is
 * gone.
 */
#include "ui/Testing.h"

#include "ui/GestureRecognizer.h"
#include "ui/View.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>
#include <QWidget>

namespace ui::testing {

namespace {

// Each synthetic event gets a time of its own, so that the gesture layer can tell them apart.
quint64 nextTimestamp()
{
    // The stamp is raised before it is returned, so the first event gets 1'000'000'001 and every
    // later one gets a larger value, whatever kind of event it is.
    static quint64 stamp = 1'000'000'000;
    return ++stamp;
}

// Walks from the widget up to its window, and not past it. Any ancestor that is mouse-transparent
// or disabled refuses the touch, and so does any hidden View. Widgets that are not Views are not
// checked for hiding here.
bool takesTouches(const QWidget* widget)
{
    for (const QWidget* w = widget; w; w = w->parentWidget()) {
        if (w->testAttribute(Qt::WA_TransparentForMouseEvents) || !w->isEnabled())
            return false;
        if (auto* view = qobject_cast<const View*>(w); view && view->isHidden())
            return false;
        if (w->isWindow())
            break;
    }
    return true;
}

// The scene position is taken relative to the target's window, going through global coordinates.
void sendMouse(QWidget* target, QEvent::Type type, const QPointF& local, Qt::MouseButton button, Qt::MouseButtons buttons)
{
    QPointF global = target->mapToGlobal(local);
    QPointF scene = target->window()->mapFromGlobal(global);
    QMouseEvent event(type, local, scene, global, button, buttons, Qt::NoModifier);
    event.setTimestamp(nextTimestamp());
    QApplication::sendEvent(target, &event);
}

struct Touch {
    QWidget* target { nullptr };
    QPointF local;
};

// With no point given the touch lands in the centre, so a 100×40 view is touched at (50, 20). The
// point is returned in the coordinates of the widget that was hit.
std::optional<Touch> touchAt(QWidget* view, std::optional<QPointF> point)
{
    if (!view)
        return std::nullopt;
    QPointF p = point ? *point : QPointF(view->width() / 2.0, view->height() / 2.0);
    QWidget* target = hitTest(view, p);
    if (!target)
        return std::nullopt;
    return Touch { target, target->mapFrom(view, p) };
}

}

QWidget* hitTest(QWidget* view, const QPointF& point)
{
    if (!view || !takesTouches(view))
        return nullptr;
    // childAt takes integer points, so the point is rounded first: (10.6, 3.2) becomes (11, 3).
    QWidget* child = view->childAt(point.toPoint());
    return child ? child : view;
}

bool tap(QWidget* view, std::optional<QPointF> point)
{
    auto touch = touchAt(view, point);
    if (!touch)
        return false;
    sendMouse(touch->target, QEvent::MouseButtonPress, touch->local, Qt::LeftButton, Qt::LeftButton);
    sendMouse(touch->target, QEvent::MouseButtonRelease, touch->local, Qt::LeftButton, Qt::NoButton);
    return true;
}

bool longPress(QWidget* view, std::optional<QPointF> point, double seconds)
{
    auto touch = touchAt(view, point);
    if (!touch)
        return false;
    QPointer<QWidget> target(touch->target);
    // The release is sent only if the target outlived the press and the hold.
    sendMouse(target, QEvent::MouseButtonPress, touch->local, Qt::LeftButton, Qt::LeftButton);
    GestureRecognizer::holdActiveTouchForTesting(seconds);
    if (target)
        sendMouse(target, QEvent::MouseButtonRelease, touch->local, Qt::LeftButton, Qt::NoButton);
    return true;
}

bool drag(QWidget* view, const QPointF& from, const QPointF& to, int steps)
{
    auto touch = touchAt(view, from);
    if (!touch)
        return false;
    QPointer<QWidget> target(touch->target);
    QPointer<QWidget> root(view);
    sendMouse(target, QEvent::MouseButtonPress, touch->local, Qt::LeftButton, Qt::LeftButton);
    // Each position is mapped afresh: the pressed view may move under the pointer (scrolled content).
    auto local = [&](const QPointF& p) { return root ? QPointF(target->mapFrom(root, p)) : p; };
    // A step count of zero or less becomes one. Step i lands at from + (to − from)·i/steps, so
    // going from (0,0) to (100,0) in 4 steps gives 25, 50, 75 and then exactly 100.
    steps = std::max(1, steps);
    for (int i = 1; i <= steps && target; ++i) {
        QPointF p = from + (to - from) * (double(i) / steps);
        // Move events carry no button of their own, but list the held left button among the
        // buttons.
        sendMouse(target, QEvent::MouseMove, local(p), Qt::NoButton, Qt::LeftButton);
    }
    if (target)
        sendMouse(target, QEvent::MouseButtonRelease, local(to), Qt::LeftButton, Qt::NoButton);
    return true;
}

bool rightClick(QWidget* view, std::optional<QPointF> point)
{
    auto touch = touchAt(view, point);
    if (!touch)
        return false;
    QPointer<QWidget> target(touch->target);
    sendMouse(target, QEvent::MouseButtonPress, touch->local, Qt::RightButton, Qt::RightButton);
    if (target)
        sendMouse(target, QEvent::MouseButtonRelease, touch->local, Qt::RightButton, Qt::NoButton);
    return true;
}

bool wheel(QWidget* view, const QPointF& point, const QPointF& delta)
{
    auto touch = touchAt(view, point);
    if (!touch)
        return false;
    QPointF global = touch->target->mapToGlobal(touch->local);
    // Qt passes only the system's own wheel events on to the parents; this one is passed on here, as a
    // wheel over a label in a scroll view reaches the scroll view.
    for (QWidget* target = touch->target; target; target = target->isWindow() ? nullptr : target->parentWidget()) {
        // The pixel delta is `delta` itself and the angle delta is eight times it, so (0, 15)
        // becomes an angle delta of (0, 120). Each widget gets the position in its own
        // coordinates. The loop stops at the first widget that leaves the event accepted, or at
        // the window.
        QWheelEvent event(target->mapFromGlobal(global), global, delta.toPoint(), (delta * 8).toPoint(), Qt::NoButton,
            Qt::NoModifier, Qt::NoScrollPhase, false);
        event.setTimestamp(nextTimestamp());
        QApplication::sendEvent(target, &event);
        if (event.isAccepted())
            break;
    }
    return true;
}

bool pressKey(int key, QWidget* target, Qt::KeyboardModifiers modifiers)
{
    if (!target)
        target = QApplication::focusWidget();
    if (!target)
        return false;
    QString text;
    // Only Return and Enter carry text ("\r"). Every other key is sent with empty text.
    if (key == Qt::Key_Return || key == Qt::Key_Enter)
        text = QStringLiteral("\r");
    QPointer<QWidget> guard(target);
    QKeyEvent press(QEvent::KeyPress, key, modifiers, text);
    QApplication::sendEvent(target, &press);
    if (guard) {
        QKeyEvent release(QEvent::KeyRelease, key, modifiers, text);
        QApplication::sendEvent(target, &release);
    }
    return true;
}

bool typeText(const QString& text, QWidget* target)
{
    if (!target)
        target = QApplication::focusWidget();
    if (!target)
        return false;
    QPointer<QWidget> guard(target);
    for (qsizetype i = 0; i < text.size() && guard;) {
        // A surrogate pair travels as one unit, so a character outside the BMP goes as a single
        // key event with key code 0.
        qsizetype length = text.at(i).isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
        QString unit = text.mid(i, length);
        i += length;
        if (unit == QStringLiteral("\n")) {
            pressKey(Qt::Key_Return, target);
            continue;
        }
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, unit);
        QApplication::sendEvent(target, &press);
        if (guard) {
            QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, unit);
            QApplication::sendEvent(target, &release);
        }
    }
    return true;
}

void finishAnimations()
{
    View::finishAllAnimations();
}

QImage snapshot(QWidget* view, double scale)
{
    QSize size = view->size();
    // The size is rounded to device pixels, so a 100×40 view at scale 2 gives 200×80. The pixel
    // ratio makes rendering happen in points, and the transparent fill leaves unpainted areas
    // clear.
    QImage image(QSize(qRound(size.width() * scale), qRound(size.height() * scale)), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(scale);
    image.fill(Qt::transparent);
    view->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

}
