/*
 * Delivers notifications either at once or after a delay on the dispatch queue. Firing raises the
 * application badge, then hands the notification to a test delivery function when one is set,
 * otherwise to the desktop notification service. The test function and the list of notifications
 * it received are file-wide state that setDeliveryForTesting() resets together.
 */
#include "ui/LocalNotification.h"

#include "sys/Clock.h"
#include "sys/Dispatch.h"
#include "ui/Application.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QVariantMap>
#include <QtGlobal>

namespace ui {

namespace {

std::function<void(const LocalNotification&)> s_delivery;
// Filled only while a test delivery function is set; desktop notifications are not recorded.
QList<LocalNotification> s_fired;

void showOnDesktop(const LocalNotification& notification)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        qInfo("local notification (no session bus): %s", qUtf8Printable(notification.alertBody));
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.Notifications"),
        QStringLiteral("/org/freedesktop/Notifications"), QStringLiteral("org.freedesktop.Notifications"),
        QStringLiteral("Notify"));
    QStringList actions;
    if (!notification.alertAction.isEmpty())
        actions << QStringLiteral("default") << notification.alertAction;
    // Arguments in the order of the freedesktop Notify call: application name, replaced id 0 for a
    // new notification, no icon, summary, body, actions as key and label pairs, no hints, and
    // timeout -1 for the server's default.
    call << QStringLiteral("Velmora") << uint(0) << QString() << QStringLiteral("Velmora") << notification.alertBody
         << actions << QVariantMap() << int(-1);
    // Sent without waiting: nobody may answer, and the main thread never waits on the bus.
    bus.send(call);
}

void fire(const LocalNotification& notification)
{
    auto& app = Application::shared();
    // The badge changes only for a positive number while the application is not active.
    if (notification.applicationIconBadgeNumber > 0 && app.applicationState() != ApplicationState::Active)
        app.setIconBadgeNumber(notification.applicationIconBadgeNumber);
    if (s_delivery) {
        s_fired.append(notification);
        s_delivery(notification);
        return;
    }
    showOnDesktop(notification);
}

}

void LocalNotifications::schedule(const LocalNotification& notification)
{
    double delay = 0;
    // An invalid date fires at once; milliseconds to the date become seconds, so a past date gives
    // a negative delay and also fires at once.
    if (notification.fireDate.isValid())
        delay = sys::Clock::now().msecsTo(notification.fireDate) / 1000.0;
    if (delay <= 0) {
        fire(notification);
        return;
    }
    sys::Dispatch::after(delay, [notification] { fire(notification); });
}

void LocalNotifications::setDeliveryForTesting(std::function<void(const LocalNotification&)> delivery)
{
    s_delivery = std::move(delivery);
    s_fired.clear();
}

QList<LocalNotification> LocalNotifications::firedForTesting()
{
    return s_fired;
}

}
