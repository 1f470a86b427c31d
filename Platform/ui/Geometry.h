#pragma once

#include <QMetaType>
#include <QPointF>
#include <QRectF>
#include <QSizeF>

namespace ui {

// Insets in points, in the platform's order: top, left, bottom, right.
struct EdgeInsets {
    double top { 0.0 };
    double left { 0.0 };
    double bottom { 0.0 };
    double right { 0.0 };

    bool isZero() const { return top == 0.0 && left == 0.0 && bottom == 0.0 && right == 0.0; }
    bool operator==(const EdgeInsets&) const = default;
};

inline QRectF insetRect(const QRectF& rect, double dx, double dy)
{
    return rect.adjusted(dx, dy, -dx, -dy);
}

}

Q_DECLARE_METATYPE(ui::EdgeInsets)
