#pragma once

#include "ui/DialogButton.h"
#include "ui/View.h"

#include <QList>
#include <QPointer>
#include <QStringList>
#include <memory>

namespace ui {

// The common part of alerts and action sheets: a list of buttons with a cancel index, a tag, and the
// overlay laid over a window that dims it and holds the dialog. Shown asynchronously: will-present at once,
// did-present after the appearing animation; a pressed button reports the click, then the dialog dismisses
// (will-dismiss, the disappearing animation, did-dismiss) and is destroyed. Escape presses the cancel
// button. Main thread only.
class DialogView : public View {
    Q_OBJECT
public:
    ~DialogView() override;

    int addButtonWithTitle(const QString& title);
    int numberOfButtons() const { return int(m_titles.size()); }
    QString buttonTitleAtIndex(int index) const { return m_titles.value(index); }
    int cancelButtonIndex() const { return m_cancelIndex; }
    void setCancelButtonIndex(int index) { m_cancelIndex = index; }
    // The first button that is neither the cancel nor the destructive one; -1 when there is none.
    int firstOtherButtonIndex() const;

    bool isShown() const { return m_shown; }

    // As a tap on the button: the click is reported, then the dialog dismisses with that index. Ignored
    // for an index out of range or once the dialog is dismissing.
    void pressButtonAtIndex(int index);
    // Dismisses without reporting a click (the platform's programmatic dismissal).
    void dismissWithClickedButtonIndex(int index, bool animated);
    // A cancellation by the system (the platform's; nothing on the desktop causes one by itself): the
    // delegate's cancel operation when it answers it, else a press of the cancel button.
    void cancelBySystem();
    // The view of a button, for a test's tap; null when the dialog is not shown or there is no such button.
    View* buttonViewAtIndex(int index) const;

    // Every dialog on screen, oldest first (dismissing ones excluded).
    static QList<DialogView*> shownDialogs();

protected:
    DialogView();

    // Overlays `host` (the window) and starts the appearing animation.
    void present(QWidget* host);
    // Builds the dialog's content inside the overlay for the overlay's size; called on showing and on
    // every resize of the window.
    virtual void build() = 0;
    // The dialog's panel, animated in and out.
    virtual View* panel() const = 0;
    virtual QRectF panelFrameHidden(const QRectF& shown) const = 0;
    virtual int defaultButtonIndex() const { return -1; }

    virtual void notifyWillPresent() { }
    virtual void notifyDidPresent() { }
    virtual void notifyClicked(int) { }
    virtual void notifyWillDismiss(int) { }
    virtual void notifyDidDismiss(int) { }
    // Tells the delegate of a cancellation by the system; false when it does not answer that.
    virtual bool notifyCancel() { return false; }

    // The newest dialog of the kind on screen.
    template<typename T>
    static T* newestShown()
    {
        auto dialogs = shownDialogs();
        for (auto it = dialogs.rbegin(); it != dialogs.rend(); ++it) {
            if (auto* dialog = qobject_cast<T*>(*it))
                return dialog;
        }
        return nullptr;
    }

    // A button in `parent` that presses the button `index` of this dialog.
    DialogButton* makeButton(DialogButton::Kind kind, int index, QWidget* parent, const QRectF& frame);

    // For the subclasses' builds: the button views in index order.
    void registerButtonView(int index, View* view);
    void clearButtonViews() { m_buttonViews.clear(); }

    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void layoutSubviews() override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    bool focusNextPrevChild(bool next) override;

    QStringList m_titles;
    int m_cancelIndex { -1 };
    int m_destructiveIndex { -1 };
    double m_dim { 0.4 };
    // The glossy alert's backdrop: darker towards the edges.
    bool m_radialDim { false };

private:
    void didAppear();
    void handFocusBack();

    QSizeF m_builtFor;
    bool m_shown { false };
    bool m_dismissing { false };
    QPointer<QWidget> m_host;
    // What had the keyboard before the dialog took it; it gets it back when the dialog goes.
    QPointer<QWidget> m_previousFocus;
    std::unique_ptr<View> m_ownHost;
    QList<QPointer<View>> m_buttonViews;
};

}
