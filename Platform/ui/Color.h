#pragma once

#include <QColor>

namespace ui {

// A colour in device RGB with alpha, components 0 to 1, as the platform's colour object holds it.
// A value type: copies are independent. The default colour is clear (black with alpha 0).
class Color final {
public:
    constexpr Color() = default;
    constexpr Color(double red, double green, double blue, double alpha = 1.0)
        : m_red(red)
        , m_green(green)
        , m_blue(blue)
        , m_alpha(alpha)
    {
    }

    static constexpr Color fromRGB(double red, double green, double blue, double alpha = 1.0)
    {
        return Color(red, green, blue, alpha);
    }
    // A grey: the white level goes into each of red, green and blue.
    static constexpr Color fromWhite(double white, double alpha = 1.0) { return Color(white, white, white, alpha); }
    // Hue, saturation and brightness 0 to 1, as the platform takes them (hue 1 is the same as hue 0).
    static Color fromHSB(double hue, double saturation, double brightness, double alpha = 1.0);
    // Components from a QColor (in any of its colour models), for colours that come from Qt.
    static Color fromQColor(const QColor& color);

    static constexpr Color black() { return fromWhite(0.0); }
    static constexpr Color white() { return fromWhite(1.0); }
    static constexpr Color clear() { return fromWhite(0.0, 0.0); }
    // The platform's blue of links and tinted controls in the flat look.
    static constexpr Color systemBlue() { return Color(0.0, 122 / 255.0, 1.0); }

    double red() const { return m_red; }
    double green() const { return m_green; }
    double blue() const { return m_blue; }
    double alpha() const { return m_alpha; }

    struct HSB {
        double hue { 0.0 };
        double saturation { 0.0 };
        double brightness { 0.0 };
        double alpha { 1.0 };
    };
    // Hue, saturation and brightness read back from the RGB components (greys have hue and saturation 0).
    HSB hsb() const;

    // The same colour with another alpha.
    Color withAlpha(double alpha) const { return Color(m_red, m_green, m_blue, alpha); }

    // For painting: components clamped to 0…1 in Qt's extended precision.
    QColor toQColor() const;

    bool operator==(const Color&) const = default;

private:
    double m_red { 0.0 };
    double m_green { 0.0 };
    double m_blue { 0.0 };
    double m_alpha { 0.0 };
};

}
