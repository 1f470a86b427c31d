#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <QTimeZone>
#include <functional>

namespace ui {

// A notification the application schedules for itself. On the desktop it is shown through the session's
// notification service (freedesktop Notifications over D-Bus) when one answers, else written to the log.
// Its badge number, when above 0, becomes the application's badge as it fires while the application is
// not active.
struct LocalNotification {
    QDateTime fireDate; // invalid or past: at once
    QTimeZone timeZone;
    QString alertBody;
    QString alertAction;
    long applicationIconBadgeNumber { 0 };
    QString soundName;
};

class LocalNotifications final {
public:
    LocalNotifications() = delete;

    // Fires the notification at its date on the main queue (at once when it is due).
    static void schedule(const LocalNotification& notification);

    // Test seam: fired notifications go to `delivery` instead of D-Bus (none: back to D-Bus), and every
    // one fired since is kept.
    static void setDeliveryForTesting(std::function<void(const LocalNotification&)> delivery);
    static QList<LocalNotification> firedForTesting();
};

}
