/*
 * Stores the theme preferences in the user defaults, reads them back within their valid ranges,
 * and turns them into colours, font sizes and the status-bar style. Each setter writes,
 * synchronises the store and posts the change notification so that observers can re-theme. The
 * colour getters read the dark-mode flag on every call and map a light or dark hex string to a
 * colour through colorWithHex, whose parse results are cached under a lock. IsIOS7OrLater reads
 * the system version once and keeps the answer in an atomic for later calls.
 */
#include "App/iOS6Theme.h"

#include "sys/Device.h"
#include "sys/NotificationCenter.h"
#include "sys/UserDefaults.h"

#include <QDebug>
#include <QHash>
#include <array>
#include <atomic>
#include <cmath>
#include <mutex>

namespace {

// Indexed by the font step 0 to 4. fontSize() never returns any other value, so the index stays
// inside the array.
constexpr std::array<float, 5> kFontScale { 0.85f, 1.0f, 1.15f, 1.3f, 1.5f };

struct Accent {
    const char* name;
    const char* light;
    const char* dark;
};

const std::array<Accent, 6>& accents()
{
    // Six entries, matching the 0 to 5 range that accentColorIndex, setAccentColorIndex and
    // accentColorName enforce.
    static const std::array<Accent, 6> table { {
        { "蓝色", "#4A6FA5", "#7A9AC8" },
        { "绿色", "#10B981", "#34D399" },
        { "橙色", "#F97316", "#FB923C" },
        { "粉色", "#EC4899", "#F472B6" },
        { "紫色", "#8B5CF6", "#A78BFA" },
        { "青色", "#14B8A6", "#2DD4BF" },
    } };
    return table;
}

// 0 unknown, 1 before 7.0, 2 at 7.0 or later.
std::atomic<int> s_osAnswer { 0 };

// Guards the hex cache, because the colour operations may be called from any thread.
std::mutex s_hexLock;
QHash<QString, ui::Color>& hexCache()
{
    static QHash<QString, ui::Color> cache;
    return cache;
}

// The leading decimal number of a version string, as a float ("6.1" → 6.1, "10.3.1" → 10.3, "x" → 0).
double leadingFloat(const QString& text)
{
    QByteArray bytes = text.trimmed().toLatin1();
    qsizetype end = 0;
    bool dot = false;
    if (end < bytes.size() && (bytes[end] == '+' || bytes[end] == '-'))
        ++end;
    while (end < bytes.size()) {
        char c = bytes[end];
        if (c >= '0' && c <= '9') {
            ++end;
        } else if (c == '.' && !dot) {
            dot = true;
            ++end;
        } else {
            break;
        }
    }
    bool ok = false;
    double value = bytes.left(end).toDouble(&ok);
    return ok ? value : 0.0;
}

void announceChange()
{
    sys::NotificationCenter::defaultCenter().post(QString::fromLatin1(iOS6ThemeDidChangeNotification));
}

}

bool IsIOS7OrLater()
{
    // The first call reads and logs the version and stores 1 or 2; later calls answer from the
    // stored value without reading the version again.
    int answer = s_osAnswer.load();
    if (answer != 0)
        return answer == 2;
    QString version = sys::Device::systemVersion();
    // "6.1" gives 6.1, which is below 7.0, so the answer is stored as 1. An unparsable version
    // reads as 0 and also counts as before 7.0.
    bool later = leadingFloat(version) >= 7.0;
    s_osAnswer.store(later ? 2 : 1);
    qInfo().noquote() << QStringLiteral("[Theme] iOS version: %1, IsIOS7OrLater=%2").arg(version, later ? QStringLiteral("1") : QStringLiteral("0"));
    return later;
}

void iOS6Theme::resetOSVersionCacheForTesting()
{
    s_osAnswer.store(0);
}

// MARK: Preferences

bool iOS6Theme::isDarkMode()
{
    return sys::UserDefaults::standard().boolValue(QString::fromLatin1(iOS6ThemeKeyDarkMode));
}

int iOS6Theme::fontSize()
{
    auto& defaults = sys::UserDefaults::standard();
    QString key = QString::fromLatin1(iOS6ThemeKeyFontSize);
    QVariant stored = defaults.object(key);
    // No stored value means the default step 1.
    if (!stored.isValid())
        return 1;
    // Text that is no number is unreadable, not step 0.
    if (stored.typeId() == QMetaType::QString) {
        bool number = false;
        stored.toString().trimmed().toDouble(&number);
        if (!number)
            return 1;
    }
    // A value outside 0 to 4 is left in the store but reads as 1: stored 7 gives 1, stored 3 gives
    // 3, stored text "abc" gives 1.
    qint64 step = defaults.integer(key);
    return step >= 0 && step <= 4 ? static_cast<int>(step) : 1;
}

int iOS6Theme::accentColorIndex()
{
    qint64 index = sys::UserDefaults::standard().integer(QString::fromLatin1(iOS6ThemeKeyAccentColor));
    return index >= 0 && index <= 5 ? static_cast<int>(index) : 0;
}

void iOS6Theme::setDarkMode(bool dark)
{
    auto& defaults = sys::UserDefaults::standard();
    defaults.setBool(QString::fromLatin1(iOS6ThemeKeyDarkMode), dark);
    defaults.synchronize();
    // Only the dark-mode setter flushes the generated images, because their colours depend on the
    // mode. The flush runs before the notification so that observers redraw from fresh images.
    flushThemeImageCache();
    announceChange();
}

void iOS6Theme::setFontSize(qint64 step)
{
    auto& defaults = sys::UserDefaults::standard();
    // The step is stored unchecked; fontSize() clamps it when reading.
    defaults.setInteger(QString::fromLatin1(iOS6ThemeKeyFontSize), step);
    defaults.synchronize();
    announceChange();
}

void iOS6Theme::setAccentColorIndex(qint64 index)
{
    auto& defaults = sys::UserDefaults::standard();
    defaults.setInteger(QString::fromLatin1(iOS6ThemeKeyAccentColor), index >= 0 && index <= 5 ? index : 0);
    defaults.synchronize();
    announceChange();
}

QStringList iOS6Theme::accentColorNames()
{
    QStringList names;
    for (const auto& accent : accents())
        names.append(QString::fromUtf8(accent.name));
    return names;
}

QString iOS6Theme::accentColorName(qint64 index)
{
    if (index < 0 || index > 5)
        index = 0;
    return QString::fromUtf8(accents()[static_cast<size_t>(index)].name);
}

float iOS6Theme::fontPointSizeForBase(float base)
{
    // fontSize() is 0 to 4, so the index is always inside kFontScale. Doubling, adding 0.5 and
    // truncating rounds to the nearest half: base 13 at step 0 gives 13 × 0.85 × 2 = 22.1, then
    // 22.6, truncated to 22, so 11.0.
    float factor = kFontScale[static_cast<size_t>(fontSize())];
    float doubled = base * factor * 2.0f;
    return static_cast<float>(static_cast<long long>(doubled + 0.5f)) / 2.0f;
}

ui::Font iOS6Theme::systemFontOfBase(float base)
{
    return ui::Font::systemFont(fontPointSizeForBase(base));
}

int iOS6Theme::statusBarStyleForTheme()
{
    // From 7.0 on, dark mode asks for light content (1); before 7.0 it asks for black opaque (2).
    // Light mode gives 0 on both looks.
    if (IsIOS7OrLater())
        return isDarkMode() ? 1 : 0;
    return isDarkMode() ? 2 : 0;
}

// MARK: Colours

ui::Color iOS6Theme::_colorLight(const QString& light, const QString& dark)
{
    // The mode is read at each call, so a colour fetched before setDarkMode keeps the old mode's
    // value.
    return colorWithHex(isDarkMode() ? dark : light);
}

ui::Color iOS6Theme::colorWithHex(const QString& hex)
{
    // An empty string, or any length other than six after trimming and removing '#', gives black
    // without touching the cache; "#ABC" is black.
    if (hex.isEmpty())
        return ui::Color::black();
    QString key = hex.trimmed();
    if (key.startsWith(QLatin1Char('#')))
        key.remove(0, 1);
    if (key.size() != 6)
        return ui::Color::black();

    // Keys are stored after trimming and dropping '#', so " #4A6FA5" and "4A6FA5" share one entry.
    // Case is kept, so upper- and lower-case spellings are cached separately.
    std::lock_guard lock(s_hexLock);
    auto& cache = hexCache();
    auto found = cache.constFind(key);
    if (found != cache.constEnd())
        return found.value();

    // The leading hexadecimal digits count; the scan stops at the first other character.
    unsigned value = 0;
    for (QChar c : key) {
        int digit;
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
            digit = c.unicode() - '0';
        else if (c >= QLatin1Char('a') && c <= QLatin1Char('f'))
            digit = c.unicode() - 'a' + 10;
        else if (c >= QLatin1Char('A') && c <= QLatin1Char('F'))
            digit = c.unicode() - 'A' + 10;
        else
            break;
        // With "ABCDEX" the scan stops at X and value is 0xABCDE, giving red 0x0A, green 0xBC and
        // blue 0xDE. That partial result is cached like any other.
        value = value * 16 + static_cast<unsigned>(digit);
    }
    ui::Color color(((value >> 16) & 0xFF) / 255.0, ((value >> 8) & 0xFF) / 255.0, (value & 0xFF) / 255.0, 1.0);
    cache.insert(key, color);
    return color;
}

QString iOS6Theme::hexFromColor(const ui::Color& color)
{
    // Each channel is clamped to 0–1 and rounded to the nearest step: 0.5 × 255 + 0.5 gives 128,
    // written as 80.
    auto component = [](double value) { return static_cast<int>(std::clamp(value, 0.0, 1.0) * 255.0 + 0.5); };
    return QString::asprintf("#%02X%02X%02X", component(color.red()), component(color.green()), component(color.blue()));
}

ui::Color iOS6Theme::darkerColor(const ui::Color& color, float amount)
{
    auto hsb = color.hsb();
    double brightness = hsb.brightness - amount;
    // The test is negated so that a NaN brightness also becomes 0.
    if (!(brightness > 0.0))
        brightness = 0.0;
    return ui::Color::fromHSB(hsb.hue, hsb.saturation, brightness, hsb.alpha);
}

// MARK: Palette

namespace {

ui::Color pick(const char* light, const char* dark)
{
    return iOS6Theme::_colorLight(QString::fromLatin1(light), QString::fromLatin1(dark));
}

}

ui::Color iOS6Theme::tintColor()
{
    // accentColorIndex() is 0 to 5, so the table index is always valid.
    const auto& accent = accents()[static_cast<size_t>(accentColorIndex())];
    return pick(accent.light, accent.dark);
}

ui::Color iOS6Theme::navbarTopColor() { return pick("#FFFFFF", "#1C1C1E"); }
ui::Color iOS6Theme::navbarBottomColor() { return pick("#E8E8E8", "#1A1A1C"); }
ui::Color iOS6Theme::tabbarTopColor() { return pick("#FFFFFF", "#1C1C1E"); }
ui::Color iOS6Theme::tabbarBottomColor() { return pick("#D0D0D0", "#1A1A1C"); }
ui::Color iOS6Theme::pinstripeColor() { return pick("#F7F7F7", "#2C2C2E"); }
ui::Color iOS6Theme::pinstripeBackground() { return pick("#EFEFEF", "#1C1C1E"); }
// The light bubble colour also depends on the OS look; the dark one does not.
ui::Color iOS6Theme::bubbleUserColor() { return pick(IsIOS7OrLater() ? "#D1D1D6" : "#E5E5EA", "#3A3A3C"); }
ui::Color iOS6Theme::bubbleUserBorderColor() { return pick("#C8C8CE", "#4A4A4C"); }
ui::Color iOS6Theme::bubbleAssistantColor() { return pick("#FFFFFF", "#2C2C2E"); }
ui::Color iOS6Theme::bubbleAssistantBorderColor() { return pick(IsIOS7OrLater() ? "#E5E5EA" : "#D0D0D0", "#3A3A3C"); }

ui::Color iOS6Theme::assistantPanelColor()
{
    if (IsIOS7OrLater())
        return pick("#FFFFFF", "#1C1C1E");
    // Before 7.0 the panel takes the assistant bubble's colour.
    return bubbleAssistantColor();
}

ui::Color iOS6Theme::textColor() { return pick("#000000", "#ECECF0"); }
ui::Color iOS6Theme::secondaryTextColor() { return pick("#666666", "#B0B0BC"); }
ui::Color iOS6Theme::codeBackgroundColor() { return pick("#F5F5F5", "#2A2A2C"); }
ui::Color iOS6Theme::codeBorderColor() { return pick("#D0D0D0", "#3A3A3C"); }
ui::Color iOS6Theme::inputFieldBackgroundColor() { return pick("#FFFFFF", "#2C2C2E"); }
ui::Color iOS6Theme::inputFieldBorderColor() { return pick("#C8C8C8", "#3A3A3C"); }
ui::Color iOS6Theme::inputFieldTextColor() { return pick("#000000", "#ECECF0"); }
ui::Color iOS6Theme::inputFieldPlaceholderColor() { return pick("#999999", "#8A8A98"); }
ui::Color iOS6Theme::controlBackgroundColor() { return pick("#EFEFEF", "#2C2C2E"); }
ui::Color iOS6Theme::controlSelectedBackgroundColor() { return pick("#FFFFFF", "#3A5A8A"); }
ui::Color iOS6Theme::controlNormalBackgroundColor() { return pick("#E0E0E0", "#2C2C2E"); }
ui::Color iOS6Theme::hairlineColor() { return pick("#D0D0D0", "#3A3A3C"); }
ui::Color iOS6Theme::buttonBackgroundColor() { return pick("#FFFFFF", "#2C2C2E"); }
ui::Color iOS6Theme::buttonSelectedBackgroundColor() { return pick("#D0D0D0", "#3A5A8A"); }
ui::Color iOS6Theme::thinkingBackgroundColor() { return pick("#F0F0F5", "#2A2A2E"); }
ui::Color iOS6Theme::thinkingBorderColor() { return pick("#D0D0D8", "#3A3A3C"); }
ui::Color iOS6Theme::composerBarTopColor() { return pick("#E4E4E6", "#333335"); }
ui::Color iOS6Theme::composerBarBottomColor() { return pick("#CDCDD1", "#202022"); }
ui::Color iOS6Theme::composerFieldBackgroundColor() { return pick("#FCFCFD", "#0E0E10"); }
ui::Color iOS6Theme::composerFieldBorderColor() { return pick("#A8A8AD", "#454548"); }
ui::Color iOS6Theme::tabBarSelectedTintColor() { return pick("#3E7FD0", "#3FA8E8"); }
ui::Color iOS6Theme::tabBarNormalTitleColor() { return pick("#77777C", "#C8C8CC"); }
ui::Color iOS6Theme::tabBarSelectedTitleColor() { return pick("#3E7FD0", "#F1F1F1"); }

ui::Color iOS6Theme::barItemTintColor()
{
    return colorWithHex(isDarkMode() ? QStringLiteral("#C8C8CC") : QStringLiteral("#49627F"));
}

ui::Color iOS6Theme::chatBackgroundPatternColor()
{
    if (isDarkMode())
        return ui::Color(0.027, 0.027, 0.027, 1.0);
    return ui::Color::fromWhite(0.93, 1.0);
}

ui::Color iOS6Theme::textColorOnFill()
{
    // In dark mode this is pinstripeBackground, which reads the mode again through pick.
    return isDarkMode() ? pinstripeBackground() : ui::Color::white();
}

std::optional<ui::Color> iOS6Theme::checkmarkTintColor()
{
    if (isDarkMode())
        return tintColor();
    return std::nullopt;
}
