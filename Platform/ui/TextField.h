#pragma once

#include "ui/Control.h"
#include "ui/Font.h"
#include "ui/InputAccessory.h"
#include "ui/Label.h"
#include "ui/TextInputTraits.h"

#include <QString>

class QLineEdit;

namespace ui {

class TextField;

// Every operation is optional; the defaults are what the field does without a delegate.
class TextFieldDelegate {
public:
    virtual ~TextFieldDelegate() = default;

    virtual void textFieldDidBeginEditing(TextField*) { }
    virtual void textFieldDidEndEditing(TextField*) { }
    // Asked before the user's edit of `range` (UTF-16 units of the current text) with `replacement` is
    // applied: typing, deleting, pasting, an input method's commit. False keeps the text as it was.
    virtual bool shouldChangeCharactersInRange(TextField*, TextRange, const QString& /*replacement*/) { return true; }
    // Return was pressed; true lets the field send editing-did-end-on-exit.
    virtual bool textFieldShouldReturn(TextField*) { return true; }
};

enum class TextBorderStyle { None, Line, Bezel, RoundedRect };
enum class TextFieldViewMode { Never, WhileEditing, UnlessEditing, Always };

// A one-line text field. Editing happens in a Qt line edit inside the field, so the platform's input
// method (Chinese among others) works; the field draws its border, background and clear button. User edits
// pass the delegate's should-change check and then send editing-changed; text set by code passes neither.
// Becoming first responder sends did-begin-editing (delegate, then editing-did-begin actions); resigning sends
// did-end-editing likewise. Return asks textFieldShouldReturn and then sends editing-did-end-on-exit.
// Main thread only.
class TextField final : public Control {
    Q_OBJECT
public:
    explicit TextField(const QRectF& frame = {}, QWidget* parent = nullptr);
    ~TextField() override;

    QString text() const;
    void setText(const QString& text);
    const QString& placeholder() const { return m_placeholder; }
    void setPlaceholder(const QString& placeholder);

    const Font& font() const { return m_font; }
    void setFont(const Font& font);
    Color textColor() const { return m_textColor; }
    void setTextColor(const Color& color);
    TextAlignment textAlignment() const { return m_alignment; }
    void setTextAlignment(TextAlignment alignment);

    TextBorderStyle borderStyle() const { return m_borderStyle; }
    void setBorderStyle(TextBorderStyle style);
    TextFieldViewMode clearButtonMode() const { return m_clearButtonMode; }
    void setClearButtonMode(TextFieldViewMode mode);

    const TextInputTraits& traits() const { return m_traits; }
    bool isSecureTextEntry() const { return m_traits.secureTextEntry; }
    void setSecureTextEntry(bool secure);
    ReturnKeyType returnKeyType() const { return m_traits.returnKeyType; }
    void setReturnKeyType(ReturnKeyType type);
    KeyboardType keyboardType() const { return m_traits.keyboardType; }
    void setKeyboardType(KeyboardType type);
    void setAutocorrectionType(TextAutocorrectionType type);
    void setAutocapitalizationType(TextAutocapitalizationType type);
    KeyboardAppearance keyboardAppearance() const { return m_traits.keyboardAppearance; }
    void setKeyboardAppearance(KeyboardAppearance appearance);

    // A name for the field that outlives its screen (the settings screen keeps its preference key here).
    const QString& restorationIdentifier() const { return m_restorationIdentifier; }
    void setRestorationIdentifier(const QString& identifier) { m_restorationIdentifier = identifier; }

    // Shown along the bottom of the window while the field is being edited (see InputAccessory).
    View* inputAccessoryView() const { return m_inputAccessory.view(); }
    void setInputAccessoryView(std::unique_ptr<View> view) { m_inputAccessory.setView(std::move(view)); }

    TextFieldDelegate* delegate() const { return m_delegate; }
    void setDelegate(TextFieldDelegate* delegate) { m_delegate = delegate; }

    bool isEditing() const { return m_editing; }
    bool isFirstResponder() const { return m_editing; }
    // False when the field is disabled. Escape ends the editing.
    bool becomeFirstResponder();
    bool resignFirstResponder();

    // Where the text and the clear button go, in the field's coordinates; the clear button's rectangle is
    // empty while it is not shown.
    QRectF textRect() const;
    QRectF clearButtonRect() const;
    bool isClearButtonShown() const;

    // The Qt editor inside, for tests and input-method plumbing.
    QLineEdit* editor() const { return m_editor; }

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void layoutSubviews() override;
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    bool beginTracking(QPointF point) override;
    void endTracking(QPointF point, bool inside) override;
    void stateDidChange() override;

private:
    void userEdited(const QString& after);
    void returnPressed();
    void applyPalette();
    void applyTraits();
    void refreshClearButton();
    void drawBorder(Painter& painter) const;
    void drawClearButton(Painter& painter) const;

    QLineEdit* m_editor { nullptr };
    TextFieldDelegate* m_delegate { nullptr };
    QString m_text;
    QString m_placeholder;
    Font m_font { Font::systemFont(12) };
    Color m_textColor { Color::black() };
    TextAlignment m_alignment { TextAlignment::Left };
    TextBorderStyle m_borderStyle { TextBorderStyle::None };
    TextFieldViewMode m_clearButtonMode { TextFieldViewMode::Never };
    TextInputTraits m_traits;
    QString m_restorationIdentifier;
    InputAccessory m_inputAccessory;
    bool m_editing { false };
    bool m_pressOnClearButton { false };
    bool m_forwarding { false };
    int m_codeChanges { 0 };
};

}
