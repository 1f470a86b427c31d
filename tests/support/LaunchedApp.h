#pragma once

#include "App/AppDelegate.h"
#include "Controllers/ChatViewController.h"
#include "Controllers/DrawerViewController.h"
#include "support/TestUtil.h"
#include "ui/Application.h"
#include "ui/NavigationController.h"
#include "ui/Testing.h"
#include "ui/Window.h"

namespace test {

// The application started as main starts it, with animations ending at once; undone at the end of the test.
class LaunchedApp {
public:
    LaunchedApp()
    {
        ui::Application::shared().setDelegate(&delegate);
        launched = ui::Application::shared().launch();
        ui::View::setAnimationsCompleteAtOnceForTesting(true);
        test::drainMainQueue();
    }
    ~LaunchedApp()
    {
        ui::testing::finishAnimations();
        ui::View::setAnimationsCompleteAtOnceForTesting(false);
        ui::Application::shared().setDelegate(nullptr);
    }
    LaunchedApp(const LaunchedApp&) = delete;
    LaunchedApp& operator=(const LaunchedApp&) = delete;

    ui::Window* window() const { return delegate.window(); }
    // Null when the launch failed.
    DrawerViewController* drawer() const
    {
        return window() ? dynamic_cast<DrawerViewController*>(window()->rootViewController()) : nullptr;
    }
    ui::NavigationController* nav() const { return drawer() ? drawer()->mainNavigationController() : nullptr; }
    ChatViewController* chat() const
    {
        return nav() ? dynamic_cast<ChatViewController*>(nav()->viewControllers().front()) : nullptr;
    }

    // Lets animations end and queued work run.
    void settle(double seconds = 0.05)
    {
        ui::testing::finishAnimations();
        test::drainMainQueue(seconds);
        ui::testing::finishAnimations();
    }

    AppDelegate delegate;
    bool launched { false };
};

}
