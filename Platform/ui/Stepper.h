#pragma once

#include "ui/Control.h"

namespace ui {

// A pair of buttons, "−" on the left half and "+" on the right, that step a value between a minimum and a
// maximum. A press on a half steps at once (as the platform steps on touch-down) and sends value-changed;
// a half at its limit is drawn dimmed and does nothing. Setting the value by code sends nothing.
class Stepper final : public Control {
    Q_OBJECT
public:
    explicit Stepper(const QRectF& frame = {}, QWidget* parent = nullptr);
    ~Stepper() override;

    double value() const { return m_value; }
    // Clamped to the range.
    void setValue(double value);
    double minimumValue() const { return m_minimum; }
    void setMinimumValue(double minimum);
    double maximumValue() const { return m_maximum; }
    void setMaximumValue(double maximum);
    double stepValue() const { return m_step; }
    // Steps of 0 or less are ignored.
    void setStepValue(double step);

    bool canDecrement() const { return m_value > m_minimum; }
    bool canIncrement() const { return m_value < m_maximum; }

protected:
    bool beginTracking(QPointF point) override;
    void endTracking(QPointF point, bool inside) override;
    void paintEvent(QPaintEvent* event) override;

private:
    enum class Half { None, Decrement, Increment };
    void drawGlossy(Painter& painter) const;
    void drawFlat(Painter& painter) const;
    void drawGlyphs(Painter& painter, const Color& ink) const;

    double m_value { 0 };
    double m_minimum { 0 };
    double m_maximum { 100 };
    double m_step { 1 };
    Half m_pressed { Half::None };
};

}
