/*
 * Converts colours between the stored RGB components, hue-saturation-brightness and QColor. Each
 * input component goes through unit, which turns NaN into 0 and clamps to 0…1; fromHSB passes
 * alpha through unchanged.
 */
#include "ui/Color.h"

#include <algorithm>
#include <cmath>

namespace ui {

namespace {

double unit(double value)
{
    if (std::isnan(value))
        return 0.0;
    return std::clamp(value, 0.0, 1.0);
}

}

Color Color::fromHSB(double hue, double saturation, double brightness, double alpha)
{
    double h = unit(hue);
    double s = unit(saturation);
    double v = unit(brightness);
    if (s <= 0.0)
        return Color(v, v, v, alpha);
    // The hue circle is cut into six sectors, and hue 1 gives sector 6, which folds back to 0. For
    // hue 0.5 at full saturation and brightness: sector 3, f 0, p 0, q 1, giving red 0, green 1,
    // blue 1.
    double sector = h * 6.0;
    if (sector >= 6.0)
        sector = 0.0;
    int i = static_cast<int>(std::floor(sector));
    double f = sector - i;
    double p = v * (1.0 - s);
    double q = v * (1.0 - s * f);
    double t = v * (1.0 - s * (1.0 - f));
    switch (i) {
    case 0:
        return Color(v, t, p, alpha);
    case 1:
        return Color(q, v, p, alpha);
    case 2:
        return Color(p, v, t, alpha);
    case 3:
        return Color(p, q, v, alpha);
    case 4:
        return Color(t, p, v, alpha);
    default:
        return Color(v, p, q, alpha);
    }
}

Color Color::fromQColor(const QColor& color)
{
    QColor rgb = color.toRgb();
    return Color(rgb.redF(), rgb.greenF(), rgb.blueF(), rgb.alphaF());
}

Color::HSB Color::hsb() const
{
    double r = unit(m_red);
    double g = unit(m_green);
    double b = unit(m_blue);
    double maxValue = std::max({ r, g, b });
    double minValue = std::min({ r, g, b });
    double delta = maxValue - minValue;
    HSB result;
    result.alpha = m_alpha;
    result.brightness = maxValue;
    // Black and greys return here with hue and saturation still 0.
    if (maxValue <= 0.0 || delta <= 0.0)
        return result;
    result.saturation = delta / maxValue;
    double hue;
    if (maxValue == r)
        hue = (g - b) / delta;
    else if (maxValue == g)
        hue = 2.0 + (b - r) / delta;
    else
        hue = 4.0 + (r - g) / delta;
    // For red 1, green 0.5, blue 0: delta 1, hue 0.5 / 6 ≈ 0.083. A negative hue from the red
    // branch wraps by adding 1.
    hue /= 6.0;
    if (hue < 0.0)
        hue += 1.0;
    result.hue = hue;
    return result;
}

QColor Color::toQColor() const
{
    QColor color;
    color.setRgbF(static_cast<float>(unit(m_red)), static_cast<float>(unit(m_green)), static_cast<float>(unit(m_blue)),
        static_cast<float>(unit(m_alpha)));
    return color;
}

}
