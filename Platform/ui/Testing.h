#pragma once

#include <QImage>
#include <QPointF>
#include <QString>
#include <optional>

class QWidget;

// Drives the view layer from tests as a user would: mouse clicks stand for touches, key presses for the
// keyboard. Every call delivers its events at once and returns; nothing here waits or runs an event loop.
namespace ui::testing {

// The view (widget) that takes a touch at `point` of `view` (its coordinates): the topmost visible
// subview there that accepts touches, else the view itself; null when the view takes no touches.
QWidget* hitTest(QWidget* view, const QPointF& point);

// A left click at the point (the centre of the view when none is given) on whatever hitTest finds there.
// Returns false when nothing there takes touches.
bool tap(QWidget* view, std::optional<QPointF> point = std::nullopt);
// Press, hold for `seconds` (long-press recognisers with a shorter minimum begin), release.
bool longPress(QWidget* view, std::optional<QPointF> point = std::nullopt, double seconds = 1.0);
// Press at `from`, move in `steps` steps to `to`, release there (all in `view`'s coordinates).
bool drag(QWidget* view, const QPointF& from, const QPointF& to, int steps = 10);
// A right-button press and release at the point.
bool rightClick(QWidget* view, std::optional<QPointF> point = std::nullopt);
// A wheel turn at the point; `delta` in points (positive y scrolls the content down, towards the top).
bool wheel(QWidget* view, const QPointF& point, const QPointF& delta);

// Types the text into `target`, or into the widget that has the keyboard focus when none is given, one
// character (code point) at a time; "\n" presses Return. Returns false without a target.
bool typeText(const QString& text, QWidget* target = nullptr);
// One key press and release (Qt::Key_Return, Qt::Key_Escape, ...).
bool pressKey(int key, QWidget* target = nullptr, Qt::KeyboardModifiers modifiers = Qt::NoModifier);

// Runs every view animation to its end now; their completions run before this returns.
void finishAnimations();

// The view and its subviews drawn at `scale` device pixels per point.
QImage snapshot(QWidget* view, double scale = 2.0);

}
