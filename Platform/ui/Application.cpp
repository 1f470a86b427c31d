/*
 * Keeps the single application object: its delegate, its state, the key window, the badge and
 * status-bar values, and a count of interaction holds. shared() makes the object on first use,
 * parents it to the QCoreApplication and installs it as an application-wide event filter.
 * changeState() turns one state change into ordered delegate calls and notification posts. While
 * the hold count is above zero, eventFilter() drops pointer input and remembers which mouse
 * buttons it dropped, so their drags and releases are dropped too. InteractionHold takes one count
 * when made and gives it back exactly once.
 */
#include "ui/Application.h"

#include "sys/NotificationCenter.h"
#include "ui/LocalNotification.h"
#include "ui/ViewController.h"
#include "ui/Window.h"

#include <QCoreApplication>
#include <QMouseEvent>

namespace ui {

Application& Application::shared()
{
    // QPointer goes null when the QCoreApplication deletes its child, so a later call makes a new
    // object instead of returning a dangling one.
    static QPointer<Application> instance;
    if (!instance) {
        instance = new Application;
        // With no QCoreApplication yet, the object has no parent and no event filter is installed.
        instance->setParent(QCoreApplication::instance());
        if (QCoreApplication::instance())
            QCoreApplication::instance()->installEventFilter(instance);
    }
    return *instance;
}

void Application::setDelegate(ApplicationDelegate* delegate)
{
    m_delegate = delegate;
}

bool Application::launch()
{
    // With no delegate set, launching counts as a success.
    return m_delegate ? m_delegate->didFinishLaunching(this) : true;
}

void Application::setIconBadgeNumber(long number)
{
    m_badge = number;
}

void Application::setStatusBarStyle(StatusBarStyle style, bool)
{
    m_statusBarStyle = style;
}

Window* Application::keyWindow() const
{
    return m_keyWindow;
}

void Application::scheduleLocalNotification(const LocalNotification& notification)
{
    LocalNotifications::schedule(notification);
}

void Application::setKeyWindow(Window* window)
{
    m_keyWindow = window;
}

void Application::changeState(ApplicationState state)
{
    // Setting the current state again makes no delegate calls and posts nothing.
    if (state == m_state)
        return;
    // Example: Background to Active calls willEnterForeground, then didBecomeActive; Active to
    // Background calls willResignActive, then didEnterBackground.
    ApplicationState old = m_state;
    auto& center = sys::NotificationCenter::defaultCenter();
    // The platform's order: leaving active resigns first, coming back from the background passes through
    // inactive.
    if (old == ApplicationState::Active) {
        if (m_delegate)
            m_delegate->applicationWillResignActive(this);
        center.post(QString::fromLatin1(ApplicationWillResignActiveNotification));
    }
    if (old == ApplicationState::Background) {
        if (m_delegate)
            m_delegate->applicationWillEnterForeground(this);
        center.post(QString::fromLatin1(ApplicationWillEnterForegroundNotification));
    }
    // Set between the two halves: the "will" handlers still read the old state, and the "did"
    // handlers read the new one.
    m_state = state;
    // A move to Inactive has no "did" call or post of its own.
    if (state == ApplicationState::Background) {
        if (m_delegate)
            m_delegate->applicationDidEnterBackground(this);
        center.post(QString::fromLatin1(ApplicationDidEnterBackgroundNotification));
    } else if (state == ApplicationState::Active) {
        if (m_delegate)
            m_delegate->applicationDidBecomeActive(this);
        center.post(QString::fromLatin1(ApplicationDidBecomeActiveNotification));
    }
}

void Application::simulateMemoryWarning()
{
    if (m_delegate)
        m_delegate->applicationDidReceiveMemoryWarning(this);
    sys::NotificationCenter::defaultCenter().post(QString::fromLatin1(ApplicationDidReceiveMemoryWarningNotification));
    // Only the key window's root view controller is told here, and only when both exist.
    if (m_keyWindow && m_keyWindow->rootViewController())
        m_keyWindow->rootViewController()->deliverMemoryWarning();
}

void Application::beginIgnoringInteractionEvents()
{
    // Installed anew, the filter comes before every application-wide filter made since (the gesture
    // recognisers').
    if (m_ignoringInteraction++ == 0 && QCoreApplication::instance())
        QCoreApplication::instance()->installEventFilter(this);
}

void Application::endIgnoringInteractionEvents()
{
    // Surplus end calls are ignored, so the count never goes below zero.
    if (m_ignoringInteraction > 0)
        --m_ignoringInteraction;
}

bool Application::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick: {
        // A press is passed on while there is no hold, or when it is the same event object let
        // through before and now being offered to a superview.
        if (!isIgnoringInteractionEvents() || event == m_passedPress) {
            m_passedPress = event;
            return false;
        }
        // The button is remembered so that its later drags and release are dropped as well.
        m_droppedButtons |= static_cast<QMouseEvent*>(event)->button();
        return true;
    }
    case QEvent::MouseButtonRelease: {
        // Every release forgets the passed press, so a later event at the same address is not
        // mistaken for it.
        m_passedPress = nullptr;
        Qt::MouseButton button = static_cast<QMouseEvent*>(event)->button();
        if (!(m_droppedButtons & button))
            return false;
        m_droppedButtons &= ~button;
        return true;
    }
    case QEvent::MouseMove:
        // A drag is dropped while any button held during it had its press dropped.
        return (static_cast<QMouseEvent*>(event)->buttons() & m_droppedButtons) != Qt::NoButton;
    case QEvent::Wheel:
    case QEvent::ContextMenu:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
        // These events are dropped only while a hold is active; unlike clicks, nothing about them
        // is remembered.
        return isIgnoringInteractionEvents();
    default:
        // Keys and all other events go to the base filter.
        return QObject::eventFilter(watched, event);
    }
}

void InteractionHold::end()
{
    // end() only counts once, so ending a hold explicitly and then destroying it releases a single
    // count.
    if (m_ended)
        return;
    m_ended = true;
    // At exit the application object may be gone before a hold kept by a pending animation.
    if (QCoreApplication::instance())
        Application::shared().endIgnoringInteractionEvents();
}

}
