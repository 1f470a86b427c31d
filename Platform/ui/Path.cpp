/*
 * Builds paths in points on top of a QPainterPath. The factory functions hand off to the add
 * methods, which normalise rectangles first. Arcs take radians that grow clockwise on screen and
 * are converted to Qt's degree convention. Rounded rectangles are put together from four such
 * arcs, joined by the straight sides that addArc draws between them.
 */
#include "ui/Path.h"

#include <QtMath>
#include <cmath>

namespace ui {

Path Path::rect(const QRectF& rect)
{
    Path path;
    path.addRect(rect);
    return path;
}

Path Path::roundedRect(const QRectF& rect, double radius)
{
    Path path;
    path.addRoundedRect(rect, radius);
    return path;
}

Path Path::ellipse(const QRectF& rect)
{
    Path path;
    path.addEllipse(rect);
    return path;
}

Path Path::circle(const QPointF& center, double radius)
{
    return ellipse(QRectF(center.x() - radius, center.y() - radius, 2 * radius, 2 * radius));
}

void Path::moveTo(const QPointF& point)
{
    m_path.moveTo(point);
}

void Path::lineTo(const QPointF& point)
{
    // A line on an empty path has no start, so its point becomes the path's first point instead.
    if (isEmpty())
        m_path.moveTo(point);
    else
        m_path.lineTo(point);
}

void Path::addArc(const QPointF& center, double radius, double startAngle, double endAngle, ArcDirection direction)
{
    constexpr double turn = 2 * M_PI;
    double sweep = endAngle - startAngle;
    // Example: increasing from 3π/2 to π/2 gives a sweep of −π. fmod leaves it at −π, and adding a
    // turn makes π, half a circle clockwise. A sweep of 2π or more is capped at one full turn.
    if (direction == ArcDirection::IncreasingAngle) {
        if (sweep >= turn)
            sweep = turn;
        else if (sweep < 0)
            sweep = std::fmod(sweep, turn) + turn;
    } else {
        if (sweep <= -turn)
            sweep = -turn;
        else if (sweep > 0)
            sweep = std::fmod(sweep, turn) - turn;
    }
    QPointF start(center.x() + radius * std::cos(startAngle), center.y() + radius * std::sin(startAngle));
    // arcTo itself draws the line from the current point to the arc's start, so a moveTo is needed
    // only on an empty path.
    if (isEmpty())
        m_path.moveTo(start);
    // Qt measures angles in degrees counter-clockwise on screen; ours grow clockwise on screen.
    QRectF box(center.x() - radius, center.y() - radius, 2 * radius, 2 * radius);
    // Example: a start of π/2, straight down on screen, becomes −90°, which is also straight down
    // in Qt's convention.
    m_path.arcTo(box, -qRadiansToDegrees(startAngle), -qRadiansToDegrees(sweep));
}

void Path::addRect(const QRectF& rect)
{
    m_path.addRect(rect.normalized());
}

void Path::addRoundedRect(const QRectF& rect, double radius)
{
    QRectF r = rect.normalized();
    // The radius is clamped to half the shorter side so that the arcs of neighbouring corners meet
    // rather than overlap. For example, 30 on a 40×100 rectangle becomes 20. A radius of zero or
    // less gives a plain rectangle.
    double limit = std::min(r.width(), r.height()) / 2;
    double radiusUsed = std::clamp(radius, 0.0, limit);
    if (radiusUsed <= 0) {
        m_path.addRect(r);
        return;
    }
    // Four quarter arcs, clockwise on screen from the top edge, as the platform builds rounded rectangles.
    Path shape;
    shape.moveTo(QPointF(r.left() + radiusUsed, r.top()));
    // Each arc starts a radius further along from where the previous one ended, so the joining
    // line addArc draws is the straight side between two corners.
    shape.addArc(QPointF(r.right() - radiusUsed, r.top() + radiusUsed), radiusUsed, -M_PI / 2, 0);
    shape.addArc(QPointF(r.right() - radiusUsed, r.bottom() - radiusUsed), radiusUsed, 0, M_PI / 2);
    shape.addArc(QPointF(r.left() + radiusUsed, r.bottom() - radiusUsed), radiusUsed, M_PI / 2, M_PI);
    shape.addArc(QPointF(r.left() + radiusUsed, r.top() + radiusUsed), radiusUsed, M_PI, 3 * M_PI / 2);
    shape.closeSubpath();
    m_path.addPath(shape.m_path);
}

void Path::addEllipse(const QRectF& rect)
{
    m_path.addEllipse(rect.normalized());
}

void Path::addPath(const Path& other)
{
    m_path.addPath(other.m_path);
}

void Path::closeSubpath()
{
    m_path.closeSubpath();
}

}
