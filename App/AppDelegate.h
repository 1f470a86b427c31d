#pragma once

#include "ui/Application.h"
#include "ui/Window.h"

#include <QList>
#include <QObject>
#include <memory>

namespace ui {
class ViewController;
}

// The theme's status-bar style as the application takes it (the theme answers with the platform's numbers:
// 0 default, 1 light content, 2 black opaque).
ui::StatusBarStyle themeStatusBarStyle();

// The application's delegate: at launch it builds the window and the controller stack (the menu sheet over
// the main navigation controller, whose root is the chat screen), keeps the navigation bar and the status
// bar in step with the theme, and clears the icon badge whenever the application becomes active.
// Main thread only.
class AppDelegate final : public QObject, public ui::ApplicationDelegate {
    Q_OBJECT
public:
    AppDelegate();
    ~AppDelegate() override;

    ui::Window* window() const { return m_window.get(); }

    // ApplicationDelegate
    bool didFinishLaunching(ui::Application* application) override;
    void applicationDidBecomeActive(ui::Application* application) override;

    // Themes the bar of every navigation controller in the list; other controllers are skipped.
    void _applyThemeToNavs(const QList<ui::ViewController*>& controllers);
    void _themeChanged();

    // Test seam: the chat screen cannot be made, so the launch shows its failure screen.
    static void setChatScreenFailsForTesting(bool fails);

private:
    std::unique_ptr<ui::Window> m_window;
};
