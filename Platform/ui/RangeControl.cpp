/*
 * Keeps a control's value within its range: every setter ends in setValue, which clamps and
 * repaints.
 */
#include "ui/RangeControl.h"

#include <algorithm>

namespace ui {

RangeControl::RangeControl(double maximum, const QRectF& frame, QWidget* parent)
    : Control(frame, parent)
    , m_maximum(maximum)
{
}

void RangeControl::setValue(double value)
{
    m_value = std::clamp(value, m_minimum, m_maximum);
    update();
}

void RangeControl::setMinimumValue(double minimum)
{
    m_minimum = minimum;
    // Moving the maximum up first keeps std::clamp from getting a lower bound above its upper
    // bound.
    m_maximum = std::max(m_maximum, minimum);
    setValue(m_value);
}

void RangeControl::setMaximumValue(double maximum)
{
    m_maximum = maximum;
    m_minimum = std::min(m_minimum, maximum);
    setValue(m_value);
}

}
