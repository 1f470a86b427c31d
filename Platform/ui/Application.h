#pragma once

#include <QObject>
#include <QPointer>

namespace ui {

struct LocalNotification;
class Application;
class Window;

enum class ApplicationState { Active, Inactive, Background };

// 0 default, 1 light content, 2 black translucent, 3 black opaque (the platform's values).
enum class StatusBarStyle { Default = 0, LightContent = 1, BlackTranslucent = 2, BlackOpaque = 3 };

inline constexpr const char* ApplicationDidBecomeActiveNotification = "ApplicationDidBecomeActiveNotification";
inline constexpr const char* ApplicationWillResignActiveNotification = "ApplicationWillResignActiveNotification";
inline constexpr const char* ApplicationDidEnterBackgroundNotification = "ApplicationDidEnterBackgroundNotification";
inline constexpr const char* ApplicationWillEnterForegroundNotification = "ApplicationWillEnterForegroundNotification";
inline constexpr const char* ApplicationDidReceiveMemoryWarningNotification = "ApplicationDidReceiveMemoryWarningNotification";

class ApplicationDelegate {
public:
    virtual ~ApplicationDelegate() = default;
    virtual bool didFinishLaunching(Application*) { return true; }
    virtual void applicationDidBecomeActive(Application*) { }
    virtual void applicationWillResignActive(Application*) { }
    virtual void applicationDidEnterBackground(Application*) { }
    virtual void applicationWillEnterForeground(Application*) { }
    virtual void applicationDidReceiveMemoryWarning(Application*) { }
};

// The running application: its state follows the key window (active while it has the focus, inactive
// when another window has it, in the background while minimised or hidden), its icon badge number and
// status-bar style are kept (the desktop shows neither), and a
// memory warning can be raised by hand. Every change of state is told to the delegate and posted as a
// notification. Main thread only.
class Application final : public QObject {
    Q_OBJECT
public:
    static Application& shared();

    // Not owned. Launching calls didFinishLaunching once.
    ApplicationDelegate* delegate() const { return m_delegate; }
    void setDelegate(ApplicationDelegate* delegate);
    bool launch();

    ApplicationState applicationState() const { return m_state; }

    long iconBadgeNumber() const { return m_badge; }
    void setIconBadgeNumber(long number);

    StatusBarStyle statusBarStyle() const { return m_statusBarStyle; }
    void setStatusBarStyle(StatusBarStyle style, bool animated = false);

    Window* keyWindow() const;

    // Hands the notification to LocalNotifications, which fires it at its date.
    void scheduleLocalNotification(const LocalNotification& notification);

    // Tells the delegate, posts the notification and lets every view controller of the key window know.
    void simulateMemoryWarning();

    // Test seam (and the window's report): the state changes as if the window had done so.
    void setApplicationStateForTesting(ApplicationState state) { changeState(state); }

    // While the count is above zero no view takes a touch (a click, a drag, a wheel turn): transitions
    // hold it, so that the second click of a double-click lands on no screen on its way in or out and on
    // nothing under a closing dialog. A click whose press was dropped is dropped to its release, even when
    // the transition has ended by then; a touch that began before goes on to its end. Keys still flow.
    void beginIgnoringInteractionEvents();
    void endIgnoringInteractionEvents();
    bool isIgnoringInteractionEvents() const { return m_ignoringInteraction > 0; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    friend class Window;
    Application() = default;
    void changeState(ApplicationState state);
    void setKeyWindow(Window* window);

    ApplicationDelegate* m_delegate { nullptr };
    ApplicationState m_state { ApplicationState::Inactive };
    long m_badge { 0 };
    StatusBarStyle m_statusBarStyle { StatusBarStyle::Default };
    QPointer<Window> m_keyWindow;
    int m_ignoringInteraction { 0 };
    // Buttons whose press was dropped; their drags and releases go too.
    Qt::MouseButtons m_droppedButtons;
    // The press let through last: Qt hands it on to each superview in turn, which must not drop it.
    const QEvent* m_passedPress { nullptr };
};

// Holds the application's touches off from its making until end() or its destruction, whichever comes
// first: a transition's completion ends it, and a transition that never completes cannot leave the
// application deaf.
class InteractionHold final {
public:
    InteractionHold() { Application::shared().beginIgnoringInteractionEvents(); }
    ~InteractionHold() { end(); }
    InteractionHold(const InteractionHold&) = delete;
    InteractionHold& operator=(const InteractionHold&) = delete;

    void end();

private:
    bool m_ended { false };
};

}
