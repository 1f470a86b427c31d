/*
 * Tests that iOS6Theme styles navigation and tab bar controllers differently on each side of
 * system version 7.0. Under 6.1 each bar gets a generated background image as tall as the bar, a
 * bar style that follows dark mode, and theme tint colours; under 7.0 the images and some colours
 * are left unset. ScopedSystemVersion sets the version for its own scope, and each test sets dark
 * mode back to false so later tests start in light mode.
 */
#include "ThemeTestSupport.h"

#include "ui/NavigationBar.h"
#include "ui/NavigationController.h"
#include "ui/TabBar.h"
#include "ui/TabBarController.h"
#include "ui/TabBarItem.h"
#include "ui/Testing.h"

#include <gtest/gtest.h>

namespace {

TEST(BarStyling, NavigationControllerBeforeAndFrom7)
{
    iOS6Theme::styleNavigationController(nullptr, "x", ui::TabBarSystemItem::History); // nothing to do
    for (bool dark : { false, true }) {
        iOS6Theme::setDarkMode(dark);
        test::ScopedSystemVersion glossy("6.1");
        ui::NavigationController nav(std::make_unique<ui::ViewController>());
        // Translucency is switched on first, to show that the 6.1 styling switches it off.
        nav.navigationBar()->setTranslucent(true);
        iOS6Theme::styleNavigationController(&nav, QStringLiteral("聊天"), ui::TabBarSystemItem::MostRecent);
        ui::NavigationBar* bar = nav.navigationBar();
        ASSERT_NE(bar->backgroundImage(), nullptr);
        EXPECT_EQ(bar->backgroundImage()->size().height(), 44);
        EXPECT_EQ(bar->barStyle(), dark ? ui::BarStyle::Black : ui::BarStyle::Default);
        EXPECT_EQ(bar->tintColor(), iOS6Theme::barItemTintColor());
        EXPECT_FALSE(bar->isTranslucent());
        // The system item and tag 0 go on the tab item, while the title also goes to the top view
        // controller and the bar's top item.
        EXPECT_EQ(nav.tabBarItem()->systemItem(), ui::TabBarSystemItem::MostRecent);
        EXPECT_EQ(nav.tabBarItem()->tag(), 0);
        EXPECT_EQ(nav.tabBarItem()->title(), QStringLiteral("聊天"));
        EXPECT_EQ(nav.topViewController()->title(), QStringLiteral("聊天"));
        EXPECT_EQ(bar->topItem()->title(), QStringLiteral("聊天"));
    }
    iOS6Theme::setDarkMode(false);

    test::ScopedSystemVersion flat("7.0");
    ui::NavigationController nav(std::make_unique<ui::ViewController>());
    iOS6Theme::styleNavigationController(&nav, QStringLiteral("设置"), ui::TabBarSystemItem::More);
    EXPECT_EQ(nav.navigationBar()->backgroundImage(), nullptr);
    EXPECT_EQ(nav.navigationBar()->tintColor(), std::nullopt);
    EXPECT_EQ(nav.tabBarItem()->title(), QStringLiteral("设置"));
    EXPECT_EQ(nav.topViewController()->title(), QStringLiteral("设置"));
}

TEST(BarStyling, TabBarControllerAndItems)
{
    // Null controllers and items are accepted and ignored.
    iOS6Theme::styleTabBarController(nullptr);
    iOS6Theme::styleTabBarItem(nullptr);
    auto makeTabs = [] {
        auto tabs = std::make_unique<ui::TabBarController>();
        std::vector<std::unique_ptr<ui::ViewController>> screens;
        screens.push_back(std::make_unique<ui::ViewController>());
        screens.push_back(std::make_unique<ui::ViewController>());
        screens[0]->setTitle("A");
        screens[1]->setTitle("B");
        tabs->setViewControllers(std::move(screens));
        return tabs;
    };
    {
        test::ScopedSystemVersion glossy("6.1");
        iOS6Theme::setDarkMode(true);
        auto tabs = makeTabs();
        iOS6Theme::styleTabBarController(tabs.get());
        ui::TabBar* bar = tabs->tabBar();
        ASSERT_NE(bar->backgroundImage(), nullptr);
        EXPECT_EQ(bar->backgroundImage()->size().height(), 49);
        ASSERT_NE(bar->selectionIndicatorImage(), nullptr);
        // The indicator's corner pixel has alpha 0, so the selection indicator shows nothing at
        // that point.
        EXPECT_EQ(bar->selectionIndicatorImage()->bitmap().pixelColor(0, 0).alpha(), 0);
        EXPECT_EQ(bar->barStyle(), ui::BarStyle::Black);
        EXPECT_EQ(bar->tintColor(), iOS6Theme::tabBarSelectedTintColor());
        for (ui::ViewController* screen : tabs->viewControllers()) {
            EXPECT_EQ(screen->tabBarItem()->titleTextColor(ui::ControlState::Normal), iOS6Theme::tabBarNormalTitleColor());
            EXPECT_EQ(screen->tabBarItem()->titleTextColor(ui::ControlState::Selected), iOS6Theme::tabBarSelectedTitleColor());
        }
        // A tap on the second tab selects its screen.
        ui::testing::tap(bar, bar->itemRect(1).center());
        EXPECT_EQ(tabs->selectedIndex(), 1);
        iOS6Theme::setDarkMode(false);
    }
    test::ScopedSystemVersion flat("7.0");
    auto tabs = makeTabs();
    iOS6Theme::styleTabBarController(tabs.get());
    EXPECT_EQ(tabs->tabBar()->backgroundImage(), nullptr);
    // Under 7.0 the tab bar takes the general tint colour and the default style, and item title
    // colours stay unset.
    EXPECT_EQ(tabs->tabBar()->tintColor(), iOS6Theme::tintColor());
    EXPECT_EQ(tabs->tabBar()->barStyle(), ui::BarStyle::Default);
    EXPECT_EQ(tabs->viewControllers()[0]->tabBarItem()->titleTextColor(ui::ControlState::Normal), std::nullopt);
}

}
