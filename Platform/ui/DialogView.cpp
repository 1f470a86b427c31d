#include "ui/DialogView.h"

#include "ui/Application.h"
#include "ui/Screen.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QRadialGradient>

namespace ui {

namespace {

constexpr double AppearDuration = 0.25;
constexpr double DisappearDuration = 0.2;

QList<QPointer<DialogView>>& registry()
{
    static QList<QPointer<DialogView>> dialogs;
    return dialogs;
}

}

DialogView::DialogView()
{
    setFocusPolicy(Qt::StrongFocus);
}

DialogView::~DialogView()
{
    registry().removeAll(this);
    if (m_host)
        m_host->removeEventFilter(this);
    // A window of its own goes with the dialog, which must leave it first rather than be deleted by it.
    if (m_ownHost)
        setParent(nullptr);
}

int DialogView::addButtonWithTitle(const QString& title)
{
    m_titles.append(title);
    return int(m_titles.size()) - 1;
}

int DialogView::firstOtherButtonIndex() const
{
    for (int i = 0; i < numberOfButtons(); ++i) {
        if (i != m_cancelIndex && i != m_destructiveIndex)
            return i;
    }
    return -1;
}

QList<DialogView*> DialogView::shownDialogs()
{
    QList<DialogView*> result;
    for (const auto& dialog : registry()) {
        if (dialog && dialog->m_shown && !dialog->m_dismissing)
            result.append(dialog);
    }
    return result;
}

void DialogView::present(QWidget* host)
{
    if (m_shown)
        return;
    if (!host) {
        // No window to lay it over: a window of its own that is never put on screen, so that the dialog
        // still runs its course and can be answered.
        m_ownHost = std::make_unique<View>(Screen::bounds());
        host = m_ownHost.get();
    }
    m_host = host;
    setParent(host);
    setFrame(QRectF(QPointF(0, 0), QSizeF(host->size())));
    setAutoresizingMask(AutoresizingNone);
    host->installEventFilter(this);
    show();
    raise();
    m_shown = true;
    registry().append(this);
    notifyWillPresent();
    build();
    m_builtFor = bounds().size();
    m_previousFocus = QApplication::focusWidget();
    if (!focusWidget() || !isAncestorOf(focusWidget()))
        setFocus(Qt::OtherFocusReason);

    View* box = panel();
    QRectF shown = box ? box->frame() : QRectF();
    if (box)
        box->setFrame(panelFrameHidden(shown));
    setAlpha(0.0);
    QPointer<DialogView> self(this);
    // The overlay stands for a window of its own: while it fades it still takes the touches aimed at what
    // it covers. The panel on its way in takes none.
    View::animate(AppearDuration, 0, AnimationOptionCurveEaseOut | AnimationOptionAllowUserInteraction,
        [&] { setAlpha(1.0); }, [self](bool) {
            if (self)
                self->didAppear();
        });
    if (box)
        View::animate(AppearDuration, 0, AnimationOptionCurveEaseOut, [&] { box->setFrame(shown); });
}

void DialogView::didAppear()
{
    if (m_shown && !m_dismissing)
        notifyDidPresent();
}

void DialogView::pressButtonAtIndex(int index)
{
    if (!m_shown || m_dismissing || index < 0 || index >= numberOfButtons())
        return;
    QPointer<DialogView> self(this);
    notifyClicked(index);
    if (self)
        dismissWithClickedButtonIndex(index, true);
}

void DialogView::dismissWithClickedButtonIndex(int index, bool animated)
{
    if (!m_shown || m_dismissing)
        return;
    m_dismissing = true;
    QPointer<DialogView> self(this);
    notifyWillDismiss(index);
    if (!self)
        return;
    // What lies under the dialog takes no touch until it has gone.
    auto hold = animated ? std::make_shared<InteractionHold>() : nullptr;
    auto finish = [self, index, hold](bool) {
        if (hold)
            hold->end();
        if (!self)
            return;
        self->m_shown = false;
        self->handFocusBack();
        self->hide();
        self->notifyDidDismiss(index);
        if (self)
            self->deleteLater();
    };
    View* box = panel();
    if (!animated) {
        finish(true);
        return;
    }
    View::animate(DisappearDuration, 0, AnimationOptionCurveEaseIn, [&] {
        setAlpha(0.0);
        if (box)
            box->setFrame(panelFrameHidden(box->frame()));
    }, finish);
}

// Hiding a dialog that holds the focus would pass it along the focus chain, to whatever field comes next
// (which would then begin editing); it goes back to where it was, or nowhere.
void DialogView::handFocusBack()
{
    QWidget* focused = QApplication::focusWidget();
    if (!focused || (focused != this && !isAncestorOf(focused)))
        return;
    QWidget* previous = m_previousFocus;
    if (previous && previous != this && !isAncestorOf(previous) && previous->isVisible() && previous->isEnabled()
        && previous->window() == window()) {
        previous->setFocus(Qt::OtherFocusReason);
        return;
    }
    focused->clearFocus();
}

void DialogView::cancelBySystem()
{
    if (!m_shown || m_dismissing)
        return;
    QPointer<DialogView> self(this);
    if (notifyCancel()) {
        if (self)
            dismissWithClickedButtonIndex(m_cancelIndex, false);
        return;
    }
    pressButtonAtIndex(m_cancelIndex);
}

DialogButton* DialogView::makeButton(DialogButton::Kind kind, int index, QWidget* parent, const QRectF& frame)
{
    auto* button = new DialogButton(kind, buttonTitleAtIndex(index), parent);
    button->setFrame(frame);
    button->show();
    QPointer<DialogView> self(this);
    button->addAction(ControlEvent::TouchUpInside, [self, index] {
        if (self)
            self->pressButtonAtIndex(index);
    });
    registerButtonView(index, button);
    return button;
}

View* DialogView::buttonViewAtIndex(int index) const
{
    if (!m_shown || index < 0 || index >= m_buttonViews.size())
        return nullptr;
    return m_buttonViews.at(index);
}

void DialogView::registerButtonView(int index, View* view)
{
    while (m_buttonViews.size() <= index)
        m_buttonViews.append(nullptr);
    m_buttonViews[index] = view;
}

void DialogView::layoutSubviews()
{
    if (m_shown && !m_dismissing && bounds().size() != m_builtFor) {
        build();
        m_builtFor = bounds().size();
    }
}

bool DialogView::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_host && event->type() == QEvent::Resize)
        setFrame(QRectF(QPointF(0, 0), QSizeF(m_host->size())));
    return View::eventFilter(watched, event);
}

void DialogView::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    QRectF r(QPointF(0, 0), QSizeF(size()));
    if (m_radialDim) {
        QRadialGradient dim(r.center(), std::max(r.width(), r.height()) * 0.7);
        dim.setColorAt(0, QColor(0, 0, 0, 60));
        dim.setColorAt(1, QColor(0, 0, 0, 190));
        p.fillRect(r, dim);
    } else {
        p.fillRect(r, QColor(0, 0, 0, int(m_dim * 255)));
    }
}

void DialogView::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape && m_cancelIndex >= 0) {
        pressButtonAtIndex(m_cancelIndex);
        return;
    }
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && defaultButtonIndex() >= 0) {
        pressButtonAtIndex(defaultButtonIndex());
        return;
    }
    View::keyPressEvent(event);
}

// Modal for the keyboard as for the mouse: Tab walks only the dialog's own fields, never into the screen
// behind it.
bool DialogView::focusNextPrevChild(bool next)
{
    QWidget* start = QApplication::focusWidget();
    if (!start || (start != this && !isAncestorOf(start)))
        start = this;
    QWidget* candidate = start;
    do {
        candidate = next ? candidate->nextInFocusChain() : candidate->previousInFocusChain();
        if (candidate != this && isAncestorOf(candidate) && candidate->isVisible() && candidate->isEnabled()
            && (candidate->focusPolicy() & Qt::TabFocus)) {
            candidate->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
            return true;
        }
    } while (candidate && candidate != start);
    if (start == this)
        setFocus(Qt::OtherFocusReason);
    return true;
}

// The dialog is modal: clicks on the backdrop stop here.
void DialogView::mousePressEvent(QMouseEvent* event)
{
    event->accept();
}

void DialogView::mouseReleaseEvent(QMouseEvent* event)
{
    event->accept();
}

}
