#pragma once

#include "Controllers/ModelManagementViewController.h"
#include "Controllers/SettingsViewController.h"
#include "support/TestUtil.h"
#include "ui/Label.h"
#include "ui/NavigationController.h"
#include "ui/TableViewCell.h"
#include "ui/Testing.h"
#include "ui/Window.h"

#include <memory>

namespace modeltest {

inline QVariantMap model(const QString& id, const QString& kind = QStringLiteral("chat"), bool starred = false)
{
    return { { "id", id }, { "kind", kind }, { "starred", starred } };
}

inline QVariantMap provider(const QString& id, const QString& templateID, const QString& baseURL, const QVariantList& models)
{
    return { { "id", id }, { "format", SettingsViewController::formatForTemplate(templateID) }, { "template", templateID },
        { "displayName", SettingsViewController::displayNameForTemplate(templateID) }, { "baseURL", baseURL }, { "apiKey", "" },
        { "collapsed", false }, { "models", models } };
}

// A view controller on a navigation controller in a window of its own.
template <class Controller>
class Screen final {
public:
    explicit Screen(std::unique_ptr<Controller> controller = std::make_unique<Controller>())
    {
        m_controller = controller.get();
        auto navigation = std::make_unique<ui::NavigationController>(std::move(controller));
        m_navigation = navigation.get();
        m_window.setRootViewController(std::move(navigation));
        m_window.makeKeyAndVisible();
        settle();
    }

    Controller* operator->() const { return m_controller; }
    Controller* get() const { return m_controller; }
    ui::NavigationController* navigation() const { return m_navigation; }
    ui::Window& window() { return m_window; }

    void settle()
    {
        ui::testing::finishAnimations();
        test::drainMainQueue(0.02);
        ui::testing::finishAnimations();
    }

    ui::TableViewCell* cell(ui::TableView* table, int section, int row)
    {
        table->scrollToRowAtIndexPath({ section, row }, ui::TableViewScrollPosition::Middle, false);
        table->layoutIfNeeded();
        return table->cellForRowAtIndexPath({ section, row });
    }

private:
    ui::Window m_window;
    ui::NavigationController* m_navigation { nullptr };
    Controller* m_controller { nullptr };
};

}
