#include "ui/Font.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QHash>
#include <mutex>

// Qt's own default resolution (the primary screen's logical DPI, 96 without a screen); fonts resolved without
// a paint device use it, so converting with it keeps points and device-independent pixels equal.
Q_GUI_EXPORT int qt_defaultDpiY();

namespace ui {

namespace {

// Platform font names that this system uses, mapped to the installed families that stand in for them.
QString pinnedFamily(const QString& name)
{
    if (name == QLatin1String("Courier"))
        return QStringLiteral("DejaVu Sans Mono");
    if (name == QLatin1String("AppleColorEmoji"))
        return QStringLiteral("Noto Color Emoji");
    return {};
}

bool familyInstalled(const QString& family)
{
    static std::mutex mutex;
    static QHash<QString, bool> known;
    std::lock_guard lock(mutex);
    auto it = known.constFind(family);
    if (it != known.constEnd())
        return *it;
    bool found = QFontDatabase::families().contains(family);
    known.insert(family, found);
    return found;
}

}

Font::Font(QString name, QString family, double pointSize, bool system, bool bold, bool italic)
    : m_name(std::move(name))
    , m_family(std::move(family))
    , m_pointSize(pointSize)
    , m_system(system)
    , m_bold(bold)
    , m_italic(italic)
{
}

Font Font::systemFont(double pointSize)
{
    return Font({}, QString::fromLatin1(SystemFamily), pointSize, true, false, false);
}

Font Font::boldSystemFont(double pointSize)
{
    return Font({}, QString::fromLatin1(SystemFamily), pointSize, true, true, false);
}

Font Font::italicSystemFont(double pointSize)
{
    return Font({}, QString::fromLatin1(SystemFamily), pointSize, true, false, true);
}

std::optional<Font> Font::fontWithName(const QString& name, double pointSize)
{
    if (name.isEmpty())
        return std::nullopt;
    QString family = pinnedFamily(name);
    if (family.isEmpty())
        family = name;
    if (!familyInstalled(family))
        return std::nullopt;
    return Font(name, family, pointSize, false, false, false);
}

Font Font::withSize(double pointSize) const
{
    Font copy = *this;
    copy.m_pointSize = pointSize;
    return copy;
}

QFont Font::toQFont() const
{
    QFont font(m_family);
    // Emoji come from the colour emoji font before any other fallback: some text fonts carry monochrome
    // glyphs for a few of them.
    const QString emoji = QStringLiteral("Noto Color Emoji");
    font.setFamilies(m_family == emoji ? QStringList { m_family } : QStringList { m_family, emoji });
    // No substitute family chosen by style: the pinned family draws, and only glyphs it lacks fall back.
    font.setStyleHint(QFont::AnyStyle, QFont::PreferDefault);
    font.setHintingPreference(QFont::PreferNoHinting);
    int dpi = qt_defaultDpiY();
    font.setPointSizeF(std::max(m_pointSize, 0.1) * 72.0 / (dpi > 0 ? dpi : 96));
    font.setBold(m_bold);
    font.setItalic(m_italic);
    return font;
}

double Font::ascender() const
{
    return QFontMetricsF(toQFont()).ascent();
}

double Font::descender() const
{
    return -QFontMetricsF(toQFont()).descent();
}

double Font::lineHeight() const
{
    return QFontMetricsF(toQFont()).height();
}

}
