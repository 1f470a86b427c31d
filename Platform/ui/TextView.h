#pragma once

#include "ui/AttributedString.h"
#include "ui/Geometry.h"
#include "ui/InputAccessory.h"
#include "ui/TextInputTraits.h"
#include "ui/View.h"

#include <QUrl>
#include <functional>
#include <memory>
#include <optional>

class QTextEdit;

namespace ui {

class TextLayout;
class TextView;

// Every operation is optional; the defaults are what the view does without a delegate.
class TextViewDelegate {
public:
    virtual ~TextViewDelegate() = default;

    virtual void textViewDidBeginEditing(TextView*) { }
    virtual void textViewDidEndEditing(TextView*) { }
    // Asked before the user's edit of `range` (UTF-16 units of the current text) with `replacement` is
    // applied. False keeps the text as it was.
    virtual bool shouldChangeTextInRange(TextView*, TextRange, const QString& /*replacement*/) { return true; }
    // After every user edit that was applied (not after text set by code).
    virtual void textViewDidChange(TextView*) { }
    // A link was tapped; true lets the view open it.
    virtual bool shouldInteractWithURL(TextView*, const QUrl&, TextRange) { return true; }
};

// What a read-only text view turns into links by itself.
enum DataDetectorType : unsigned {
    DataDetectorTypeNone = 0,
    DataDetectorTypeLink = 1u << 1,
};
using DataDetectorTypes = unsigned;

// Multi-line text, editable or read-only, with attributed text and tappable links.
//
// The text sits inside the text-container inset (top 8, bottom 8 by default) and a further 5 points of
// line padding on the left and right, as the platform lays it out; the content inset adds room around
// that. An editable or scrolling view edits and scrolls in a Qt text editor inside it, so the platform's
// input method (Chinese among others) works. A read-only view that does not scroll draws its text with
// TextLayout, the engine that measures text elsewhere, so its lines break exactly where they were measured.
//
// Links (runs with a link attribute, and in a read-only view web addresses when the link detector is on)
// are drawn in the link colour; a click on one asks the delegate's shouldInteractWithURL, then opens it.
// Main thread only.
class TextView : public View {
    Q_OBJECT
public:
    static constexpr double LineFragmentPadding = 5.0;

    explicit TextView(const QRectF& frame = {}, QWidget* parent = nullptr);
    ~TextView() override;

    QString text() const;
    // Plain text in the view's font and colour.
    void setText(const QString& text);
    AttributedString attributedText() const;
    void setAttributedText(const AttributedString& text);

    const Font& font() const { return m_font; }
    void setFont(const Font& font);
    Color textColor() const { return m_textColor; }
    void setTextColor(const Color& color);
    Color linkTextColor() const { return m_linkColor; }
    void setLinkTextColor(const Color& color);

    bool isEditable() const { return m_editable; }
    void setEditable(bool editable);
    bool isScrollEnabled() const { return m_scrollEnabled; }
    void setScrollEnabled(bool enabled);
    DataDetectorTypes dataDetectorTypes() const { return m_detectors; }
    void setDataDetectorTypes(DataDetectorTypes types);

    EdgeInsets textContainerInset() const { return m_textInset; }
    Q_INVOKABLE void setTextContainerInset(ui::EdgeInsets insets);
    EdgeInsets contentInset() const { return m_contentInset; }
    void setContentInset(const EdgeInsets& insets);

    // The size the whole text needs at `size`'s width: the width as given, the height of the laid-out text
    // (one line of the font when empty) plus the text-container inset.
    QSizeF sizeThatFits(const QSizeF& size) const;
    // Scrolls so that the range's last character shows.
    void scrollRangeToVisible(TextRange range);

    const TextInputTraits& traits() const { return m_traits; }
    void setReturnKeyType(ReturnKeyType type);
    void setKeyboardAppearance(KeyboardAppearance appearance);
    void setAutocorrectionType(TextAutocorrectionType type);
    void setAutocapitalizationType(TextAutocapitalizationType type);

    // Shown along the bottom of the window while the view is first responder (see InputAccessory).
    View* inputAccessoryView() const { return m_inputAccessory.view(); }
    void setInputAccessoryView(std::unique_ptr<View> view);

    TextViewDelegate* delegate() const { return m_delegate; }
    void setDelegate(TextViewDelegate* delegate) { m_delegate = delegate; }

    bool isFirstResponder() const { return m_editing; }
    // False unless the view is editable. Escape ends the editing.
    bool becomeFirstResponder();
    bool resignFirstResponder();

    // The link under a point of the view, if any.
    std::optional<QString> linkAt(QPointF point) const;

    // Opens links that the delegate let through; the desktop's browser unless replaced (tests replace it).
    static void setURLOpener(std::function<void(const QUrl&)> opener);

    // The Qt editor inside while the view edits or scrolls, else null.
    QTextEdit* editor() const { return m_editor; }

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void layoutSubviews() override;
    void updateMask() override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    bool usesEditor() const { return m_editable || m_scrollEnabled; }
    void updateMode();
    void fillEditor(const AttributedString& text);
    void applyEditorLook();
    void applyEditorMargins();
    // Whole points left out above and below the text in a rounded view (see the definition).
    struct ClearBand {
        int top { 0 };
        int bottom { 0 };
    };
    ClearBand clearBand() const;
    void userEdited();
    void textChanged();
    // The text as shown: detected links added, link runs in the link colour.
    const AttributedString& displayedText() const;
    const TextLayout& layout() const;
    QPointF textOrigin() const;
    double textWidth(double viewWidth) const;
    void activateLink(const QString& link, qsizetype index);

    AttributedString m_text;
    mutable std::optional<AttributedString> m_displayed;
    mutable std::unique_ptr<TextLayout> m_layout;
    mutable double m_layoutWidth { -1 };
    QTextEdit* m_editor { nullptr };
    TextViewDelegate* m_delegate { nullptr };
    Font m_font { Font::systemFont(12) };
    Color m_textColor { Color::black() };
    Color m_linkColor { Color::systemBlue() };
    bool m_editable { true };
    bool m_scrollEnabled { true };
    DataDetectorTypes m_detectors { DataDetectorTypeNone };
    EdgeInsets m_textInset { 8, 0, 8, 0 };
    EdgeInsets m_contentInset;
    TextInputTraits m_traits;
    InputAccessory m_inputAccessory;
    bool m_editing { false };
    bool m_fillingEditor { false };
    bool m_forwarding { false };
    QString m_editorText;
    std::optional<QString> m_pressedLink;
};

}
