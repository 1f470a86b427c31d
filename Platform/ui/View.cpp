#include "ui/View.h"

#include <QPainter>
#include <QResizeEvent>
#include <QTimer>
#include <cmath>

namespace ui {

namespace {

// One axis of the autoresizing rule: the start margin, the length and the end margin share the change.
void resizeAxis(double& start, double& length, double containerOld, double containerNew, bool flexStart, bool flexLength,
    bool flexEnd)
{
    double delta = containerNew - containerOld;
    if (delta == 0 || !(flexStart || flexLength || flexEnd))
        return;
    double end = containerOld - start - length;
    double parts[3] = { flexStart ? std::max(0.0, start) : 0.0, flexLength ? std::max(0.0, length) : 0.0,
        flexEnd ? std::max(0.0, end) : 0.0 };
    bool flexible[3] = { flexStart, flexLength, flexEnd };
    double total = parts[0] + parts[1] + parts[2];
    int count = int(flexStart) + int(flexLength) + int(flexEnd);
    auto share = [&](int i) {
        if (!flexible[i])
            return 0.0;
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

View::~View() = default;

void View::setFrame(const QRectF& frame)
{
    QSizeF oldSize = m_frame.size();
    m_frame = frame;
    applyGeometry();
    if (oldSize != frame.size()) {
        resizeSubviews(oldSize, frame.size());
        setNeedsLayout();
    }
}

void View::applyGeometry()
{
    m_settingGeometry = true;
    QRect rounded(QPoint(qRound(m_frame.x()), qRound(m_frame.y())),
        QSize(std::max(0, qRound(m_frame.width())), std::max(0, qRound(m_frame.height()))));
    setGeometry(rounded);
    m_settingGeometry = false;
}

View* View::viewWithTag(int tag)
{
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
    setParent(nullptr);
}

void View::adopt(QWidget* view)
{
    view->setParent(this);
    view->show();
}

void View::setNeedsLayout()
{
    if (m_needsLayout)
        return;
    m_needsLayout = true;
    QTimer::singleShot(0, this, [this] { layoutIfNeeded(); });
}

void View::layoutIfNeeded()
{
    if (!m_needsLayout)
        return;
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
        if (child->autoresizingMask() != AutoresizingNone)
            child->setFrame(autoresizedFrame(child->frame(), child->autoresizingMask(), oldSize, newSize));
    }
}

void View::paintEvent(QPaintEvent*)
{
    if (m_backgroundColor.alpha() <= 0)
        return;
    QPainter painter(this);
    painter.fillRect(rect(), m_backgroundColor.toQColor());
}

void View::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    if (m_settingGeometry)
        return;
    // Resized from outside (a window or a Qt layout): the frame follows, subviews adapt.
    QSizeF oldSize = m_frame.size();
    QSizeF newSize(event->size());
    if (oldSize.toSize() == newSize.toSize())
        return;
    m_frame.setSize(newSize);
    resizeSubviews(oldSize, newSize);
    setNeedsLayout();
}

}
