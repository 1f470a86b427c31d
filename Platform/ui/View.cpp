/*
 * Keeps each view's frame and alpha as model values and pushes them to the Qt widget through
 * applyGeometry and applyAlpha, which use the presentation values while ViewAnimator has set them.
 * A new size, whether from setFrame or from a resize made outside, runs the same steps: subviews
 * follow their autoresizing masks, boundsSizeDidChange runs, then layoutSubviews runs on a later
 * turn. The bounds origin shifts every subview's widget position. Corner radius, clipsToBounds and
 * the presence of subviews decide the widget mask; paintEvent fills the background and event()
 * strokes the border afterwards.
 */
#include "ui/View.h"

#include "ui/GestureRecognizer.h"
#include "ui/FirstResponder.h"
#include "ui/ViewAnimator.h"

#include <QApplication>
#include <QChildEvent>
#include <QGraphicsOpacityEffect>
#include <QPainter>
#include <QResizeEvent>
#include <QTimer>
#include <algorithm>
#include <cmath>

namespace ui {

namespace {

// One axis of the autoresizing rule: the start margin, the length and the end margin share the change.
void resizeAxis(double& start, double& length, double containerOld, double containerNew, bool flexStart, bool flexLength,
    bool flexEnd)
{
    // The end margin is derived, not stored, so only start and length change. Example: start 10,
    // length 80 in a 100-wide container grown to 120, with length and end flexible: parts are 0,
    // 80 and 10, total 90, length gains 20*80/90 ≈ 17.78, start stays 10, and the end takes the
    // other ≈ 2.22.
    double delta = containerNew - containerOld;
    // A zero change, or no flexible part, leaves the frame exactly as it was.
    if (delta == 0 || !(flexStart || flexLength || flexEnd))
        return;
    double end = containerOld - start - length;
    // Negative lengths count as 0, so a frame hanging outside the container cannot take a negative
    // share.
    double parts[3] = { flexStart ? std::max(0.0, start) : 0.0, flexLength ? std::max(0.0, length) : 0.0,
        flexEnd ? std::max(0.0, end) : 0.0 };
    bool flexible[3] = { flexStart, flexLength, flexEnd };
    double total = parts[0] + parts[1] + parts[2];
    int count = int(flexStart) + int(flexLength) + int(flexEnd);
    auto share = [&](int i) {
        if (!flexible[i])
            return 0.0;
        // If every flexible part is 0 the change is split evenly; count is at least 1 here because
        // of the early return.
        return total > 0 ? delta * parts[i] / total : delta / count;
    };
    start += share(0);
    length += share(1);
}

}

View::View(const QRectF& frame, QWidget* parent)
    : QWidget(parent)
    , m_frame(frame)
{
    applyGeometry();
}

View::~View()
{
    // Called first, while the object is still a whole View.
    ViewAnimator::viewDestroyed(this);
}

void View::setFrame(const QRectF& frame)
{
    QSizeF oldSize = m_frame.size();
    // Called while m_frame still holds the old frame.
    ViewAnimator::frameWillChange(this);
    m_frame = frame;
    applyGeometry();
    // A pure move skips autoresizing and layout; only a new size runs them.
    if (oldSize != frame.size()) {
        resizeSubviews(oldSize, frame.size());
        boundsSizeDidChange();
        setNeedsLayout();
    }
}

void View::applyGeometry()
{
    applyGeometry(presentationFrame());
}

void View::applyGeometry(const QRectF& frame)
{
    // Tells resizeEvent that this resize comes from the frame, so the rounded widget size is not
    // copied back into m_frame.
    m_settingGeometry = true;
    QPointF origin = frame.topLeft();
    // The widget position is relative to the superview's bounds origin: frame x 50, y 0 under a
    // bounds origin of (0, 30) lands at widget (50, -30).
    if (auto* superview = qobject_cast<View*>(parentWidget()))
        origin -= superview->m_boundsOrigin;
    // Rounded to whole pixels; a negative width or height becomes 0.
    QRect rounded(QPoint(qRound(origin.x()), qRound(origin.y())),
        QSize(std::max(0, qRound(frame.width())), std::max(0, qRound(frame.height()))));
    setGeometry(rounded);
    m_settingGeometry = false;
}

void View::setPresentationFrame(const std::optional<QRectF>& frame)
{
    m_presentationFrame = frame;
    applyGeometry();
}

void View::setAlpha(double alpha)
{
    ViewAnimator::alphaWillChange(this);
    m_alpha = std::clamp(alpha, 0.0, 1.0);
    applyAlpha(presentationAlpha());
    // The new alpha may cross the 0.01 touch threshold.
    updateMouseTransparency();
}

void View::setPresentationAlpha(const std::optional<double>& alpha)
{
    m_presentationAlpha = alpha;
    applyAlpha(presentationAlpha());
}

void View::applyAlpha(double alpha)
{
    // Full opacity removes the effect rather than keeping one at 1.0.
    if (alpha >= 1.0) {
        if (graphicsEffect())
            setGraphicsEffect(nullptr);
        return;
    }
    auto* effect = qobject_cast<QGraphicsOpacityEffect*>(graphicsEffect());
    if (!effect) {
        effect = new QGraphicsOpacityEffect(this);
        setGraphicsEffect(effect);
    }
    effect->setOpacity(alpha);
}

bool View::isHidden() const
{
    return testAttribute(Qt::WA_WState_ExplicitShowHide) && testAttribute(Qt::WA_WState_Hidden);
}

void View::setHidden(bool hidden)
{
    QWidget::setHidden(hidden);
}

void View::setUserInteractionEnabled(bool enabled)
{
    m_userInteractionEnabled = enabled;
    updateMouseTransparency();
}

void View::updateMouseTransparency()
{
    // Any one of the three reasons makes the view ignore the mouse, so clicks reach what lies
    // behind it.
    setAttribute(Qt::WA_TransparentForMouseEvents,
        !m_userInteractionEnabled || m_alpha < 0.01 || m_animationsHoldingTouches > 0);
}

void View::setClipsToBounds(bool clips)
{
    m_clipsToBounds = clips;
    updateMask();
}

void View::setCornerRadius(double radius)
{
    m_cornerRadius = std::max(0.0, radius);
    updateMask();
    update();
}

void View::setBorderWidth(double width)
{
    m_borderWidth = std::max(0.0, width);
    update();
}

void View::setBorderColor(const Color& color)
{
    m_borderColor = color;
    update();
}

QPainterPath View::clipPath() const
{
    QPainterPath path;
    QRectF rect(QPointF(0, 0), QSizeF(size()));
    if (m_cornerRadius > 0) {
        // The radius is capped at half the shorter side: radius 30 on a 40×100 view gives 20.
        double radius = std::min({ m_cornerRadius, rect.width() / 2, rect.height() / 2 });
        path.addRoundedRect(rect, radius, radius);
    } else {
        path.addRect(rect);
    }
    return path;
}

void View::updateMask()
{
    // A widget mask has no antialiasing, so it is only set where subviews need the rounded cut; the
    // view's own background and border are drawn rounded anyway.
    bool rounded = m_clipsToBounds && m_cornerRadius > 0 && !subviews().isEmpty();
    if (rounded)
        setMask(QRegion(clipPath().toFillPolygon().toPolygon()));
    else if (!mask().isEmpty())
        clearMask();
}

GestureRecognizer* View::addGestureRecognizer(std::unique_ptr<GestureRecognizer> recognizer)
{
    // The raw pointer goes to attachToView; removeGestureRecognizer is the way to delete it.
    GestureRecognizer* raw = recognizer.release();
    raw->attachToView(this);
    return raw;
}

void View::removeGestureRecognizer(GestureRecognizer* recognizer)
{
    // A null recogniser or one attached to another view is ignored.
    if (recognizer && recognizer->view() == this)
        delete recognizer;
}

QList<GestureRecognizer*> View::gestureRecognizers() const
{
    return findChildren<GestureRecognizer*>(Qt::FindDirectChildrenOnly);
}

View* View::viewWithTag(int tag)
{
    // This view is checked before any subview.
    if (m_tag == tag)
        return this;
    for (View* child : subviews()) {
        if (View* found = child->viewWithTag(tag))
            return found;
    }
    return nullptr;
}

void View::setBackgroundColor(const Color& color)
{
    m_backgroundColor = color;
    update();
}

QList<View*> View::subviews() const
{
    return findChildren<View*>(Qt::FindDirectChildrenOnly);
}

void View::removeFromSuperview()
{
    // As on the platform, a first responder that leaves its window resigns.
    resignFirstResponderWithin();
    // Runs after resigning, so the check above still finds the responder inside this view.
    setParent(nullptr);
}

void View::resignFirstResponderWithin()
{
    if (View* responder = FirstResponder::instance().current(); responder && (responder == this || isAncestorOf(responder)))
        FirstResponder::resignCurrent();
    // Whatever field comes next in the chain would otherwise take the focus and begin editing.
    if (QWidget* focused = QApplication::focusWidget(); focused && (focused == this || isAncestorOf(focused)))
        focused->clearFocus();
}

void View::adopt(QWidget* view)
{
    // Geometry is applied after reparenting so the new superview's bounds origin is used.
    view->setParent(this);
    if (auto* child = qobject_cast<View*>(view))
        child->applyGeometry();
    // A Qt child added to a parent that is already shown stays hidden until shown explicitly.
    view->show();
}

void View::setBoundsOrigin(const QPointF& origin)
{
    if (origin == m_boundsOrigin)
        return;
    m_boundsOrigin = origin;
    for (View* child : subviews())
        child->applyGeometry();
}

void View::setNeedsLayout()
{
    // Repeated requests within one turn schedule a single layout.
    if (m_needsLayout)
        return;
    m_needsLayout = true;
    // The timer is bound to this view, so it does not fire after the view is destroyed.
    QTimer::singleShot(0, this, [this] { layoutIfNeeded(); });
}

void View::layoutIfNeeded()
{
    if (!m_needsLayout)
        return;
    // Cleared before layoutSubviews, so a setNeedsLayout made during layout schedules another
    // pass.
    m_needsLayout = false;
    layoutSubviews();
}

QRectF View::autoresizedFrame(const QRectF& frame, AutoresizingMask mask, const QSizeF& oldSize, const QSizeF& newSize)
{
    double x = frame.x();
    double width = frame.width();
    double y = frame.y();
    double height = frame.height();
    resizeAxis(x, width, oldSize.width(), newSize.width(), mask & FlexibleLeftMargin, mask & FlexibleWidth,
        mask & FlexibleRightMargin);
    resizeAxis(y, height, oldSize.height(), newSize.height(), mask & FlexibleTopMargin, mask & FlexibleHeight,
        mask & FlexibleBottomMargin);
    return QRectF(x, y, width, height);
}

void View::resizeSubviews(const QSizeF& oldSize, const QSizeF& newSize)
{
    if (!m_autoresizesSubviews)
        return;
    for (View* child : subviews()) {
        // Subviews with no mask keep their frames.
        if (child->autoresizingMask() != AutoresizingNone)
            child->setFrame(autoresizedFrame(child->frame(), child->autoresizingMask(), oldSize, newSize));
    }
}

void View::paintEvent(QPaintEvent*)
{
    // A clear background paints nothing.
    if (m_backgroundColor.alpha() <= 0)
        return;
    QPainter painter(this);
    if (m_cornerRadius > 0) {
        painter.setRenderHint(QPainter::Antialiasing);
        painter.fillPath(clipPath(), m_backgroundColor.toQColor());
    } else {
        painter.fillRect(rect(), m_backgroundColor.toQColor());
    }
}

bool View::event(QEvent* event)
{
    // The base handler runs paintEvent first, so the border ends up over the content.
    bool handled = QWidget::event(event);
    if (event->type() == QEvent::Paint && m_borderWidth > 0 && m_borderColor.alpha() > 0) {
        // The border lies over the view's own content, as the platform draws it.
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPen pen(m_borderColor.toQColor(), m_borderWidth);
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        // The pen is centred on its path, so the rectangle is inset by half the width to keep the
        // whole stroke inside: width 2 on 100×50 gives rect (1, 1, 98, 48) and a radius 1 smaller.
        double half = m_borderWidth / 2;
        QRectF rect = QRectF(QPointF(0, 0), QSizeF(size())).adjusted(half, half, -half, -half);
        double radius = std::max(0.0, std::min({ m_cornerRadius - half, rect.width() / 2, rect.height() / 2 }));
        painter.drawRoundedRect(rect, radius, radius);
    } else if (event->type() == QEvent::ChildAdded || event->type() == QEvent::ChildRemoved) {
        // Adding the first subview or removing the last one changes whether updateMask sets a
        // mask.
        if (m_clipsToBounds && m_cornerRadius > 0)
            updateMask();
    }
    return handled;
}

void View::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    if (m_clipsToBounds && m_cornerRadius > 0)
        updateMask();
    // Resizes caused by applyGeometry stop here; the frame already holds the size.
    if (m_settingGeometry)
        return;
    // Resized from outside (a window or a Qt layout): the frame follows, subviews adapt.
    QSizeF oldSize = m_frame.size();
    QSizeF newSize(event->size());
    // Sizes are compared as integers, so a frame width of 100.4 against a widget width of 100 is
    // not treated as a change.
    if (oldSize.toSize() == newSize.toSize())
        return;
    m_frame.setSize(newSize);
    resizeSubviews(oldSize, newSize);
    boundsSizeDidChange();
    setNeedsLayout();
}

}
