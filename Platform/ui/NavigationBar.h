#pragma once

#include "ui/Image.h"
#include "ui/NavigationItem.h"
#include "ui/View.h"

#include <QList>
#include <QPointer>
#include <functional>

class QPainter;
#include <optional>

namespace ui {

enum class BarStyle { Default = 0, Black = 1 };
enum class BarMetrics { Default = 0, Landscape = 1 };

// The bar at the top of a navigation controller (or on its own): it shows the top item of its stack of
// navigation items (title or title view in the middle, the left item or a back button, the right item).
// Before 7.0 it draws the glossy bar: its background image when one is set, else a gradient from its
// tint (grey-blue by default, black for the black style), with bordered glossy buttons; from 7.0 on a flat
// light or dark bar with plain tinted titles.
class NavigationBar final : public View {
    Q_OBJECT
public:
    explicit NavigationBar(const QRectF& frame = {}, QWidget* parent = nullptr);
    ~NavigationBar() override;

    QList<NavigationItem*> items() const;
    NavigationItem* topItem() const;
    NavigationItem* backItem() const;
    // Not owned: the items belong to their screens (or to whoever set them up) and must outlive the bar's
    // use of them.
    void pushNavigationItem(NavigationItem* item, bool animated = false);
    void popNavigationItem(bool animated = false);
    void setItems(const QList<NavigationItem*>& items, bool animated = false);

    BarStyle barStyle() const { return m_barStyle; }
    void setBarStyle(BarStyle style);
    std::optional<Color> tintColor() const { return m_tint; }
    void setTintColor(const std::optional<Color>& color);
    bool isTranslucent() const { return m_translucent; }
    void setTranslucent(bool translucent);
    ImagePtr backgroundImage(BarMetrics metrics = BarMetrics::Default) const;
    void setBackgroundImage(ImagePtr image, BarMetrics metrics = BarMetrics::Default);

    // Called when the back button is tapped; a navigation controller pops. Without it the bar pops its item.
    void setBackAction(std::function<void()> action) { m_backAction = std::move(action); }

    // The button view that shows an item of the top navigation item, and the back button (null when none).
    View* viewForItem(const BarButtonItem* item) const;
    View* backButtonView() const;
    // The label or title view in the middle.
    View* titleViewShown() const { return m_titleShown; }

    // The glossy bar's face over `rect`: a gradient from `base` with a light top and a dark bottom edge.
    // Shared with the other bars of the glossy look (the search bar).
    static void paintGlossyFace(QPainter& painter, const QRectF& rect, const Color& base);
    // The glossy base colour of a style when no tint is set.
    static Color glossyTint(BarStyle style);

protected:
    void paintEvent(QPaintEvent* event) override;
    void layoutSubviews() override;

private:
    void rebuild();

    QList<QPointer<NavigationItem>> m_items;
    BarStyle m_barStyle { BarStyle::Default };
    std::optional<Color> m_tint;
    bool m_translucent { false };
    ImagePtr m_background;
    ImagePtr m_landscapeBackground;
    std::function<void()> m_backAction;
    QPointer<View> m_left;
    QPointer<View> m_right;
    QPointer<View> m_back;
    QPointer<View> m_titleShown;
    QPointer<View> m_ownTitleLabel;
};

}
