#pragma once

#include "App/AppDelegate.h"
#include "Controllers/ChatViewController.h"
#include "Controllers/DrawerViewController.h"
#include "support/TestUtil.h"
#include "ui/Application.h"
#include "ui/NavigationController.h"
#include "ui/Testing.h"
#include "ui/Window.h"

namespace plusmenutest {

// The application started as main starts it, with animations ending at once; undone at the end.
class LaunchedChat {
public:
    LaunchedChat()
    {
        ui::Application::shared().setDelegate(&delegate);
        if (!ui::Application::shared().launch())
            return;
        ui::View::setAnimationsCompleteAtOnceForTesting(true);
        test::drainMainQueue();
        if (auto* drawer = dynamic_cast<DrawerViewController*>(delegate.window()->rootViewController())) {
            nav = drawer->mainNavigationController();
            chat = dynamic_cast<ChatViewController*>(nav->viewControllers().front());
        }
    }
    ~LaunchedChat()
    {
        ui::testing::finishAnimations();
        ui::View::setAnimationsCompleteAtOnceForTesting(false);
        ui::Application::shared().setDelegate(nullptr);
    }
    LaunchedChat(const LaunchedChat&) = delete;
    LaunchedChat& operator=(const LaunchedChat&) = delete;

    ui::Window* window() const { return delegate.window(); }

    AppDelegate delegate;
    ui::NavigationController* nav { nullptr };
    ChatViewController* chat { nullptr }; // null when the launch failed
};

}
