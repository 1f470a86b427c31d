/*
 * Builds and drives the action sheet on top of DialogView: the constructor assigns button indices,
 * build() lays out the panel and its buttons against the bottom of the sheet's bounds, and the
 * notify hooks pass each stage of presenting, clicking and dismissing to the delegate. showInView
 * hands the sheet to the view layer and attaches any answer queued by setNextAnswerForTesting,
 * which notifyDidPresent presses once the delegate has heard of the presentation. Both the painted
 * panel and the layout switch on sys::Device::flatLook().
 */
#include "ui/ActionSheet.h"

#include "sys/Device.h"
#include "ui/DialogButton.h"
#include "ui/Font.h"
#include "ui/Label.h"

#include <QPainter>

namespace ui {

namespace {

// One pending test answer shared by all sheets; showInView moves it into the next sheet shown and
// clears it, so each queued answer is used by exactly one sheet.
std::optional<int> s_nextSheetAnswer;

// The glossy sheet's panel, coloured by the sheet's style; clear in the flat look, where the groups
// carry the colour.
class SheetPanel final : public View {
public:
    SheetPanel(ActionSheetStyle style)
        : m_style(style)
    {
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        // In the flat look the panel paints nothing, so only the white groups that build() adds
        // carry colour.
        if (sys::Device::flatLook())
            return;
        QPainter p(this);
        QRectF r(QPointF(0, 0), QSizeF(size()));
        QLinearGradient fill(0, 0, 0, r.height());
        // Any style other than the two black ones, Automatic and Default included, falls to the
        // last branch and gets the blue-grey gradient.
        if (m_style == ActionSheetStyle::BlackOpaque) {
            fill.setColorAt(0, QColor(44, 44, 46));
            fill.setColorAt(1, QColor(8, 8, 9));
        } else if (m_style == ActionSheetStyle::BlackTranslucent) {
            fill.setColorAt(0, QColor(30, 30, 32, 215));
            fill.setColorAt(1, QColor(0, 0, 0, 215));
        } else {
            fill.setColorAt(0, QColor(88, 98, 118, 238));
            fill.setColorAt(0.08, QColor(58, 66, 84, 238));
            fill.setColorAt(1, QColor(22, 26, 36, 238));
        }
        p.fillRect(r, fill);
        // A dark line along the top edge with a faint light line just below it form the panel's
        // rim.
        p.fillRect(QRectF(0, 0, r.width(), 1), QColor(0, 0, 0, 200));
        p.fillRect(QRectF(0, 1, r.width(), 1), QColor(255, 255, 255, 70));
    }

private:
    ActionSheetStyle m_style;
};

}

ActionSheet::ActionSheet(const QString& title, ActionSheetDelegate* delegate, const QString& cancelButtonTitle,
    const QString& destructiveButtonTitle, const QStringList& otherButtonTitles)
    : m_title(title)
{
    setDelegate(delegate);
    // A null title adds no button and leaves the index at its default, while an empty but non-null
    // title still adds one. The call order fixes the indices: a destructive title, two others and
    // a cancel title give 0, 1, 2 and 3.
    if (!destructiveButtonTitle.isNull())
        m_destructiveIndex = addButtonWithTitle(destructiveButtonTitle);
    for (const QString& other : otherButtonTitles)
        addButtonWithTitle(other);
    if (!cancelButtonTitle.isNull())
        m_cancelIndex = addButtonWithTitle(cancelButtonTitle);
}

ActionSheet::~ActionSheet() = default;

ActionSheet* ActionSheet::showInView(std::unique_ptr<ActionSheet> sheet, QWidget* view)
{
    if (!sheet)
        return nullptr;
    // From here the view layer owns the sheet; the returned pointer does not own it.
    ActionSheet* raw = sheet.release();
    if (s_nextSheetAnswer) {
        raw->m_answer = s_nextSheetAnswer;
        s_nextSheetAnswer.reset();
    }
    // Presented over the top-level window of the given view, or with a null host when no view is
    // given.
    raw->present(view ? view->window() : nullptr);
    return raw;
}



bool ActionSheet::notifyCancel()
{
    ActionSheetDelegate* d = delegate();
    // Only a delegate that opts in through answersActionSheetCancel hears actionSheetCancel;
    // otherwise false is returned and the cancel is left to DialogView.
    if (!d || !d->answersActionSheetCancel())
        return false;
    d->actionSheetCancel(this);
    return true;
}

ActionSheet* ActionSheet::shownActionSheet()
{
    return newestShown<ActionSheet>();
}

void ActionSheet::setNextAnswerForTesting(int buttonIndex)
{
    s_nextSheetAnswer = buttonIndex;
}

QRectF ActionSheet::panelFrameHidden(const QRectF& shown) const
{
    // Keeps x, width and height and puts the top at the bottom edge of the bounds, so the panel
    // slides up from just below the window.
    return QRectF(shown.x(), bounds().height(), shown.width(), shown.height());
}

void ActionSheet::build()
{
    // Each build starts over: the previous panel and button views are removed first, and deleting
    // the null data of an empty QPointer does nothing.
    delete m_panel.data();
    clearButtonViews();
    bool flat = sys::Device::flatLook();
    double w = bounds().width();
    m_panel = addSubview(std::make_unique<SheetPanel>(m_style));
    double margin = flat ? 8 : 20;
    double inner = w - 2 * margin;
    double y = flat ? 0 : 14;

    // Screen order: the destructive button first, but only when its index names a real button,
    // then the others in index order; the cancel button is left out here and placed last by each
    // look.
    QList<int> order;
    if (m_destructiveIndex >= 0 && m_destructiveIndex < numberOfButtons())
        order.append(m_destructiveIndex);
    for (int i = 0; i < numberOfButtons(); ++i) {
        if (i != m_destructiveIndex && i != m_cancelIndex)
            order.append(i);
    }

    // The kind gives the button its role and colours; topLine asks for a separator above the
    // button.
    auto makeButton = [&](int index, View* parent, const QRectF& frame, bool topLine) {
        DialogButton::Kind kind = index == m_cancelIndex ? DialogButton::Kind::SheetCancel
            : index == m_destructiveIndex                ? DialogButton::Kind::SheetDestructive
                                                         : DialogButton::Kind::SheetNormal;
        DialogView::makeButton(kind, index, parent, frame)->setFlatSeparators(topLine, false);
    };
    auto makeTitle = [&](View* parent, double x, double top, double width) {
        auto* label = parent->addSubview(std::make_unique<Label>());
        label->setText(m_title);
        label->setNumberOfLines(0);
        label->setTextAlignment(TextAlignment::Center);
        label->setFont(Font::systemFont(13));
        if (flat) {
            label->setTextColor(Color::fromWhite(0.56));
        } else {
            label->setTextColor(Color::fromWhite(0.85));
            label->setShadowColor(Color::fromWhite(0, 0.6));
            label->setShadowOffset(QSizeF(0, -1));
        }
        double h = std::ceil(label->sizeThatFits(width).height());
        label->setFrame(QRectF(x, top, width, h));
        return h;
    };

    if (flat) {
        // One white group with the title and the buttons, the cancel button in a group of its own.
        double buttonHeight = 44;
        if (!m_title.isEmpty() || !order.isEmpty()) {
            auto* group = m_panel->addSubview(std::make_unique<View>());
            group->setBackgroundColor(Color::fromWhite(0.98, 0.98));
            group->setCornerRadius(4);
            group->setClipsToBounds(true);
            double gy = 0;
            if (!m_title.isEmpty())
                gy = makeTitle(group, 16, 14, inner - 32) + 28;
            for (int n = 0; n < order.size(); ++n) {
                // gy > 0 holds for every button under the title or under another button, so only a
                // first button with no title lacks a top separator.
                makeButton(order.at(n), group, QRectF(0, gy, inner, buttonHeight), gy > 0);
                gy += buttonHeight;
            }
            group->setFrame(QRectF(margin, y, inner, gy));
            // Each group is followed by an 8-point gap; the flat panel has no other bottom
            // padding.
            y += gy + 8;
        }
        if (m_cancelIndex >= 0) {
            auto* group = m_panel->addSubview(std::make_unique<View>());
            group->setBackgroundColor(Color::white());
            group->setCornerRadius(4);
            group->setClipsToBounds(true);
            makeButton(m_cancelIndex, group, QRectF(0, 0, inner, buttonHeight), false);
            group->setFrame(QRectF(margin, y, inner, buttonHeight));
            y += buttonHeight + 8;
        }
    } else {
        // Glossy look: the title is followed by 12 points, or the top gains just 6 when there is
        // no title.
        if (!m_title.isEmpty())
            y += makeTitle(m_panel, margin, y, inner) + 12;
        else
            y += 6;
        for (int index : order) {
            makeButton(index, m_panel, QRectF(margin, y, inner, 46), false);
            y += 46 + 8;
        }
        if (m_cancelIndex >= 0) {
            // The extra 8 on top of the usual 8 after each button sets the cancel button 16 points
            // below the last other button.
            y += 8;
            makeButton(m_cancelIndex, m_panel, QRectF(margin, y, inner, 46), false);
            y += 46;
        }
        y += 20;
    }
    y = std::ceil(y);
    // The panel is pinned to the bottom of the bounds at its total height. Glossy look, no title,
    // only a cancel button: 14 + 6 + 8 + 46 + 20 = 94, so it covers the bottom 94 points.
    m_panel->setFrame(QRectF(0, bounds().height() - y, w, y));
}

void ActionSheet::notifyWillPresent()
{
    if (ActionSheetDelegate* d = delegate())
        d->willPresentActionSheet(this);
}

void ActionSheet::notifyDidPresent()
{
    // The delegate may dismiss and delete the sheet in didPresentActionSheet; the QPointer catches
    // that so no answer is pressed on a deleted sheet.
    QPointer<ActionSheet> self(this);
    if (ActionSheetDelegate* d = delegate())
        d->didPresentActionSheet(this);
    if (!self || !m_answer)
        return;
    int answer = *m_answer;
    // Cleared before pressing so the queued answer is used only once.
    m_answer.reset();
    pressButtonAtIndex(answer);
}

void ActionSheet::notifyClicked(int index)
{
    if (ActionSheetDelegate* d = delegate())
        d->clickedButtonAtIndex(this, index);
}

void ActionSheet::notifyWillDismiss(int index)
{
    if (ActionSheetDelegate* d = delegate())
        d->willDismissWithButtonIndex(this, index);
}

void ActionSheet::notifyDidDismiss(int index)
{
    if (ActionSheetDelegate* d = delegate())
        d->didDismissWithButtonIndex(this, index);
}

}
