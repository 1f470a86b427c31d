/*
 * Tests the theme's colour table, accent colours, font steps, preference setters, hex parsing and
 * version checks. A table pairs each colour getter with its expected hex in light and dark mode;
 * the glossy look is checked in both modes and the flat look only for the entries that differ from
 * it. Preferences live in UserDefaults under theme.* keys, and several tests write raw values into
 * that store to check how out-of-range or non-number values are read back. Each setter is expected
 * to post iOS6ThemeDidChangeNotification with an empty info map.
 */
#include "App/iOS6Theme.h"
#include "ThemeTestSupport.h"
#include "sys/NotificationCenter.h"
#include "sys/UserDefaults.h"

#include <QObject>
#include <gtest/gtest.h>

namespace {

using Getter = ui::Color (*)();

// One palette entry: name labels failures, and the getter takes no arguments and answers for the
// current mode.
struct PaletteCase {
    const char* name;
    Getter getter;
    const char* light;
    const char* dark;
};

const PaletteCase kPalette[] = {
    { "navbarTopColor", iOS6Theme::navbarTopColor, "#FFFFFF", "#1C1C1E" },
    { "navbarBottomColor", iOS6Theme::navbarBottomColor, "#E8E8E8", "#1A1A1C" },
    { "tabbarTopColor", iOS6Theme::tabbarTopColor, "#FFFFFF", "#1C1C1E" },
    { "tabbarBottomColor", iOS6Theme::tabbarBottomColor, "#D0D0D0", "#1A1A1C" },
    { "pinstripeColor", iOS6Theme::pinstripeColor, "#F7F7F7", "#2C2C2E" },
    { "pinstripeBackground", iOS6Theme::pinstripeBackground, "#EFEFEF", "#1C1C1E" },
    { "bubbleUserColor", iOS6Theme::bubbleUserColor, "#E5E5EA", "#3A3A3C" },
    { "bubbleUserBorderColor", iOS6Theme::bubbleUserBorderColor, "#C8C8CE", "#4A4A4C" },
    { "bubbleAssistantColor", iOS6Theme::bubbleAssistantColor, "#FFFFFF", "#2C2C2E" },
    { "bubbleAssistantBorderColor", iOS6Theme::bubbleAssistantBorderColor, "#D0D0D0", "#3A3A3C" },
    { "assistantPanelColor", iOS6Theme::assistantPanelColor, "#FFFFFF", "#2C2C2E" },
    { "textColor", iOS6Theme::textColor, "#000000", "#ECECF0" },
    { "secondaryTextColor", iOS6Theme::secondaryTextColor, "#666666", "#B0B0BC" },
    { "codeBackgroundColor", iOS6Theme::codeBackgroundColor, "#F5F5F5", "#2A2A2C" },
    { "codeBorderColor", iOS6Theme::codeBorderColor, "#D0D0D0", "#3A3A3C" },
    { "inputFieldBackgroundColor", iOS6Theme::inputFieldBackgroundColor, "#FFFFFF", "#2C2C2E" },
    { "inputFieldBorderColor", iOS6Theme::inputFieldBorderColor, "#C8C8C8", "#3A3A3C" },
    { "inputFieldTextColor", iOS6Theme::inputFieldTextColor, "#000000", "#ECECF0" },
    { "inputFieldPlaceholderColor", iOS6Theme::inputFieldPlaceholderColor, "#999999", "#8A8A98" },
    { "controlBackgroundColor", iOS6Theme::controlBackgroundColor, "#EFEFEF", "#2C2C2E" },
    { "controlSelectedBackgroundColor", iOS6Theme::controlSelectedBackgroundColor, "#FFFFFF", "#3A5A8A" },
    { "controlNormalBackgroundColor", iOS6Theme::controlNormalBackgroundColor, "#E0E0E0", "#2C2C2E" },
    { "hairlineColor", iOS6Theme::hairlineColor, "#D0D0D0", "#3A3A3C" },
    { "buttonBackgroundColor", iOS6Theme::buttonBackgroundColor, "#FFFFFF", "#2C2C2E" },
    { "buttonSelectedBackgroundColor", iOS6Theme::buttonSelectedBackgroundColor, "#D0D0D0", "#3A5A8A" },
    { "thinkingBackgroundColor", iOS6Theme::thinkingBackgroundColor, "#F0F0F5", "#2A2A2E" },
    { "thinkingBorderColor", iOS6Theme::thinkingBorderColor, "#D0D0D8", "#3A3A3C" },
    { "composerBarTopColor", iOS6Theme::composerBarTopColor, "#E4E4E6", "#333335" },
    { "composerBarBottomColor", iOS6Theme::composerBarBottomColor, "#CDCDD1", "#202022" },
    { "composerFieldBackgroundColor", iOS6Theme::composerFieldBackgroundColor, "#FCFCFD", "#0E0E10" },
    { "composerFieldBorderColor", iOS6Theme::composerFieldBorderColor, "#A8A8AD", "#454548" },
    { "tabBarSelectedTintColor", iOS6Theme::tabBarSelectedTintColor, "#3E7FD0", "#3FA8E8" },
    { "tabBarNormalTitleColor", iOS6Theme::tabBarNormalTitleColor, "#77777C", "#C8C8CC" },
    { "tabBarSelectedTitleColor", iOS6Theme::tabBarSelectedTitleColor, "#3E7FD0", "#F1F1F1" },
    { "barItemTintColor", iOS6Theme::barItemTintColor, "#49627F", "#C8C8CC" },
    { "tintColor", iOS6Theme::tintColor, "#4A6FA5", "#7A9AC8" },
};

// Light mode must be in force at the start, and every light colour is fully opaque.
TEST(ThemePalette, EveryColourInBothModesOnTheGlossyLook)
{
    test::ScopedSystemVersion glossy("6.1");
    EXPECT_FALSE(iOS6Theme::isDarkMode());
    for (const auto& c : kPalette) {
        EXPECT_EQ(test::hexOf(c.getter()), c.light) << c.name;
        EXPECT_EQ(c.getter().alpha(), 1.0) << c.name;
    }
    iOS6Theme::setDarkMode(true);
    for (const auto& c : kPalette)
        EXPECT_EQ(test::hexOf(c.getter()), c.dark) << c.name;

    // The pattern colour is compared as a colour value, not as hex, in both modes.
    EXPECT_EQ(iOS6Theme::chatBackgroundPatternColor(), ui::Color(0.027, 0.027, 0.027, 1.0));
    iOS6Theme::setDarkMode(false);
    EXPECT_EQ(iOS6Theme::chatBackgroundPatternColor(), ui::Color::fromWhite(0.93, 1.0));
}

// On the flat look the user bubble becomes #D1D1D6 and the assistant border #E5E5EA; the assistant
// panel stays white in light mode but is #1C1C1E in dark, not the glossy #2C2C2E.
TEST(ThemePalette, FlatLookChangesThreeEntries)
{
    test::ScopedSystemVersion flat("7.0");
    EXPECT_EQ(test::hexOf(iOS6Theme::bubbleUserColor()), "#D1D1D6");
    EXPECT_EQ(test::hexOf(iOS6Theme::bubbleAssistantBorderColor()), "#E5E5EA");
    EXPECT_EQ(test::hexOf(iOS6Theme::assistantPanelColor()), "#FFFFFF");
    iOS6Theme::setDarkMode(true);
    EXPECT_EQ(test::hexOf(iOS6Theme::bubbleUserColor()), "#3A3A3C");
    EXPECT_EQ(test::hexOf(iOS6Theme::assistantPanelColor()), "#1C1C1E");
}

// Six accents, indices 0 to 5; the tint follows the stored index in both modes, and index 0
// matches the default tint in the palette table.
TEST(ThemePalette, AccentTableFollowsTheStoredIndex)
{
    const char* light[] = { "#4A6FA5", "#10B981", "#F97316", "#EC4899", "#8B5CF6", "#14B8A6" };
    const char* dark[] = { "#7A9AC8", "#34D399", "#FB923C", "#F472B6", "#A78BFA", "#2DD4BF" };
    EXPECT_EQ(iOS6Theme::accentColorNames(),
        QStringList({ "蓝色", "绿色", "橙色", "粉色", "紫色", "青色" }));
    for (int i = 0; i < 6; ++i) {
        iOS6Theme::setAccentColorIndex(i);
        EXPECT_EQ(iOS6Theme::accentColorIndex(), i);
        iOS6Theme::setDarkMode(false);
        EXPECT_EQ(test::hexOf(iOS6Theme::tintColor()), light[i]);
        iOS6Theme::setDarkMode(true);
        EXPECT_EQ(test::hexOf(iOS6Theme::tintColor()), dark[i]);
    }
    // Any name lookup outside 0–5 gives the name at index 0.
    EXPECT_EQ(iOS6Theme::accentColorName(9), "蓝色");
    EXPECT_EQ(iOS6Theme::accentColorName(-1), "蓝色");
    EXPECT_EQ(iOS6Theme::accentColorName(4), "紫色");

    auto& defaults = sys::UserDefaults::standard();
    // An out-of-range index is not ignored: after first storing 3, setting 6 or −1 stores 0.
    for (qint64 bad : { 6, -1 }) {
        iOS6Theme::setAccentColorIndex(3);
        iOS6Theme::setAccentColorIndex(bad);
        EXPECT_EQ(defaults.integer("theme.accentColor"), 0);
    }
    // A value of 11 written straight into the store also reads back as index 0.
    defaults.setInteger("theme.accentColor", 11);
    EXPECT_EQ(iOS6Theme::accentColorIndex(), 0);
}

TEST(ThemeFonts, PointSizeForEveryStepInSinglePrecision)
{
    struct Case {
        float base;
        float sizes[5];
    };
    const Case cases[] = {
        { 13, { 11, 13, 15, 17, 19.5f } },
        { 15, { 13, 15, 17.5f, 19.5f, 22.5f } },
        { 12, { 10, 12, 14, 15.5f, 18 } },
        { 16, { 13.5f, 16, 18.5f, 21, 24 } },
        { 14, { 12, 14, 16, 18, 21 } },
    };
    // Step 1 returns the base unchanged, and results are compared as exact floats, e.g. base 13
    // gives 11 at step 0 and 19.5 at step 4.
    for (const auto& c : cases) {
        for (int step = 0; step < 5; ++step) {
            iOS6Theme::setFontSize(step);
            EXPECT_EQ(iOS6Theme::fontPointSizeForBase(c.base), c.sizes[step]) << "base " << c.base << " step " << step;
        }
    }
}

// Step 1 is the default. Unlike the accent setter, out-of-range steps 7, −1 and 5 are stored as
// given but read back as 1, so base 13 stays 13.
TEST(ThemeFonts, OutOfRangeStepReadsAsOneAndIsKept)
{
    EXPECT_EQ(iOS6Theme::fontSize(), 1);
    auto& defaults = sys::UserDefaults::standard();
    for (qint64 stored : { 7, -1, 5 }) {
        iOS6Theme::setFontSize(stored);
        EXPECT_EQ(defaults.integer("theme.fontSize"), stored);
        EXPECT_EQ(iOS6Theme::fontSize(), 1);
        EXPECT_EQ(iOS6Theme::fontPointSizeForBase(13), 13.0f);
    }
    // A non-number string reads as 1, while the string "2" reads as step 2.
    defaults.setString("theme.fontSize", "large");
    EXPECT_EQ(iOS6Theme::fontSize(), 1);
    defaults.setString("theme.fontSize", "2");
    EXPECT_EQ(iOS6Theme::fontSize(), 2);
    defaults.setInteger("theme.fontSize", 0);
    EXPECT_EQ(iOS6Theme::fontSize(), 0);
    EXPECT_EQ(iOS6Theme::fontPointSizeForBase(13), 11.0f);
}

TEST(ThemePreferences, EverySetterWritesSynchronisesAndAnnounces)
{
    // The observer lambda asserts an empty info map and counts posts; exactly one post is expected
    // per setter call.
    QObject context;
    int posts = 0;
    sys::NotificationCenter::defaultCenter().addObserver(
        "iOS6ThemeDidChangeNotification", &context, [&](const QVariantMap& info) {
            EXPECT_TRUE(info.isEmpty());
            ++posts;
        });
    iOS6Theme::setDarkMode(true);
    EXPECT_EQ(posts, 1);
    iOS6Theme::setFontSize(3);
    EXPECT_EQ(posts, 2);
    iOS6Theme::setAccentColorIndex(2);
    EXPECT_EQ(posts, 3);

    // Written to the file at once: a fresh read of the store sees every value.
    sys::UserDefaults::standard().reloadForTesting();
    EXPECT_TRUE(iOS6Theme::isDarkMode());
    EXPECT_EQ(iOS6Theme::fontSize(), 3);
    EXPECT_EQ(iOS6Theme::accentColorIndex(), 2);
}

TEST(ThemeColours, HexParsingFormattingAndDarkening)
{
    struct Case {
        QString text;
        ui::Color expected;
    };
    // Whitespace is trimmed and the '#' is optional, in either case; three digits, empty, null and
    // "##123456" give black, "12zzzz" gives blue 0x12 = 18 with red and green 0, and "zz1234"
    // gives black.
    const Case cases[] = {
        { " \t#4a6fa5\n ", ui::Color(74 / 255.0, 111 / 255.0, 165 / 255.0) },
        { "4A6FA5", ui::Color(74 / 255.0, 111 / 255.0, 165 / 255.0) },
        { "#FFF", ui::Color::black() },
        { "", ui::Color::black() },
        { QString(), ui::Color::black() },
        { "##123456", ui::Color::black() },
        { "12zzzz", ui::Color(0, 0, 18 / 255.0) },
        { "zz1234", ui::Color::black() },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(iOS6Theme::colorWithHex(c.text), c.expected) << c.text.toStdString();
        // The cached answer is the same as the first one.
        EXPECT_EQ(iOS6Theme::colorWithHex(c.text), c.expected) << c.text.toStdString();
    }

    // 0.5 × 255 = 127.5 comes out as 0x80.
    EXPECT_EQ(iOS6Theme::hexFromColor(ui::Color(1, 0.5, 0)), "#FF8000");
    EXPECT_EQ(iOS6Theme::hexFromColor(iOS6Theme::colorWithHex("#0e0e10")), "#0E0E10");

    // Brightness 0.1 less 0.25 stops at 0 rather than going negative, and alpha 0.7 is kept.
    auto dim = ui::Color::fromHSB(0.3, 0.6, 0.1, 0.7);
    auto black = iOS6Theme::darkerColor(dim, 0.25f);
    EXPECT_EQ(black.hsb().brightness, 0.0);
    EXPECT_DOUBLE_EQ(black.alpha(), 0.7);
    auto tint = iOS6Theme::colorWithHex("#4A6FA5");
    // Darkening lowers only the brightness, by exactly the given amount, and leaves hue and
    // saturation alone.
    auto darker = iOS6Theme::darkerColor(tint, 0.25f).hsb();
    EXPECT_NEAR(darker.brightness, tint.hsb().brightness - 0.25, 1e-6);
    EXPECT_NEAR(darker.hue, tint.hsb().hue, 1e-9);
    EXPECT_NEAR(darker.saturation, tint.hsb().saturation, 1e-9);
}

TEST(ThemeOS, VersionTestAndStatusBarStyle)
{
    struct Case {
        const char* version;
        bool later;
        int lightStyle, darkStyle;
    };
    // "10.3.1" must count as 7 or later although it sorts before "7" as text; "6.9.9" and "beta"
    // do not count. In light mode the status bar style is 0 on both looks; in dark mode it is 2 on
    // the glossy look and 1 on the flat one.
    const Case cases[] = {
        { "6.1", false, 0, 2 },
        { "7.0", true, 0, 1 },
        { "10.3.1", true, 0, 1 },
        { "6.9.9", false, 0, 2 },
        { "beta", false, 0, 2 },
    };
    for (const auto& c : cases) {
        test::ScopedSystemVersion version(c.version);
        EXPECT_EQ(IsIOS7OrLater(), c.later) << c.version;
        EXPECT_EQ(iOS6Theme::isFlatUI(), c.later) << c.version;
        iOS6Theme::setDarkMode(false);
        EXPECT_EQ(iOS6Theme::statusBarStyleForTheme(), c.lightStyle) << c.version;
        iOS6Theme::setDarkMode(true);
        EXPECT_EQ(iOS6Theme::statusBarStyleForTheme(), c.darkStyle) << c.version;
    }
}

}
