#include "ui/Window.h"

#include "ui/Application.h"
#include "ui/Screen.h"
#include "ui/ViewController.h"

#include <QEvent>
#include <QGuiApplication>
#include <QWindow>

namespace ui {

Window::Window(const QRectF& frame)
    : View(frame)
{
    setWindowTitle(QStringLiteral("Velmora"));
    setBackgroundColor(Color::black());
    setMinimumSize(200, 300);
}

Window::~Window()
{
    if (m_root && m_root->isViewLoaded() && m_appeared) {
        m_root->beginAppearanceTransition(false, false);
        m_root->endAppearanceTransition();
    }
    // The root's view is a child widget: it goes with the controller, before the window's own teardown.
    m_root.reset();
}

void Window::setRootViewController(std::unique_ptr<ViewController> controller)
{
    if (m_root) {
        if (m_appeared) {
            m_root->beginAppearanceTransition(false, false);
            m_root->endAppearanceTransition();
        }
        if (m_root->isViewLoaded())
            m_root->view()->removeFromSuperview();
    }
    m_root = std::move(controller);
    if (!m_root)
        return;
    View* rootView = m_root->view();
    rootView->setFrame(bounds());
    rootView->setAutoresizingMask(FlexibleWidth | FlexibleHeight);
    addSubview(std::unique_ptr<View>(rootView));
    rootView->lower();
    if (m_appeared) {
        m_root->beginAppearanceTransition(true, false);
        m_root->endAppearanceTransition();
    }
}

void Window::makeKeyAndVisible()
{
    Application::shared().setKeyWindow(this);
    Screen::setBounds(QRectF(QPointF(0, 0), frame().size()));
    show();
    if (!m_appeared) {
        m_appeared = true;
        if (m_root) {
            m_root->beginAppearanceTransition(true, false);
            m_root->endAppearanceTransition();
        }
    }
    raise();
    activateWindow();
    reportState();
}

bool Window::isKeyWindow() const
{
    return Application::shared().keyWindow() == this;
}

void Window::layoutSubviews()
{
    if (isKeyWindow())
        Screen::setBounds(QRectF(QPointF(0, 0), frame().size()));
}

void Window::reportState()
{
    if (!isKeyWindow())
        return;
    ApplicationState state = ApplicationState::Inactive;
    if (!isVisible() || isMinimized())
        state = ApplicationState::Background;
    else if (isActiveWindow() || QGuiApplication::platformName() == QLatin1String("offscreen"))
        state = ApplicationState::Active;
    Application::shared().changeState(state);
}

void Window::changeEvent(QEvent* event)
{
    View::changeEvent(event);
    if (event->type() == QEvent::ActivationChange && isActiveWindow())
        keepFocusOnActivation();
    if (event->type() == QEvent::ActivationChange || event->type() == QEvent::WindowStateChange)
        reportState();
}

// Activated with no widget of its own holding the focus, Qt would hand it to the first field along the focus
// chain, which would begin editing and take what is typed next. The window holds it instead: keys go
// nowhere until a field is tapped, made first responder or tabbed to.
void Window::keepFocusOnActivation()
{
    QWidget* focused = focusWidget();
    if (!focused || !focused->isVisible())
        setFocus(Qt::ActiveWindowFocusReason);
}

void Window::showEvent(QShowEvent* event)
{
    View::showEvent(event);
    reportState();
}

void Window::hideEvent(QHideEvent* event)
{
    View::hideEvent(event);
    reportState();
}

}
