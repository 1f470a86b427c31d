#pragma once

#include "ui/Color.h"
#include "ui/Font.h"
#include "ui/Geometry.h"
#include "ui/Image.h"

#include <QHash>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

class QObject;

namespace ui {
class NavigationController;
class Painter;
class TabBarController;
class TabBarItem;
class View;
enum class TabBarSystemItem;
}

inline constexpr const char* iOS6ThemeDidChangeNotification = "iOS6ThemeDidChangeNotification";

inline constexpr const char* iOS6ThemeKeyDarkMode = "theme.darkMode";
inline constexpr const char* iOS6ThemeKeyFontSize = "theme.fontSize";
inline constexpr const char* iOS6ThemeKeyAccentColor = "theme.accentColor";

// True when the platform's OS version ($VELMORA_SYSTEM_VERSION, default "6.1") is 7.0 or later: the flat
// look instead of the generated glossy one. Computed once per process.
bool IsIOS7OrLater();

// The theme: preferences, palette, fonts sizes, generated images and the grouped-table section views.
// Class-level operations only. Main thread only, except the colour operations, which any thread may call.
class iOS6Theme final {
public:
    iOS6Theme() = delete;

    static bool isFlatUI() { return IsIOS7OrLater(); }

    // Preferences. Each setter writes at once, synchronises the store and posts
    // iOS6ThemeDidChangeNotification; only setDarkMode also empties the generated-image cache.
    static bool isDarkMode();
    static void setDarkMode(bool dark);
    // The font step 0 to 4; a stored value outside that range reads as 1 (and is kept as stored).
    static int fontSize();
    static void setFontSize(qint64 step);
    // The accent index 0 to 5; anything else reads as 0. The setter stores 0 for an index outside 0 to 5.
    static int accentColorIndex();
    static void setAccentColorIndex(qint64 index);
    static QStringList accentColorNames();
    // The first name for an index outside 0 to 5.
    static QString accentColorName(qint64 index);


    // The base size scaled by the current step and rounded to the nearest half point (halves upwards),
    // in single precision: base 15 at step 2 gives 17.5.
    static float fontPointSizeForBase(float base);
    static ui::Font systemFontOfBase(float base);

    // 0 default, 1 light content, 2 black (platform values).
    static int statusBarStyleForTheme();

    // Colours.
    static ui::Color _colorLight(const QString& light, const QString& dark);
    // "#RRGGBB" or "RRGGBB" (surrounding blanks ignored) → opaque colour; black for anything that is not
    // six characters after trimming and removing "#". Parsed strings are cached.
    static ui::Color colorWithHex(const QString& hex);
    static QString hexFromColor(const ui::Color& color);
    // The same hue, saturation and alpha with the brightness lowered by `amount` (0 at the least).
    static ui::Color darkerColor(const ui::Color& color, float amount);
    static ui::Color _darker(const ui::Color& color, float amount) { return darkerColor(color, amount); }

    static ui::Color tintColor();
    static ui::Color navbarTopColor();
    static ui::Color navbarBottomColor();
    static ui::Color tabbarTopColor();
    static ui::Color tabbarBottomColor();
    static ui::Color pinstripeColor();
    static ui::Color pinstripeBackground();
    static ui::Color bubbleUserColor();
    static ui::Color bubbleUserBorderColor();
    static ui::Color bubbleAssistantColor();
    static ui::Color bubbleAssistantBorderColor();
    static ui::Color assistantPanelColor();
    static ui::Color textColor();
    static ui::Color secondaryTextColor();
    static ui::Color codeBackgroundColor();
    static ui::Color codeBorderColor();
    static ui::Color inputFieldBackgroundColor();
    static ui::Color inputFieldBorderColor();
    static ui::Color inputFieldTextColor();
    static ui::Color inputFieldPlaceholderColor();
    static ui::Color controlBackgroundColor();
    static ui::Color controlSelectedBackgroundColor();
    static ui::Color controlNormalBackgroundColor();
    static ui::Color hairlineColor();
    static ui::Color buttonBackgroundColor();
    static ui::Color buttonSelectedBackgroundColor();
    static ui::Color thinkingBackgroundColor();
    static ui::Color thinkingBorderColor();
    static ui::Color composerBarTopColor();
    static ui::Color composerBarBottomColor();
    static ui::Color composerFieldBackgroundColor();
    static ui::Color composerFieldBorderColor();
    static ui::Color tabBarSelectedTintColor();
    static ui::Color tabBarNormalTitleColor();
    static ui::Color tabBarSelectedTitleColor();
    static ui::Color barItemTintColor();
    static ui::Color chatBackgroundPatternColor();
    // Text and marks on a `tintColor` or `secondaryTextColor` fill: white on the light palette's deep fills;
    // the dark palette makes those fills pale, so there they take the dark background's colour to stay as
    // readable.
    static ui::Color textColorOnFill();
    // The tint for a table row's checkmark: none on the light palette, where the platform's own mark reads on
    // the white rows; the accent on the dark palette's dark rows, where the platform's dark blue would vanish.
    static std::optional<ui::Color> checkmarkTintColor();

    // Drawing primitives; each does nothing without a painter. Rectangles in points, y down.
    static void drawLinearGradientInRect(const QRectF& rect, ui::Painter* context, const ui::Color& topColor,
        const ui::Color& bottomColor);
    static void drawGlossInRect(const QRectF& rect, ui::Painter* context);
    static void drawOuterHairlineInRect(const QRectF& rect, ui::Painter* context, const std::optional<ui::Color>& color);
    static void drawInnerHighlightInRect(const QRectF& rect, ui::Painter* context);
    static void fillRoundedButtonBackgroundInRect(const QRectF& rect, ui::Painter* context,
        const std::optional<ui::Color>& tintColor, bool highlighted);

    // Generated images, for the current mode, drawn at the main screen's scale; null when no bitmap can
    // be made and, but for the bubble and the transparent pixel, on the flat look. The bubble, card,
    // slot, chip and leather bar are cached until the dark mode changes.
    static QHash<QString, ui::ImagePtr>& _themeImageCache();
    static void flushThemeImageCache();
    static ui::ImagePtr barBackgroundImageWithHeight(double height);
    static ui::ImagePtr _barGradientImageWithHeight(double height) { return barBackgroundImageWithHeight(height); }
    // The image is 2 points taller than the button, for its drop shadow.
    static ui::ImagePtr glassButtonImageOfSize(const QSizeF& size, bool accent);
    static ui::ImagePtr greenGlassButtonImageOfSize(const QSizeF& size);
    static ui::ImagePtr stretchableBubbleImageForUser(bool user);
    static ui::ImagePtr stretchableCardBackgroundImage();
    static ui::ImagePtr stretchableRecessedSlotImage();
    static ui::ImagePtr stretchableGlassChipImage();
    static ui::ImagePtr menuLeatherBarImage();
    static ui::ImagePtr _transparentImage1x1();

    // Bar styling. Each does nothing for a null argument. The navigation bar gets the generated 44-point
    // background, the black style in dark mode, barItemTintColor as tint and no translucency (before 7.0);
    // the controller a tab item of the system kind (tag 0) with the title, and its top screen the title.
    static void styleNavigationController(ui::NavigationController* controller, const QString& title,
        ui::TabBarSystemItem systemIcon);
    // Before 7.0: the generated 49-point background, a clear selection indicator, the black style in dark
    // mode, tabBarSelectedTintColor, and every screen's tab item styled; from 7.0 on only the style and
    // tintColor.
    static void styleTabBarController(ui::TabBarController* controller);
    // Title colours tabBarNormalTitleColor (normal) and tabBarSelectedTitleColor (selected).
    static void styleTabBarItem(ui::TabBarItem* item);

    // Sets a text view's text-container inset where the platform offers it (7.0 and later): the view is
    // asked by name for an invokable setTextContainerInset(ui::EdgeInsets). Nothing for no view or when
    // the view has no such setter.
    static void applyTextContainerInset(const ui::EdgeInsets& insets, QObject* textView);

    // The grouped tables' section views, built for the table's width (below 50: the main screen's width).
    // Header and footer are as high as groupedSectionHeaderHeightForTitle and groupedSectionFooterHeightForTitle
    // give; a header without a title is a bare view 26 points high.
    static std::unique_ptr<ui::View> groupedSectionHeaderViewWithTitle(const QString& title, double width);
    static std::unique_ptr<ui::View> groupedSectionFooterViewWithTitle(const QString& title, double width);
    // 8 for no title; else 26, or more where a larger text size needs a taller line for the title.
    static double groupedSectionHeaderHeightForTitle(const QString& title);
    // 8 for no title; else the wrapped title's height (at width − 32, at least 100) rounded up, plus 10.
    static double groupedSectionFooterHeightForTitle(const QString& title, double width);

    // Test seam: forget the OS test's answer so that the next IsIOS7OrLater() reads the version again.
    static void resetOSVersionCacheForTesting();
};
