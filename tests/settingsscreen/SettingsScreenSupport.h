#pragma once

#include "App/iOS6Theme.h"
#include "Controllers/ModelManagementViewController.h"
#include "Controllers/SettingsViewController.h"
#include "support/TestUtil.h"
#include "sys/NotificationCenter.h"
#include "ui/AlertView.h"
#include "ui/NavigationController.h"
#include "ui/Testing.h"
#include "ui/Window.h"

#include <QStringList>
#include <memory>

namespace settingstest {

constexpr double WaitSeconds = 30.0;

// The settings screen pushed on a navigation controller in a window of its own.
class Screen final {
public:
    Screen()
    {
        auto screen = std::make_unique<SettingsViewController>();
        m_settings = screen.get();
        auto navigation = std::make_unique<ui::NavigationController>(std::move(screen));
        m_window.setRootViewController(std::move(navigation));
        m_window.makeKeyAndVisible();
        settle();
    }

    SettingsViewController* operator->() const { return m_settings; }
    SettingsViewController* get() const { return m_settings; }
    ui::Window& window() { return m_window; }

    void settle()
    {
        ui::testing::finishAnimations();
        test::drainMainQueue(0.02);
        ui::testing::finishAnimations();
    }

    // The row's cell, scrolled into view.
    ui::TableViewCell* cell(int section, int row)
    {
        ui::TableView* table = m_settings->tableView();
        table->scrollToRowAtIndexPath({ section, row }, ui::TableViewScrollPosition::Middle, false);
        table->layoutIfNeeded();
        return table->cellForRowAtIndexPath({ section, row });
    }

    template <class T>
    T* control(int section, int row)
    {
        ui::TableViewCell* found = cell(section, row);
        return found ? found->contentView()->findChild<T*>() : nullptr;
    }

    // Taps the control in the middle (or at the point, in its coordinates).
    template <class T>
    bool tap(T* control, std::optional<QPointF> point = std::nullopt)
    {
        return control && ui::testing::tap(control, point);
    }

private:
    ui::Window m_window;
    SettingsViewController* m_settings { nullptr };
};

// Counts the theme notifications posted while it lives.
class ThemeNotifications final : public QObject {
public:
    ThemeNotifications()
    {
        sys::NotificationCenter::defaultCenter().addObserver(QString::fromLatin1(iOS6ThemeDidChangeNotification), this,
            [this](const QVariantMap&) { ++count; });
    }
    int count { 0 };
};

// The message of the alert shown last, once it is up; the alert is then closed.
inline QString takeAlertMessage()
{
    if (!test::waitUntil([] { return ui::AlertView::shownAlert() != nullptr; }, WaitSeconds))
        return QStringLiteral("<no alert>");
    ui::AlertView* alert = ui::AlertView::shownAlert();
    const QString message = alert->message();
    alert->pressButtonAtIndex(0);
    ui::testing::finishAnimations();
    test::waitUntil([] { return ui::AlertView::shownAlert() == nullptr; }, WaitSeconds);
    return message;
}

}
