/*
 * Carries out the alert on top of DialogView: the constructor numbers the buttons with cancel
 * first, setAlertViewStyle creates or removes the single text field, and build() lays out the box
 * with its labels, field and buttons and then centres it. The notify hooks pass each stage to the
 * delegate. show() hands the alert to the view layer over the key window or the active window and
 * attaches any answer queued by setNextAnswerForTesting; notifyDidPresent types that answer's text
 * and presses its button. Drawing and metrics switch on sys::Device::flatLook().
 */
#include "ui/AlertView.h"

#include "sys/Device.h"
#include "ui/Application.h"
#include "ui/DialogButton.h"
#include "ui/Font.h"
#include "ui/Label.h"
#include "ui/Window.h"

#include <QApplication>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>

namespace ui {

namespace {

// Pending test answer: a button index and optional field text; show() moves it into the next alert
// shown and clears it.
std::optional<std::pair<int, std::optional<QString>>> s_nextAlertAnswer;

// The alert's box: the glossy dark-blue translucent panel with its white rim and gloss, or the flat one.
class AlertBox final : public View {
public:
    using View::View;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QRectF r(QPointF(0, 0), QSizeF(size()));
        if (sys::Device::flatLook()) {
            QPainterPath path;
            path.addRoundedRect(r, 7, 7);
            p.fillPath(path, QColor(248, 248, 248, 250));
            return;
        }
        // The body is inset by 1.5 so that the dark outer outline and the 2-wide white rim drawn
        // on the body path both fit inside the widget.
        QRectF body = r.adjusted(1.5, 1.5, -1.5, -1.5);
        QPainterPath path;
        path.addRoundedRect(body, 9, 9);
        QLinearGradient fill(body.topLeft(), body.bottomLeft());
        fill.setColorAt(0, QColor(38, 56, 104, 225));
        fill.setColorAt(1, QColor(4, 16, 48, 215));
        p.fillPath(path, fill);
        // The gloss: a wide ellipse over the upper part.
        p.save();
        p.setClipPath(path);
        // The ellipse is 2.2 body widths wide, starts 0.6 widths to the left, and is 215 high from
        // 170 above the top, so only its lower 45 points reach into the clipped box as a curved
        // highlight.
        QRectF gloss(body.left() - body.width() * 0.6, body.top() - 170, body.width() * 2.2, 215);
        QLinearGradient shine(gloss.topLeft(), gloss.bottomLeft());
        shine.setColorAt(0.6, QColor(255, 255, 255, 70));
        shine.setColorAt(1, QColor(255, 255, 255, 18));
        p.setPen(Qt::NoPen);
        p.setBrush(shine);
        p.drawEllipse(gloss);
        p.restore();
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(QColor(0, 0, 0, 120), 1));
        p.drawRoundedRect(r.adjusted(0.5, 0.5, -0.5, -0.5), 10.5, 10.5);
        p.setPen(QPen(QColor(255, 255, 255, 215), 2));
        p.drawPath(path);
    }
};

}

AlertView::AlertView(const QString& title, const QString& message, AlertViewDelegate* delegate,
    const QString& cancelButtonTitle, const QStringList& otherButtonTitles)
    : m_title(title)
    , m_message(message)
{
    setDelegate(delegate);
    // Cancel is added first so it takes index 0; a null title adds no cancel button and
    // m_cancelIndex keeps its default.
    if (!cancelButtonTitle.isNull())
        m_cancelIndex = addButtonWithTitle(cancelButtonTitle);
    for (const QString& other : otherButtonTitles)
        addButtonWithTitle(other);
    // The radial dim of the backdrop is used only in the glossy look.
    m_radialDim = !sys::Device::flatLook();
}

AlertView::~AlertView() = default;

AlertView* AlertView::show(std::unique_ptr<AlertView> alert)
{
    if (!alert)
        return nullptr;
    AlertView* raw = alert.release();
    if (s_nextAlertAnswer) {
        raw->m_answer = s_nextAlertAnswer;
        s_nextAlertAnswer.reset();
    }
    // Falls back to Qt's active window when there is no key window; present() may still get a null
    // host.
    QWidget* host = Application::shared().keyWindow();
    if (!host)
        host = QApplication::activeWindow();
    raw->present(host);
    return raw;
}



void AlertView::setAlertViewStyle(AlertViewStyle style)
{
    m_style = style;
    // Back to the default style the field is deleted and the QPointer reads null, so build() and
    // textFieldAtIndex no longer see one.
    if (style == AlertViewStyle::Default) {
        delete m_field.data();
        return;
    }
    // The field is made once and stays hidden until build() places it in the box; Return in it
    // presses the default button, when there is one.
    if (!m_field) {
        m_field = new QLineEdit(this);
        m_field->hide();
        QPointer<AlertView> self(this);
        connect(m_field, &QLineEdit::returnPressed, this, [this] {
            if (defaultButtonIndex() >= 0)
                pressButtonAtIndex(defaultButtonIndex());
        });
    }
    // The secure style masks the typed characters; the plain style shows them.
    m_field->setEchoMode(style == AlertViewStyle::SecureTextInput ? QLineEdit::Password : QLineEdit::Normal);
}

QLineEdit* AlertView::textFieldAtIndex(int index) const
{
    return index == 0 && m_style != AlertViewStyle::Default ? m_field.data() : nullptr;
}

int AlertView::defaultButtonIndex() const
{
    int other = firstOtherButtonIndex();
    // The first other button wins, falling back to the cancel index when there is no other button.
    return other >= 0 ? other : m_cancelIndex;
}

bool AlertView::notifyCancel()
{
    AlertViewDelegate* d = delegate();
    if (!d || !d->answersAlertViewCancel())
        return false;
    d->alertViewCancel(this);
    return true;
}

AlertView* AlertView::shownAlert()
{
    return newestShown<AlertView>();
}

void AlertView::setNextAnswerForTesting(int buttonIndex, const std::optional<QString>& text)
{
    s_nextAlertAnswer = std::make_pair(buttonIndex, text);
}

void AlertView::build()
{
    bool flat = sys::Device::flatLook();
    double boxWidth = flat ? 270 : 284;
    double inner = flat ? 238 : 260;
    double pad = (boxWidth - inner) / 2;
    // The box and its contents are made only once; later calls only re-centre the existing box in
    // the current bounds.
    if (!m_box) {
        m_box = addSubview(std::make_unique<AlertBox>());
        clearButtonViews();
        double y = flat ? 19 : 18;
        auto addLabel = [&](const QString& text, const Font& font, double gapAfter) {
            if (text.isEmpty())
                return;
            auto* label = m_box->addSubview(std::make_unique<Label>());
            label->setText(text);
            label->setFont(font);
            label->setNumberOfLines(0);
            label->setTextAlignment(TextAlignment::Center);
            if (flat) {
                label->setTextColor(Color::black());
            } else {
                label->setTextColor(Color::white());
                label->setShadowColor(Color::fromWhite(0, 0.6));
                label->setShadowOffset(QSizeF(0, -1));
            }
            double h = std::ceil(label->sizeThatFits(inner).height());
            label->setFrame(QRectF(pad, y, inner, h));
            y += h + gapAfter;
        };
        addLabel(m_title, flat ? Font::boldSystemFont(17) : Font::boldSystemFont(18), flat ? 4 : 6);
        addLabel(m_message, flat ? Font::systemFont(13) : Font::systemFont(16), 0);
        y += flat ? 16 : 14;
        if (m_field) {
            double h = flat ? 26 : 29;
            m_field->setParent(m_box);
            m_field->setGeometry(QRectF(pad, y, inner, h).toRect());
            m_field->setFont(Font::systemFont(flat ? 13 : 16).toQFont());
            m_field->setStyleSheet(flat ? QStringLiteral("QLineEdit { background: white; color: black; border: 0.5px solid #A0A0A0; border-radius: 4px; padding: 0 5px; }")
                                        : QStringLiteral("QLineEdit { background: white; color: black; border: 1px solid #0A1430; border-radius: 5px; padding: 0 6px; }"));
            m_field->show();
            y += h + (flat ? 14 : 16);
        }
        // Buttons: two side by side (cancel first), else stacked with cancel last.
        QList<int> order;
        for (int i = 0; i < numberOfButtons(); ++i) {
            if (i != m_cancelIndex)
                order.append(i);
        }
        // Exactly two buttons sit side by side; any other count, one included, is stacked.
        bool pair = numberOfButtons() == 2;
        if (m_cancelIndex >= 0) {
            if (pair)
                order.prepend(m_cancelIndex);
            else
                order.append(m_cancelIndex);
        }
        double buttonHeight = flat ? 44 : 43;
        // In the flat look the buttons span the full box width with no gap between them.
        if (flat) {
            pad = 0;
            inner = boxWidth;
        }
        double gap = flat ? 0 : (pair ? 10 : 9);
        for (int n = 0; n < order.size(); ++n) {
            int index = order.at(n);
            auto kind = index == m_cancelIndex ? DialogButton::Kind::AlertCancel : DialogButton::Kind::AlertOther;
            QRectF frame;
            if (pair) {
                // Glossy pair: (260 - 10) / 2 = 125 wide each, at x 12 and 147.
                double w = (inner - gap) / 2;
                frame = QRectF(pad + n * (w + gap), y, w, buttonHeight);
            } else {
                frame = QRectF(pad, y, inner, buttonHeight);
                y += buttonHeight + gap;
            }
            // Every button asks for a top separator; the second flag is set only for the
            // right-hand button of a pair.
            makeButton(kind, index, m_box, frame)->setFlatSeparators(true, pair && n == 1);
        }
        // A pair advances y once for its single row, as the stacked branch already did per button.
        if (pair)
            y += buttonHeight + gap;
        if (order.isEmpty())
            y += 4;
        y += flat ? 0 : 6;
        m_box->setFrame(QRectF(0, 0, boxWidth, std::ceil(y)));
        if (m_field)
            m_field->setFocus(Qt::OtherFocusReason);
    }
    QSizeF box = m_box->frame().size();
    // With a text field the box sits 50 points above centre, but never less than 10 from the top.
    double lift = m_field ? 50 : 0;
    m_box->setFrame(QRectF(std::round((bounds().width() - box.width()) / 2),
        std::max(10.0, std::round((bounds().height() - box.height()) / 2 - lift)), box.width(), box.height()));
}

void AlertView::notifyWillPresent()
{
    if (AlertViewDelegate* d = delegate())
        d->willPresentAlertView(this);
}

void AlertView::notifyDidPresent()
{
    // The delegate may dismiss and delete the alert in didPresentAlertView; the QPointer catches
    // that before the test answer is used.
    QPointer<AlertView> self(this);
    if (AlertViewDelegate* d = delegate())
        d->didPresentAlertView(this);
    if (!self || !m_answer)
        return;
    auto answer = *m_answer;
    m_answer.reset();
    // The text is typed in only when the answer carries some and the alert has a field.
    if (answer.second && m_field)
        m_field->setText(*answer.second);
    pressButtonAtIndex(answer.first);
}

void AlertView::notifyClicked(int index)
{
    if (AlertViewDelegate* d = delegate())
        d->clickedButtonAtIndex(this, index);
}

void AlertView::notifyWillDismiss(int index)
{
    if (AlertViewDelegate* d = delegate())
        d->willDismissWithButtonIndex(this, index);
}

void AlertView::notifyDidDismiss(int index)
{
    if (AlertViewDelegate* d = delegate())
        d->didDismissWithButtonIndex(this, index);
}

}
