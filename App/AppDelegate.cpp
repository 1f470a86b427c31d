/*
 * Launches the application: builds the window, places the chat screen in a navigation controller
 * under the drawer, and themes the navigation bar and the status bar. When the chat screen cannot
 * be made, a plain failure screen is shown instead. After a successful launch the delegate listens
 * for the theme-change notification, and _themeChanged re-applies the theme to the drawer's main
 * navigation controller and refreshes its screens. The destructor removes the observer.
 */
#include "App/AppDelegate.h"

#include "App/iOS6Theme.h"
#include "Controllers/ChatViewController.h"
#include "Controllers/DrawerViewController.h"
#include "sys/NotificationCenter.h"
#include "sys/Text.h"
#include "ui/Label.h"
#include "ui/NavigationBar.h"
#include "ui/NavigationController.h"
#include "ui/Screen.h"

#include <exception>

namespace {

// Set only through setChatScreenFailsForTesting; while true, makeChatScreen returns null without
// trying to build the screen.
bool s_chatScreenFails = false;

// The chat screen, or nothing when it cannot be made.
std::unique_ptr<ChatViewController> makeChatScreen()
{
    if (s_chatScreenFails)
        return nullptr;
    // A constructor that throws a std::exception counts as a screen that cannot be made; other
    // exception types are not caught here.
    try {
        return std::make_unique<ChatViewController>();
    } catch (const std::exception&) {
        return nullptr;
    }
}

}

ui::StatusBarStyle themeStatusBarStyle()
{
    // Any number other than 1 or 2 falls back to the default style.
    switch (iOS6Theme::statusBarStyleForTheme()) {
    case 1:
        return ui::StatusBarStyle::LightContent;
    case 2:
        return ui::StatusBarStyle::BlackOpaque;
    default:
        return ui::StatusBarStyle::Default;
    }
}

AppDelegate::AppDelegate() = default;

AppDelegate::~AppDelegate()
{
    sys::NotificationCenter::defaultCenter().removeObserver(this);
}

void AppDelegate::setChatScreenFailsForTesting(bool fails)
{
    s_chatScreenFails = fails;
}

bool AppDelegate::didFinishLaunching(ui::Application* application)
{
    m_window = std::make_unique<ui::Window>(ui::Screen::bounds());

    std::unique_ptr<ChatViewController> chat = makeChatScreen();
    // The failure path also returns true but registers no theme observer, so theme changes never
    // reach this screen.
    if (!chat) {
        auto failure = std::make_unique<ui::ViewController>();
        ui::View* root = failure->view();
        root->setBackgroundColor(ui::Color::white());
        // The label sits 20 points in from each side: on a 320-point window it is 280 wide and 200
        // high.
        auto label = std::make_unique<ui::Label>(QRectF(20, 40, m_window->bounds().width() - 40, 200));
        label->setText(QStringLiteral("App launch failed: ChatViewController alloc returned nil"));
        label->setNumberOfLines(0);
        label->setFont(ui::Font::systemFont(14));
        root->addSubview(std::move(label));
        m_window->setRootViewController(std::move(failure));
        m_window->makeKeyAndVisible();
        return true;
    }
    chat->setTitle(sys::localized(QStringLiteral("聊天")));

    auto navigation = std::make_unique<ui::NavigationController>(std::move(chat));
    _applyThemeToNavs({ navigation.get() });
    application->setStatusBarStyle(themeStatusBarStyle(), false);

    m_window->setRootViewController(std::make_unique<DrawerViewController>(std::move(navigation)));
    m_window->makeKeyAndVisible();
    // Registered only after the root controller is set, because _themeChanged finds the navigation
    // controller through the window's root.
    sys::NotificationCenter::defaultCenter().addObserver(QString::fromLatin1(iOS6ThemeDidChangeNotification), this,
        [this](const QVariantMap&) { _themeChanged(); });
    return true;
}

void AppDelegate::applicationDidBecomeActive(ui::Application* application)
{
    application->setIconBadgeNumber(0);
}

void AppDelegate::_applyThemeToNavs(const QList<ui::ViewController*>& controllers)
{
    for (ui::ViewController* controller : controllers) {
        auto* navigation = dynamic_cast<ui::NavigationController*>(controller);
        if (!navigation)
            continue;
        ui::NavigationBar* bar = navigation->navigationBar();
        if (!IsIOS7OrLater()) {
            if (ui::ImagePtr image = iOS6Theme::barBackgroundImageWithHeight(44))
                bar->setBackgroundImage(image);
            bar->setTintColor(iOS6Theme::barItemTintColor());
            bar->setTranslucent(false);
        }
        bar->setBarStyle(iOS6Theme::isDarkMode() ? ui::BarStyle::Black : ui::BarStyle::Default);
    }
}

void AppDelegate::_themeChanged()
{
    ui::NavigationController* navigation = nullptr;
    // The root is either the drawer, whose main navigation controller is themed, or a bare
    // navigation controller. On the failure screen neither matches, and only the status bar
    // changes.
    ui::ViewController* root = m_window ? m_window->rootViewController() : nullptr;
    if (auto* drawer = dynamic_cast<DrawerViewController*>(root))
        navigation = drawer->mainNavigationController();
    else
        navigation = dynamic_cast<ui::NavigationController*>(root);
    if (navigation) {
        _applyThemeToNavs({ navigation });
        for (ui::ViewController* controller : navigation->viewControllers())
            controller->view()->update();
    }
    ui::Application::shared().setStatusBarStyle(themeStatusBarStyle(), false);
}
