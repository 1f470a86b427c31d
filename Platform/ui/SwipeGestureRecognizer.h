#pragma once

#include "ui/GestureRecognizer.h"

namespace ui {

enum SwipeDirection : unsigned {
    SwipeDirectionRight = 1 << 0,
    SwipeDirectionLeft = 1 << 1,
    SwipeDirectionUp = 1 << 2,
    SwipeDirectionDown = 1 << 3,
};

// A drag of at least 30 points in one of the allowed directions (right by default) that strays less than
// half as far across it; recognised once, as soon as the drag gets there.
class SwipeGestureRecognizer final : public GestureRecognizer {
    Q_OBJECT
public:
    using GestureRecognizer::GestureRecognizer;

    unsigned direction() const { return m_direction; }
    void setDirection(unsigned directions) { m_direction = directions; }

    static constexpr double MinimumDistance = 30.0;

protected:
    void touchBegan(const QPointF& location) override;
    void touchMoved(const QPointF& location) override;
    void touchEnded(const QPointF& location) override;

private:
    unsigned m_direction { SwipeDirectionRight };
    bool m_done { false };
};

}
