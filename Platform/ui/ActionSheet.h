#pragma once

#include "ui/DelegatePointer.h"
#include "ui/DialogView.h"

#include <QPointer>
#include <QString>
#include <QStringList>
#include <optional>

namespace ui {

class ActionSheet;

class ActionSheetDelegate {
public:
    virtual ~ActionSheetDelegate() = default;
    virtual void clickedButtonAtIndex(ActionSheet*, int /*buttonIndex*/) { }
    virtual bool answersActionSheetCancel() const { return false; }
    virtual void actionSheetCancel(ActionSheet*) { }
    virtual void willPresentActionSheet(ActionSheet*) { }
    virtual void didPresentActionSheet(ActionSheet*) { }
    virtual void willDismissWithButtonIndex(ActionSheet*, int /*buttonIndex*/) { }
    virtual void didDismissWithButtonIndex(ActionSheet*, int /*buttonIndex*/) { }
};

// The platform's values.
enum class ActionSheetStyle { Automatic = -1, Default = 0, BlackTranslucent = 2, BlackOpaque = 1 };

// A sheet of buttons that slides up from the bottom of the window. Buttons given when it is made take
// their indices in this order: the destructive button, the other buttons, the cancel button; buttons added
// later follow. On screen the destructive button comes first and the cancel button last. Before 7.0 the
// glossy dark panel (black and opaque in the black-opaque style) with white, red and dark buttons; from
// 7.0 on white rounded groups. Escape presses the cancel button.
class ActionSheet final : public DialogView {
    Q_OBJECT
public:
    ActionSheet(const QString& title, ActionSheetDelegate* delegate, const QString& cancelButtonTitle,
        const QString& destructiveButtonTitle = {}, const QStringList& otherButtonTitles = {});
    ~ActionSheet() override;

    // Shows the sheet over the window of `view`; the view layer owns it from then on until dismissed.
    static ActionSheet* showInView(std::unique_ptr<ActionSheet> sheet, QWidget* view);

    QString title() const { return m_title; }
    void setTitle(const QString& title) { m_title = title; }
    ActionSheetDelegate* delegate() const { return m_delegate.get(); }
    void setDelegate(ActionSheetDelegate* delegate) { m_delegate.set(delegate); }
    ActionSheetStyle actionSheetStyle() const { return m_style; }
    void setActionSheetStyle(ActionSheetStyle style) { m_style = style; }
    int destructiveButtonIndex() const { return m_destructiveIndex; }
    void setDestructiveButtonIndex(int index) { m_destructiveIndex = index; }


    static ActionSheet* shownActionSheet();
    static void setNextAnswerForTesting(int buttonIndex);

protected:
    void build() override;
    View* panel() const override { return m_panel; }
    QRectF panelFrameHidden(const QRectF& shown) const override;
    void notifyWillPresent() override;
    void notifyDidPresent() override;
    void notifyClicked(int index) override;
    void notifyWillDismiss(int index) override;
    void notifyDidDismiss(int index) override;
    bool notifyCancel() override;

private:
    QString m_title;
    DelegatePointer<ActionSheetDelegate> m_delegate;
    ActionSheetStyle m_style { ActionSheetStyle::Automatic };
    QPointer<View> m_panel;
    std::optional<int> m_answer;
};

}
