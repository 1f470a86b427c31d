/*
 * Styles navigation and tab bar controllers. When IsIOS7OrLater is false they get the glossy look
 * with background images; otherwise only bar style and tint are set. styleNavigationController
 * also gives the controller a tab bar item with the system icon and title, and copies the title
 * onto its top screen. styleTabBarController styles each child's tab item, then asks the bar to
 * redraw and lay out again.
 */
#include "App/iOS6Theme.h"

#include "ui/NavigationBar.h"
#include "ui/NavigationController.h"
#include "ui/TabBar.h"
#include "ui/TabBarController.h"
#include "ui/TabBarItem.h"

void iOS6Theme::styleNavigationController(ui::NavigationController* controller, const QString& title,
    ui::TabBarSystemItem systemIcon)
{
    if (!controller)
        return;
    bool glossy = !IsIOS7OrLater();
    ui::NavigationBar* bar = controller->navigationBar();
    if (glossy) {
        // The 44-point background image is applied only when one is returned.
        if (auto background = barBackgroundImageWithHeight(44))
            bar->setBackgroundImage(background, ui::BarMetrics::Default);
        bar->setBarStyle(isDarkMode() ? ui::BarStyle::Black : ui::BarStyle::Default);
        bar->setTintColor(barItemTintColor());
        bar->setTranslucent(false);
    }
    auto item = std::make_unique<ui::TabBarItem>(systemIcon, 0);
    item->setTitle(title);
    controller->setTabBarItem(std::move(item));
    if (glossy)
        bar->setTranslucent(false);
    if (ui::ViewController* top = controller->topViewController())
        top->setTitle(title);
}

void iOS6Theme::styleTabBarController(ui::TabBarController* controller)
{
    if (!controller)
        return;
    ui::TabBar* bar = controller->tabBar();
    ui::BarStyle style = isDarkMode() ? ui::BarStyle::Black : ui::BarStyle::Default;
    if (IsIOS7OrLater()) {
        bar->setBarStyle(style);
        bar->setTintColor(tintColor());
        return;
    }
    // Tab bars use a 49-point background, while navigation bars use 44.
    bar->setBackgroundImage(barBackgroundImageWithHeight(49));
    // The selection indicator gets the transparent 1x1 image, so selection shows only through tint
    // and title colours.
    bar->setSelectionIndicatorImage(_transparentImage1x1());
    bar->setBarStyle(style);
    bar->setTintColor(tabBarSelectedTintColor());
    for (ui::ViewController* screen : controller->viewControllers())
        styleTabBarItem(screen->tabBarItem());
    bar->update();
    bar->setNeedsLayout();
}

void iOS6Theme::styleTabBarItem(ui::TabBarItem* item)
{
    if (!item)
        return;
    item->setTitleTextColor(tabBarNormalTitleColor(), ui::ControlState::Normal);
    item->setTitleTextColor(tabBarSelectedTitleColor(), ui::ControlState::Selected);
}
