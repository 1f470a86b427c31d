#pragma once

#include "ui/Control.h"

namespace ui {

// A control whose value stays between a minimum and a maximum: the stepper and the slider. Setting any of
// the three by code keeps value within range and sends nothing.
class RangeControl : public Control {
    Q_OBJECT
public:
    double value() const { return m_value; }
    void setValue(double value);
    double minimumValue() const { return m_minimum; }
    // A minimum above the maximum raises the maximum with it, and the other way round.
    void setMinimumValue(double minimum);
    double maximumValue() const { return m_maximum; }
    void setMaximumValue(double maximum);

protected:
    RangeControl(double maximum, const QRectF& frame, QWidget* parent);

private:
    double m_value { 0 };
    double m_minimum { 0 };
    double m_maximum { 1 };
};

}
