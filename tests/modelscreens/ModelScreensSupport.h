#pragma once

#include "Controllers/ModelAddViewController.h"
#include "Controllers/ModelManagementViewController.h"
#include "Controllers/SettingsViewController.h"
#include "support/TestUtil.h"
#include "ui/AlertView.h"
#include "ui/Label.h"
#include "ui/NavigationController.h"
#include "ui/SegmentedControl.h"
#include "ui/TableViewCell.h"
#include "ui/Testing.h"
#include "ui/Window.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <memory>

namespace modeltest {

// How long a screen test waits for a loopback exchange or a turn to end.
inline constexpr double WaitSeconds = 30.0;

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

// Window activation may have put the form's first field into editing; a test that types starts from rest.
inline void stopEditing(ModelAddViewController* form)
{
    form->_makeBaseURLField()->resignFirstResponder();
    form->_makeAPIKeyField()->resignFirstResponder();
}

// The kind control set to 0 (chat) or 1 (image).
inline void chooseKind(ModelAddViewController* form, int index)
{
    ui::SegmentedControl control({ "聊天", "生图" });
    control.setSelectedSegmentIndex(index);
    form->_kindSegChanged(&control);
}

// A model-list reply body: {"data": [{"id": ...}, ...]}.
inline QByteArray modelsReply(const QStringList& ids)
{
    QJsonArray data;
    for (const QString& id : ids)
        data.append(QJsonObject { { "id", id } });
    return QJsonDocument(QJsonObject { { "data", data } }).toJson(QJsonDocument::Compact);
}

// The alert that replaces a probe's progress alert once its request has ended; null when none came in time.
inline ui::AlertView* waitForAlertAfter(const QString& progressTitle, double seconds = 30)
{
    test::waitUntil([&] {
        ui::AlertView* alert = ui::AlertView::shownAlert();
        return alert && alert->title() != progressTitle;
    }, seconds);
    ui::AlertView* alert = ui::AlertView::shownAlert();
    return alert && alert->title() != progressTitle ? alert : nullptr;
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
