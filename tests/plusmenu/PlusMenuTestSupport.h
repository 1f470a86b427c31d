#pragma once

#include "App/AppDelegate.h"
#include "Controllers/ChatViewController.h"
#include "Controllers/DrawerViewController.h"
#include "support/LaunchedApp.h"
#include "support/TestUtil.h"
#include "ui/Application.h"
#include "ui/NavigationController.h"
#include "ui/Testing.h"
#include "ui/Window.h"

namespace plusmenutest {

// The launched application with its navigation controller and chat screen at hand.
class LaunchedChat : public test::LaunchedApp {
public:
    ui::NavigationController* nav { test::LaunchedApp::nav() };
    ChatViewController* chat { test::LaunchedApp::chat() }; // null when the launch failed
};

}
