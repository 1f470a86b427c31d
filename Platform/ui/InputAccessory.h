#pragma once

#include <QPointer>
#include <memory>

class QWidget;

namespace ui {

class View;

// The view a text field or text view shows above the keyboard while it is being edited. The desktop has
// no on-screen keyboard, so the view lies across the bottom of the window, where the keyboard's top edge
// would be, above the screen, and follows the window's size. The holder owns the view throughout: while it
// is shown it sits in the window, and it goes with the holder (or with the window, should that go first).
// Main thread only.
class InputAccessory final {
public:
    InputAccessory() = default;
    ~InputAccessory();
    InputAccessory(const InputAccessory&) = delete;
    InputAccessory& operator=(const InputAccessory&) = delete;

    View* view() const { return m_view.data(); }
    // A view shown at the time is replaced where it stands.
    void setView(std::unique_ptr<View> view);

    // Docks the view at the bottom of `owner`'s window; nothing without a view or a window.
    void show(QWidget* owner);
    void hide();

private:
    QPointer<View> m_view;
    // The view while it is not shown; while shown, the window holds it.
    std::unique_ptr<View> m_resting;
};

}
