#pragma once

#include <QPainterPath>
#include <QPointF>
#include <QRectF>

namespace ui {

enum class ArcDirection {
    // From the start angle to the end angle through increasing angles: clockwise on screen, y down.
    IncreasingAngle,
    DecreasingAngle,
};

// A path in points with y growing downwards. Angles are in radians, measured from the positive x axis
// towards the positive y axis, so the point at angle a on a circle is (cx + r cos a, cy + r sin a).
class Path final {
public:
    Path() = default;

    static Path rect(const QRectF& rect);
    static Path roundedRect(const QRectF& rect, double radius);
    static Path ellipse(const QRectF& rect);
    static Path circle(const QPointF& center, double radius);

    void moveTo(const QPointF& point);
    void lineTo(const QPointF& point);
    // Adds an arc; a line joins the current point to the arc's start when the path has one. A sweep of a
    // full turn or more draws the whole circle.
    void addArc(const QPointF& center, double radius, double startAngle, double endAngle,
        ArcDirection direction = ArcDirection::IncreasingAngle);
    void addRect(const QRectF& rect);
    void addRoundedRect(const QRectF& rect, double radius);
    void addEllipse(const QRectF& rect);
    void addPath(const Path& other);
    void closeSubpath();

    bool isEmpty() const { return m_path.elementCount() == 0; }
    QPointF currentPoint() const { return m_path.currentPosition(); }
    QRectF boundingRect() const { return m_path.boundingRect(); }
    const QPainterPath& qpath() const { return m_path; }

private:
    QPainterPath m_path;
};

}
