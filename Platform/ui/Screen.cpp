/*
 * Works out the scale from an environment override or from the primary screen. The main screen's
 * bounds live in a static guarded by a mutex, so any thread may read or replace them.
 */
#include "ui/Screen.h"

#include <QGuiApplication>
#include <QScreen>
#include <cmath>
#include <mutex>

namespace ui {

namespace {

std::mutex s_lock;
QRectF s_bounds(0, 0, 320, 568);

}

double Screen::scale()
{
    QByteArray pinned = qgetenv("VELMORA_SCALE").trimmed();
    if (pinned == "1")
        return 1.0;
    if (pinned == "2")
        return 2.0;
    // Without a GUI application there is no screen to ask, so the scale falls back to 1.
    auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    QScreen* screen = app ? QGuiApplication::primaryScreen() : nullptr;
    if (!screen)
        return 1.0;
    // Fractional ratios round up, so 1.25 gives 2; anything above 2 is capped at 2.
    double ratio = std::ceil(screen->devicePixelRatio());
    return ratio >= 2.0 ? 2.0 : 1.0;
}

QRectF Screen::bounds()
{
    std::lock_guard lock(s_lock);
    return s_bounds;
}

void Screen::setBounds(const QRectF& bounds)
{
    std::lock_guard lock(s_lock);
    s_bounds = bounds;
}

}
