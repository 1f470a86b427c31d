#pragma once

#include <QObject>
#include <QPointer>
#include <functional>

namespace ui {

class View;

// The one view that takes the keyboard: the text field or text view being edited. A view that becomes
// first responder makes the previous one resign first. Observers (the keyboard notifications) learn of
// every change through `changed`. Main thread only.
class FirstResponder final : public QObject {
    Q_OBJECT
public:
    static FirstResponder& instance();

    View* current() const { return m_current.data(); }
    // Makes the current first responder resign, if there is one.
    static void resignCurrent();

    // For the views that can take the keyboard: `view` becomes the first responder after the previous one
    // resigned through its own `resign`; it calls release() when it resigns itself.
    void claim(View* view, std::function<void()> resign);
    void release(View* view);

Q_SIGNALS:
    void changed(ui::View* previous, ui::View* current);

private:
    FirstResponder() = default;

    QPointer<View> m_current;
    std::function<void()> m_resign;
};

}
