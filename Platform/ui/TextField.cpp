/*
 * A single-line text field: a borderless, transparent QLineEdit child does the editing, while the
 * field paints its own border and clear button and keeps the text it reports in m_text. User edits
 * arrive through the editor's textEdited signal at userEdited, which asks the delegate and then
 * either commits the edit or rolls the editor back. Code changes bump m_codeChanges, so a delegate
 * that sets the text during that call wins. Editing state follows the shared FirstResponder, and
 * focus, presses, typed keys and Escape are routed into becomeFirstResponder and
 * resignFirstResponder. The editor is placed in textRect, which is redone whenever the text, state
 * or border changes.
 */
#include "ui/TextField.h"

#include "ui/FirstResponder.h"
#include "ui/Painter.h"
#include "ui/Path.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QVariant>

namespace ui {

namespace {

constexpr double ClearButtonSide = 19.0;
// The platform's placeholder grey.
constexpr Color PlaceholderColor = Color::fromWhite(0.70);

// The inset on each side of the text. A rounded field, for example, leaves 7 points left and
// right.
double horizontalPadding(TextBorderStyle style)
{
    switch (style) {
    case TextBorderStyle::RoundedRect:
        return 7;
    case TextBorderStyle::Line:
    case TextBorderStyle::Bezel:
        return 3;
    case TextBorderStyle::None:
        break;
    }
    return 0;
}

}

TextField::TextField(const QRectF& frame, QWidget* parent)
    : Control(frame, parent)
    , m_text(QStringLiteral(""))
{
    // The filter sends presses, focus and Escape on the editor through eventFilter, and the focus
    // proxy hands the field's focus to the editor. Laying out at the end gives the editor a
    // geometry before the field is first shown.
    auto* editor = new TraitsEditor<QLineEdit>(this, &m_traits);
    m_editor = editor;
    m_editor->setFrame(false);
    m_editor->setAttribute(Qt::WA_TranslucentBackground);
    m_editor->setAutoFillBackground(false);
    m_editor->setTextMargins(0, 0, 0, 0);
    m_editor->setContentsMargins(0, 0, 0, 0);
    m_editor->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; border: none; padding: 0px; margin: 0px; lineedit-password-character: 8226; }"));
    m_editor->installEventFilter(this);
    setFocusProxy(m_editor);
    setAttribute(Qt::WA_InputMethodEnabled);
    connect(m_editor, &QLineEdit::textEdited, this, [this](const QString& after) { userEdited(after); });
    connect(m_editor, &QLineEdit::returnPressed, this, [this] { returnPressed(); });
    setFont(m_font);
    applyPalette();
    applyTraits();
    layoutSubviews();
}

TextField::~TextField()
{
    // The claim is released first, so FirstResponder keeps no claim by a field that is going away.
    FirstResponder::instance().release(this);
    // The editor goes with the field's children, after this field has stopped being a TextField.
    m_editor->removeEventFilter(this);
}

QString TextField::text() const
{
    return m_text;
}

void TextField::setText(const QString& text)
{
    // The field always holds a string: empty, never absent.
    m_text = text.isNull() ? QStringLiteral("") : text;
    // Counting the change lets userEdited see that a delegate set the text during its callback.
    // QLineEdit::setText does not emit textEdited, so no delegate call follows from this.
    ++m_codeChanges;
    m_editor->setText(m_text);
    // A field that is not being edited shows the start of a long text, not its end.
    if (!m_editing)
        m_editor->setCursorPosition(0);
    refreshClearButton();
}

void TextField::setPlaceholder(const QString& placeholder)
{
    m_placeholder = placeholder;
    m_editor->setPlaceholderText(placeholder);
}

void TextField::setFont(const Font& font)
{
    m_font = font;
    m_editor->setFont(font.toQFont());
}

void TextField::setTextColor(const Color& color)
{
    m_textColor = color;
    applyPalette();
}

void TextField::setTextAlignment(TextAlignment alignment)
{
    m_alignment = alignment;
    // Any alignment other than Center or Right lays the text out on the left.
    Qt::Alignment horizontal = alignment == TextAlignment::Center ? Qt::AlignHCenter
        : alignment == TextAlignment::Right                     ? Qt::AlignRight
                                                                : Qt::AlignLeft;
    m_editor->setAlignment(horizontal | Qt::AlignVCenter);
}

void TextField::setBorderStyle(TextBorderStyle style)
{
    m_borderStyle = style;
    layoutSubviews();
    update();
}

void TextField::setClearButtonMode(TextFieldViewMode mode)
{
    m_clearButtonMode = mode;
    refreshClearButton();
}

void TextField::setSecureTextEntry(bool secure)
{
    m_traits.secureTextEntry = secure;
    m_editor->setEchoMode(secure ? QLineEdit::Password : QLineEdit::Normal);
    applyTraits();
}

void TextField::setReturnKeyType(ReturnKeyType type)
{
    m_traits.returnKeyType = type;
    applyTraits();
}

void TextField::setKeyboardType(KeyboardType type)
{
    m_traits.keyboardType = type;
    applyTraits();
}

void TextField::setAutocorrectionType(TextAutocorrectionType type)
{
    m_traits.autocorrectionType = type;
    applyTraits();
}

void TextField::setAutocapitalizationType(TextAutocapitalizationType type)
{
    m_traits.autocapitalizationType = type;
    applyTraits();
}

void TextField::setKeyboardAppearance(KeyboardAppearance appearance)
{
    m_traits.keyboardAppearance = appearance;
}

void TextField::applyTraits()
{
    // The input method is asked to read the hints and the Enter key type again only while the
    // editor has focus.
    m_editor->setInputMethodHints(m_traits.inputMethodHints());
    if (m_editor->hasFocus())
        QGuiApplication::inputMethod()->update(Qt::ImHints | Qt::ImEnterKeyType);
}

void TextField::applyPalette()
{
    QPalette palette = m_editor->palette();
    // The same colours go into all three groups, so an unfocused or disabled field keeps its look.
    // A transparent base lets the painted border show through.
    for (auto group : { QPalette::Active, QPalette::Inactive, QPalette::Disabled }) {
        palette.setColor(group, QPalette::Text, m_textColor.toQColor());
        palette.setColor(group, QPalette::PlaceholderText, PlaceholderColor.toQColor());
        palette.setColor(group, QPalette::Base, Qt::transparent);
    }
    m_editor->setPalette(palette);
}

bool TextField::becomeFirstResponder()
{
    if (!isEnabled())
        return false;
    // A field that is already editing returns at once and sends no second begin callbacks.
    if (m_editing)
        return true;
    QPointer<TextField> self(this);
    // The callback lets a later claimant end this field's editing. Claiming may run another
    // responder's resign code, which could delete this field, hence the guard.
    FirstResponder::instance().claim(this, [this] { resignFirstResponder(); });
    if (!self)
        return false;
    // The flag is set before the editor takes focus, so the FocusIn seen by eventFilter does not
    // start editing a second time.
    m_editing = true;
    // Editing starts at the end of the text; a tap that began it places the cursor where it landed.
    m_editor->end(false);
    m_editor->setFocus(Qt::OtherFocusReason);
    m_inputAccessory.show(this);
    refreshClearButton();
    if (m_delegate)
        m_delegate->textFieldDidBeginEditing(this);
    if (self)
        sendActions(ControlEvent::EditingDidBegin);
    return true;
}

bool TextField::resignFirstResponder()
{
    if (!m_editing)
        return true;
    // The flag is cleared first, so calls that come back in while focus is released return at
    // once.
    m_editing = false;
    QPointer<TextField> self(this);
    FirstResponder::instance().release(this);
    if (m_editor->hasFocus())
        m_editor->clearFocus();
    m_editor->deselect();
    m_editor->setCursorPosition(0);
    m_inputAccessory.hide();
    refreshClearButton();
    if (m_delegate)
        m_delegate->textFieldDidEndEditing(this);
    if (self)
        sendActions(ControlEvent::EditingDidEnd);
    return true;
}

void TextField::userEdited(const QString& after)
{
    const QString before = m_text;
    if (after == before)
        return;
    // The delegate gets the range and replacement worked out from the old text, the new text and
    // the cursor.
    TextEdit edit = textEditBetween(before, after, m_editor->cursorPosition());
    QPointer<TextField> self(this);
    int changesBefore = m_codeChanges;
    bool accepted = !m_delegate || m_delegate->shouldChangeCharactersInRange(this, edit.range, edit.replacement);
    if (!self)
        return;
    if (m_codeChanges != changesBefore)
        return; // the delegate set the text itself; that text stands
    if (!accepted) {
        // On a rejected edit the editor gets the old text back and the cursor is placed at the end
        // of the edited range. m_text is never touched.
        ++m_codeChanges;
        m_editor->setText(before);
        m_editor->setCursorPosition(int(edit.range.end()));
        return;
    }
    m_text = after;
    refreshClearButton();
    sendActions(ControlEvent::EditingChanged);
}

void TextField::returnPressed()
{
    QPointer<TextField> self(this);
    // With no delegate, Return is accepted. EditingDidEndOnExit is sent, but editing is not ended
    // here.
    bool shouldReturn = !m_delegate || m_delegate->textFieldShouldReturn(this);
    if (self && shouldReturn)
        sendActions(ControlEvent::EditingDidEndOnExit);
}

bool TextField::isClearButtonShown() const
{
    // Empty text or a disabled field hides the button in every mode. In WhileEditing mode, "abc"
    // in a field that is not editing also shows no button.
    if (m_text.isEmpty() || !isEnabled())
        return false;
    switch (m_clearButtonMode) {
    case TextFieldViewMode::Never:
        return false;
    case TextFieldViewMode::WhileEditing:
        return m_editing;
    case TextFieldViewMode::UnlessEditing:
        return !m_editing;
    case TextFieldViewMode::Always:
        return true;
    }
    return false;
}

QRectF TextField::clearButtonRect() const
{
    if (!isClearButtonShown())
        return {};
    // The right inset is the padding less 2, but at least 4: rounded gives 5, line and bezel give
    // 4, none gives 4. For a rounded 200×31 field this yields a 19-point square at (176, 6).
    double right = std::max(4.0, horizontalPadding(m_borderStyle) - 2);
    QRectF b = bounds();
    return QRectF(b.width() - right - ClearButtonSide, (b.height() - ClearButtonSide) / 2, ClearButtonSide, ClearButtonSide);
}

QRectF TextField::textRect() const
{
    double padding = horizontalPadding(m_borderStyle);
    QRectF rect = bounds().adjusted(padding, 0, -padding, 0);
    // Bordered fields also lose a point at the top and the bottom.
    if (m_borderStyle != TextBorderStyle::None)
        rect.adjust(0, 1, 0, -1);
    QRectF clear = clearButtonRect();
    if (!clear.isEmpty())
        rect.setRight(std::min(rect.right(), clear.left() - 2));
    return rect;
}

void TextField::refreshClearButton()
{
    layoutSubviews();
    update();
}

void TextField::layoutSubviews()
{
    QRectF rect = textRect();
    // Widget geometry is in whole pixels, and width and height are clamped at zero so that narrow
    // fields still work.
    m_editor->setGeometry(QRect(QPoint(qRound(rect.x()), qRound(rect.y())),
        QSize(std::max(0, qRound(rect.width())), std::max(0, qRound(rect.height())))));
}

void TextField::resizeEvent(QResizeEvent* event)
{
    Control::resizeEvent(event);
    layoutSubviews();
}

void TextField::stateDidChange()
{
    m_editor->setEnabled(isEnabled());
    // Disabling a field ends its editing along with disabling the editor.
    if (!isEnabled())
        resignFirstResponder();
    refreshClearButton();
}

bool TextField::event(QEvent* event)
{
    // Keys and input-method text sent to the field itself go to the editor inside.
    // An event the editor ignored comes back up here on its way to the superview; it goes on from here.
    // A key the editor itself received and ignored (Return, for one) arrives here too; it goes on as well,
    // never into the editor a second time.
    auto* editor = static_cast<TraitsEditor<QLineEdit>*>(m_editor);
    if (isTextInputEvent(event->type()) && m_editor && !m_forwarding && !editor->takeIgnored(event)) {
        // Text typed into the field begins its editing, as a tap would.
        if (!m_editing && isEnabled() && (event->type() == QEvent::KeyPress || event->type() == QEvent::InputMethod)) {
            QPointer<TextField> self(this);
            becomeFirstResponder();
            if (!self)
                return true;
        }
        // The flag stops the editor's ignored event, passed back up to this field during the send,
        // from being forwarded once more.
        m_forwarding = true;
        bool handled = QApplication::sendEvent(m_editor, event);
        m_forwarding = false;
        editor->takeIgnored(nullptr);
        return handled;
    }
    return Control::event(event);
}

bool TextField::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_editor && isEnabled()) {
        if (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::FocusIn) {
            if (!m_editing) {
                // Typing may follow at once: the key events go to the editor, which now has the focus.
                becomeFirstResponder();
            }
        }
        // Escape ends editing and is consumed, so the editor never sees it. A disabled field skips
        // all of this handling.
        if (event->type() == QEvent::KeyPress && m_editing && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
            resignFirstResponder();
            return true;
        }
    }
    return Control::eventFilter(watched, event);
}

bool TextField::beginTracking(QPointF point)
{
    // A press on the clear button does not begin editing yet. It is decided at the release.
    m_pressOnClearButton = clearButtonRect().contains(point);
    if (!m_pressOnClearButton)
        becomeFirstResponder();
    return true;
}

void TextField::endTracking(QPointF point, bool)
{
    // The release may land up to 4 points outside the button, which makes a 27-point square for
    // the 19-point button. Clearing sets the text with setText and never asks the delegate.
    bool clear = m_pressOnClearButton && clearButtonRect().adjusted(-4, -4, 4, 4).contains(point);
    m_pressOnClearButton = false;
    if (!clear)
        return;
    QPointer<TextField> self(this);
    if (!m_editing)
        becomeFirstResponder();
    if (!self)
        return;
    setText(QStringLiteral(""));
    sendActions(ControlEvent::EditingChanged);
}

void TextField::drawBorder(Painter& painter) const
{
    QRectF b = bounds();
    // The white fallback applies only to rounded fields. Line and bezel fields fill with the
    // background colour as it is.
    Color fill = backgroundColor().alpha() > 0 ? backgroundColor() : Color::white();
    switch (m_borderStyle) {
    case TextBorderStyle::None:
        return;
    case TextBorderStyle::Line:
        painter.setFillColor(backgroundColor());
        painter.fillRect(b);
        painter.setStrokeColor(Color::fromWhite(0.2));
        painter.strokeRect(b.adjusted(0.5, 0.5, -0.5, -0.5));
        return;
    case TextBorderStyle::Bezel:
        painter.setFillColor(backgroundColor());
        painter.fillRect(b);
        painter.setStrokeColor(Color::fromWhite(0.35));
        // The bezel has darker top and left edges and lighter bottom and right ones. The
        // half-point offsets put the 1-point lines on pixel centres.
        painter.strokeLine(QPointF(0, 0.5), QPointF(b.width(), 0.5));
        painter.strokeLine(QPointF(0.5, 0), QPointF(0.5, b.height()));
        painter.setStrokeColor(Color::fromWhite(0.75));
        painter.strokeLine(QPointF(0, b.height() - 0.5), QPointF(b.width(), b.height() - 0.5));
        painter.strokeLine(QPointF(b.width() - 0.5, 0), QPointF(b.width() - 0.5, b.height()));
        return;
    case TextBorderStyle::RoundedRect:
        break;
    }
    if (usesFlatLook()) {
        // The 0.25 inset keeps the 0.5-point rim inside the bounds.
        QRectF body = b.adjusted(0.25, 0.25, -0.25, -0.25);
        painter.setFillColor(fill);
        painter.fillPath(Path::roundedRect(body, 5));
        painter.setStrokeColor(Color::fromWhite(0.80));
        painter.setLineWidth(0.5);
        painter.strokePath(Path::roundedRect(body, 5));
        return;
    }
    // The glossy field: a white well with a soft inner shadow along its top and a grey rim.
    QRectF body = b.adjusted(0.5, 0.5, -0.5, -0.5);
    Path well = Path::roundedRect(body, 6);
    painter.setFillColor(fill);
    painter.fillPath(well);
    painter.save();
    painter.clip(well);
    painter.drawLinearGradient({ { 0, Color::fromWhite(0, 0.16) }, { 1, Color::fromWhite(0, 0) } }, body.topLeft(),
        body.topLeft() + QPointF(0, 4));
    painter.restore();
    painter.setStrokeColor(Color::fromWhite(0.55));
    painter.strokePath(well);
}

void TextField::drawClearButton(Painter& painter) const
{
    QRectF rect = clearButtonRect();
    if (rect.isEmpty())
        return;
    // The disc is inset 2 points, leaving a 15-point diameter, and each arm of the cross reaches 3
    // points from the centre.
    QRectF disc = rect.adjusted(2, 2, -2, -2);
    painter.setFillColor(usesFlatLook() ? Color::fromWhite(0.78) : Color::fromWhite(0.70));
    painter.fillEllipse(disc);
    double arm = disc.width() * 0.2;
    QPointF c = disc.center();
    painter.setStrokeColor(Color::white());
    painter.setLineWidth(1.6);
    painter.setLineCap(LineCap::Round);
    painter.strokeLine(c + QPointF(-arm, -arm), c + QPointF(arm, arm));
    painter.strokeLine(c + QPointF(-arm, arm), c + QPointF(arm, -arm));
}

void TextField::paintEvent(QPaintEvent* event)
{
    // A rounded field paints its own background inside its rounded shape.
    if (m_borderStyle == TextBorderStyle::None)
        View::paintEvent(event);
    QPainter widgetPainter(this);
    paintLook(widgetPainter, [this](Painter& painter) {
        drawBorder(painter);
        drawClearButton(painter);
    });
}

}
