#pragma once

#include "ui/Control.h"

#include <QSizeF>

class QVariantAnimation;

namespace ui {

// An on/off switch: a pill with a knob, "ON" and "OFF" on a glossy track in the glossy look (79 × 27), a
// flat pill that fills with the on colour in the flat look (51 × 31). The switch draws at that size from
// its top-left corner whatever its frame. A tap flips it; dragging the knob sets it by where the knob is
// let go. Either sends value-changed when the value changed; setOn() does not.
class Switch final : public Control {
    Q_OBJECT
public:
    explicit Switch(const QRectF& frame = {}, QWidget* parent = nullptr);
    ~Switch() override;

    static QSizeF standardSize();

    bool isOn() const { return m_on; }
    void setOn(bool on, bool animated = false);

    // The track's colour while on; none means the look's default (blue glossy, green flat).
    std::optional<Color> onTintColor() const { return m_onTintColor; }
    void setOnTintColor(const std::optional<Color>& color);

    // Where the knob is drawn: 0 off, 1 on, between while it moves.
    double knobPosition() const { return m_knob; }

protected:
    bool beginTracking(QPointF point) override;
    bool continueTracking(QPointF point) override;
    void endTracking(QPointF point, bool inside) override;
    void cancelTracking() override;
    void drawLook(Painter& painter) const override;

private:
    void moveKnob(double to, bool animated);
    void drawGlossy(Painter& painter) const;
    void drawFlat(Painter& painter) const;
    Color onColor() const;

    bool m_on { false };
    std::optional<Color> m_onTintColor;
    double m_knob { 0.0 };
    QPointF m_pressPoint;
    double m_pressKnob { 0.0 };
    bool m_dragged { false };
    QVariantAnimation* m_animation { nullptr };
};

}
