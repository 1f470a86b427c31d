#pragma once

#include "ui/GestureRecognizer.h"
#include "sys/Dispatch.h"

namespace ui {

// A press held for the minimum duration without moving more than the allowable movement: Began when the
// time is up, Changed on every move after that, Ended on release.
class LongPressGestureRecognizer final : public GestureRecognizer {
    Q_OBJECT
public:
    using GestureRecognizer::GestureRecognizer;
    ~LongPressGestureRecognizer() override;

    double minimumPressDuration() const { return m_minimumPressDuration; }
    void setMinimumPressDuration(double seconds) { m_minimumPressDuration = seconds; }
    double allowableMovement() const { return m_allowableMovement; }
    void setAllowableMovement(double points) { m_allowableMovement = points; }

protected:
    void touchBegan(const QPointF& location) override;
    void touchMoved(const QPointF& location) override;
    void touchEnded(const QPointF& location) override;
    void touchCancelled() override;
    void touchHeld(double seconds) override;

private:
    void begin();

    double m_minimumPressDuration { 0.5 };
    double m_allowableMovement { 10.0 };
    bool m_down { false };
    sys::DispatchAfterHandle m_timer;
};

}
