#pragma once

#include "ui/Image.h"
#include "ui/NavigationBar.h"
#include "ui/TabBarItem.h"
#include "ui/View.h"

#include <QList>
#include <QPointer>
#include <functional>
#include <optional>

namespace ui {

// The bar of tabs at the bottom of a tab bar controller: the items side by side, the selected one over
// the selection indicator image (a soft highlight without one) and in the tint colour. Before 7.0 a dark
// glossy bar unless a background image is set; from 7.0 on a flat one, black in the black style.
class TabBar final : public View {
    Q_OBJECT
public:
    static constexpr double Height = 49.0;

    explicit TabBar(const QRectF& frame = {}, QWidget* parent = nullptr);

    // Not owned: the items belong to their screens.
    QList<TabBarItem*> items() const;
    void setItems(const QList<TabBarItem*>& items);
    TabBarItem* selectedItem() const { return m_selected; }
    void setSelectedItem(TabBarItem* item);
    void setSelectionAction(std::function<void(TabBarItem*)> action) { m_selectionAction = std::move(action); }

    ImagePtr backgroundImage() const { return m_background; }
    void setBackgroundImage(ImagePtr image);
    ImagePtr selectionIndicatorImage() const { return m_selectionIndicator; }
    void setSelectionIndicatorImage(ImagePtr image);
    BarStyle barStyle() const { return m_barStyle; }
    void setBarStyle(BarStyle style);
    std::optional<Color> tintColor() const { return m_tint; }
    void setTintColor(const std::optional<Color>& color);

    // The area of the item at `index` in the bar.
    QRectF itemRect(int index) const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    QList<QPointer<TabBarItem>> m_items;
    QPointer<TabBarItem> m_selected;
    std::function<void(TabBarItem*)> m_selectionAction;
    ImagePtr m_background;
    ImagePtr m_selectionIndicator;
    BarStyle m_barStyle { BarStyle::Default };
    std::optional<Color> m_tint;
};

}
