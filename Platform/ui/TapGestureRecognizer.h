#pragma once

#include "ui/GestureRecognizer.h"

namespace ui {

// A single tap: press and release within 10 points of each other, unless another recogniser of the same
// touch (a long press) recognised first. A tap recogniser that cancels touches leaves taps on controls
// inside its view to those controls, as the platform does; one that does not sees every tap.
class TapGestureRecognizer final : public GestureRecognizer {
    Q_OBJECT
public:
    using GestureRecognizer::GestureRecognizer;

protected:
    void touchBegan(const QPointF& location) override;
    void touchMoved(const QPointF& location) override;
    void touchEnded(const QPointF& location) override;
    bool acceptsTouchOn(const QWidget* target) const override;

private:
    bool m_failed { false };
};

}
