/*
 * Moves an accessory view between its holder and the window. m_resting owns the view while it is
 * hidden, the window's view tree owns it while it is shown, and m_view follows it in both cases. A
 * non-null m_resting therefore means hidden, and the QPointer turns null if the window destroys a
 * shown view first.
 */
#include "ui/InputAccessory.h"

#include "ui/View.h"

namespace ui {

InputAccessory::~InputAccessory()
{
    if (!m_resting)
        delete m_view.data();
}

void InputAccessory::setView(std::unique_ptr<View> view)
{
    // Notes where a shown view sits, so that the replacement can be shown there.
    QWidget* shownFor = m_resting || !m_view ? nullptr : m_view->parentWidget();
    if (!m_resting)
        delete m_view.data();
    m_resting = std::move(view);
    m_view = m_resting.get();
    if (shownFor)
        show(shownFor);
}

void InputAccessory::show(QWidget* owner)
{
    auto* window = owner ? qobject_cast<View*>(owner->window()) : nullptr;
    if (!m_resting || !window)
        return;
    const QRectF bounds = window->bounds();
    const double height = m_resting->frame().height();
    m_resting->setFrame(QRectF(bounds.left(), bounds.bottom() - height, bounds.width(), height));
    m_resting->setAutoresizingMask(FlexibleWidth | FlexibleTopMargin);
    window->addSubview(std::move(m_resting))->raise();
}

void InputAccessory::hide()
{
    if (m_resting || !m_view)
        return;
    m_view->removeFromSuperview();
    // Once the view is detached, the holder takes ownership back from the window.
    m_resting.reset(m_view.data());
}

}
