/*
 * Keeps the one first responder and its resign callback in a single process-wide object. Claiming
 * runs the previous holder's callback before switching. Both claim and release emit changed with
 * the old and new views.
 */
#include "ui/FirstResponder.h"

#include "ui/View.h"

namespace ui {

FirstResponder& FirstResponder::instance()
{
    static FirstResponder* responder = new FirstResponder;
    return *responder;
}

void FirstResponder::resignCurrent()
{
    FirstResponder& responder = instance();
    if (responder.m_current && responder.m_resign) {
        auto resign = responder.m_resign;
        resign();
    }
    responder.release(responder.m_current);
}

void FirstResponder::claim(View* view, std::function<void()> resign)
{
    if (m_current == view) {
        m_resign = std::move(resign);
        return;
    }
    if (m_current && m_resign) {
        // Copied before the call, so the callback can call release(), which clears m_resign, while
        // the copy still runs; changed then reports a null previous view.
        auto previousResign = m_resign;
        previousResign();
    }
    View* previous = m_current.data();
    m_current = view;
    m_resign = std::move(resign);
    Q_EMIT changed(previous, view);
}

void FirstResponder::release(View* view)
{
    if (!view || m_current != view)
        return;
    m_current = nullptr;
    m_resign = nullptr;
    Q_EMIT changed(view, nullptr);
}

}
