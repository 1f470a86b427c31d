#pragma once

#include "ui/RangeControl.h"

namespace ui {

// A pair of buttons, "−" on the left half and "+" on the right, that step a value between a minimum and a
// maximum. A press on a half steps at once (as the platform steps on touch-down) and sends value-changed;
// a half at its limit is drawn dimmed and does nothing. Setting the value by code sends nothing.
class Stepper final : public RangeControl {
    Q_OBJECT
public:
    explicit Stepper(const QRectF& frame = {}, QWidget* parent = nullptr);
    ~Stepper() override;

    double stepValue() const { return m_step; }
    // Steps of 0 or less are ignored.
    void setStepValue(double step);

    bool canDecrement() const { return value() > minimumValue(); }
    bool canIncrement() const { return value() < maximumValue(); }

protected:
    bool beginTracking(QPointF point) override;
    void endTracking(QPointF point, bool inside) override;
    void drawLook(Painter& painter) const override;

private:
    enum class Half { None, Decrement, Increment };
    void drawGlossy(Painter& painter) const;
    void drawFlat(Painter& painter) const;
    void drawGlyphs(Painter& painter, const Color& ink) const;

    double m_step { 1 };
    Half m_pressed { Half::None };
};

}
