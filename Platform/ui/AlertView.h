#pragma once

#include "ui/DelegatePointer.h"
#include "ui/DialogView.h"

#include <QPointer>
#include <QString>
#include <QStringList>
#include <optional>

class QLineEdit;

namespace ui {

class AlertView;

// Every operation is optional. alertViewCancel is only called when answersAlertViewCancel() says so;
// otherwise a cancellation by the system counts as a click on the cancel button.
class AlertViewDelegate {
public:
    virtual ~AlertViewDelegate() = default;
    virtual void clickedButtonAtIndex(AlertView*, int /*buttonIndex*/) { }
    virtual bool answersAlertViewCancel() const { return false; }
    virtual void alertViewCancel(AlertView*) { }
    virtual void willPresentAlertView(AlertView*) { }
    virtual void didPresentAlertView(AlertView*) { }
    virtual void willDismissWithButtonIndex(AlertView*, int /*buttonIndex*/) { }
    virtual void didDismissWithButtonIndex(AlertView*, int /*buttonIndex*/) { }
};

enum class AlertViewStyle { Default, SecureTextInput, PlainTextInput };

// An alert in the middle of the window over a dimmed backdrop: title, message, an optional text field
// (plain or secure) and buttons; the cancel button, when given, has index 0 and the other buttons follow.
// Two buttons sit side by side (cancel on the left), more are stacked with the cancel button last.
// Before 7.0 the glossy dark-blue translucent box, from 7.0 on the flat white one. Return presses the
// first other button (the cancel button when there is none), Escape the cancel button.
class AlertView final : public DialogView {
    Q_OBJECT
public:
    AlertView(const QString& title, const QString& message, AlertViewDelegate* delegate,
        const QString& cancelButtonTitle, const QStringList& otherButtonTitles = {});
    ~AlertView() override;

    // Shows the alert over the key window (or, without one, over a window of its own that is not on
    // screen); the view layer owns it from then on until it has been dismissed.
    static AlertView* show(std::unique_ptr<AlertView> alert);

    QString title() const { return m_title; }
    void setTitle(const QString& title) { m_title = title; }
    QString message() const { return m_message; }
    void setMessage(const QString& message) { m_message = message; }
    AlertViewDelegate* delegate() const { return m_delegate.get(); }
    void setDelegate(AlertViewDelegate* delegate) { m_delegate.set(delegate); }
    AlertViewStyle alertViewStyle() const { return m_style; }
    void setAlertViewStyle(AlertViewStyle style);
    // The text field of an input style (index 0); null for the default style or another index.
    QLineEdit* textFieldAtIndex(int index) const;


    // Test seams: the alert shown last (null when none), and an answer for the next alert shown: right
    // after it has been presented, `text` (when given) is typed into its field and the button is pressed.
    static AlertView* shownAlert();
    static void setNextAnswerForTesting(int buttonIndex, const std::optional<QString>& text = std::nullopt);

protected:
    void build() override;
    View* panel() const override { return m_box; }
    QRectF panelFrameHidden(const QRectF& shown) const override { return shown; }
    int defaultButtonIndex() const override;
    void notifyWillPresent() override;
    void notifyDidPresent() override;
    void notifyClicked(int index) override;
    void notifyWillDismiss(int index) override;
    void notifyDidDismiss(int index) override;
    bool notifyCancel() override;

private:
    QString m_title;
    QString m_message;
    DelegatePointer<AlertViewDelegate> m_delegate;
    AlertViewStyle m_style { AlertViewStyle::Default };
    QPointer<QLineEdit> m_field;
    QPointer<View> m_box;
    std::optional<std::pair<int, std::optional<QString>>> m_answer;
};

}
