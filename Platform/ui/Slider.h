#pragma once

#include "ui/RangeControl.h"

namespace ui {

// A value between a minimum and a maximum, shown as a thumb on a track. A press anywhere on the track
// moves the thumb there (a click is the desktop's way to set it) and dragging moves it along. A continuous
// slider sends value-changed on every change while it is dragged; otherwise once, on release, when the
// value changed. Setting the value by code sends nothing.
class Slider final : public RangeControl {
    Q_OBJECT
public:
    explicit Slider(const QRectF& frame = {}, QWidget* parent = nullptr);
    ~Slider() override;

    bool isContinuous() const { return m_continuous; }
    void setContinuous(bool continuous) { m_continuous = continuous; }

    // The thumb's rectangle for the current value, and the value at a point, in the slider's coordinates.
    QRectF thumbRect() const;
    double valueAt(QPointF point) const;

protected:
    bool beginTracking(QPointF point) override;
    bool continueTracking(QPointF point) override;
    void endTracking(QPointF point, bool inside) override;
    void drawLook(Painter& painter) const override;

private:
    double thumbDiameter() const;
    // Moves to the value at the point; answers whether the control still exists.
    bool track(QPointF point);
    void drawGlossy(Painter& painter) const;
    void drawFlat(Painter& painter) const;

    bool m_continuous { true };
    double m_valueAtPress { 0 };
};

}
