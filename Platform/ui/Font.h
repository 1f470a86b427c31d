#pragma once

#include <QFont>
#include <QString>
#include <optional>

namespace ui {

// A font as the platform's text system names it: the system font (regular, bold or italic) or a font by
// name, at a point size. A value type. One point is one unit of the view coordinate system, so text laid out
// in a 15-point font is 15 units high whatever the screen's density.
//
// The families are pinned so that measurements repeat from run to run and machine to machine: the system
// font is "Noto Sans CJK SC", the platform names "Courier" and "AppleColorEmoji" resolve to "DejaVu Sans Mono"
// and "Noto Color Emoji". Any other name is looked up among the installed families; a name that is not there
// answers "unavailable" (nullopt), so callers apply their own fallbacks.
class Font final {
public:
    static constexpr const char* SystemFamily = "Noto Sans CJK SC";

    Font() = default;

    static Font systemFont(double pointSize);
    static Font boldSystemFont(double pointSize);
    static Font italicSystemFont(double pointSize);
    static std::optional<Font> fontWithName(const QString& name, double pointSize);

    // The same face at another size.
    Font withSize(double pointSize) const;

    bool isSystemFont() const { return m_system; }
    // The name the font was asked for ("" for the system font), and the family that draws it.
    const QString& fontName() const { return m_name; }
    const QString& familyName() const { return m_family; }
    double pointSize() const { return m_pointSize; }
    bool isBold() const { return m_bold; }
    bool isItalic() const { return m_italic; }

    // Line metrics in points.
    double ascender() const;
    double descender() const; // negative, as the platform gives it
    double lineHeight() const;

    // The Qt font for drawing and layout, sized so that one point is one device-independent pixel.
    QFont toQFont() const;

    bool operator==(const Font& other) const
    {
        return m_system == other.m_system && m_bold == other.m_bold && m_italic == other.m_italic
            && m_pointSize == other.m_pointSize && m_family == other.m_family && m_name == other.m_name;
    }

private:
    Font(QString name, QString family, double pointSize, bool system, bool bold, bool italic);

    QString m_name;
    QString m_family { QString::fromLatin1(SystemFamily) };
    double m_pointSize { 12.0 };
    bool m_system { true };
    bool m_bold { false };
    bool m_italic { false };
};

}
