/*
 * Shows attributed text in one of two ways: drawn by a cached TextLayout, or held in an embedded
 * QTextEdit whenever usesEditor() asks for one, which updateMode rechecks when editing or
 * scrolling is switched. m_text is the source. displayedText() adds detected links and the link
 * colour and caches the result in m_displayed, and layout() caches a TextLayout per width;
 * textChanged() drops both caches. In editor mode fillEditor copies the runs into the document
 * under m_fillingEditor, so that userEdited only sees typing, which it checks with the delegate
 * and undoes on refusal. Editing starts and ends through the shared FirstResponder, which can
 * resign this view when another one claims it.
 */
#include "ui/TextView.h"

#include "ui/FirstResponder.h"
#include "ui/TextLayout.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QKeyEvent>
#include <QDesktopServices>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QTextFrame>
#include <algorithm>
#include <cmath>
#include <utility>

namespace ui {

namespace {

// Qt 6.4 reads the first format of what is pasted without asking whether there is one, so pasting from
// a clipboard that holds nothing crashed.
class PasteSafeTextEdit : public QTextEdit {
public:
    using QTextEdit::QTextEdit;

    // The text shows between these distances from the editor's top and bottom edges.
    void setVerticalViewportMargins(int top, int bottom)
    {
        // Comparing first leaves the editor untouched when applyEditorMargins runs again with the
        // same band.
        if (viewportMargins() != QMargins(0, top, 0, bottom))
            setViewportMargins(0, top, 0, bottom);
    }

protected:
    bool canInsertFromMimeData(const QMimeData* source) const override
    {
        // Paste is offered only for a non-null source that holds at least one format.
        return source && !source->formats().isEmpty() && QTextEdit::canInsertFromMimeData(source);
    }
    void insertFromMimeData(const QMimeData* source) override
    {
        if (source && !source->formats().isEmpty())
            QTextEdit::insertFromMimeData(source);
    }
};

// One opener for the process, held in a function-local static; every text view that opens a link
// calls it.
std::function<void(const QUrl&)>& urlOpener()
{
    static std::function<void(const QUrl&)> opener = [](const QUrl& url) { QDesktopServices::openUrl(url); };
    return opener;
}

// Web addresses in plain text: a scheme or "www.", up to white space or CJK punctuation, without the
// punctuation that ends a sentence.
QList<TextRange> detectLinks(const QString& text)
{
    static const QRegularExpression pattern(QStringLiteral(
        "(?:https?://|www\\.)[^\\s<>\"'\\x{3000}-\\x{303F}\\x{FF01}-\\x{FF0F}\\x{FF1A}-\\x{FF20}\\x{2018}-\\x{201F}]+"),
        QRegularExpression::CaseInsensitiveOption);
    QList<TextRange> found;
    auto matches = pattern.globalMatch(text);
    while (matches.hasNext()) {
        auto match = matches.next();
        qsizetype start = match.capturedStart();
        qsizetype end = match.capturedEnd();
        // Trims from the end, one character at a time. An address followed by ")." loses the "."
        // first, then the ")", because the match holds no "(".
        while (end > start) {
            QChar last = text.at(end - 1);
            if (QStringLiteral(".,;:!?'\"]}>").contains(last)) {
                --end;
                continue;
            }
            // A closing parenthesis stays only when the address opened one.
            if (last == QLatin1Char(')')
                && text.mid(start, end - start).count(QLatin1Char('(')) < text.mid(start, end - start).count(QLatin1Char(')'))) {
                --end;
                continue;
            }
            break;
        }
        if (end > start)
            found.append(TextRange { start, end - start });
    }
    return found;
}

// Only attributes that are set go into the format; the others fall back to the document's default
// font and the editor's palette.
QTextCharFormat editorFormat(const TextAttributes& attributes)
{
    QTextCharFormat format;
    if (attributes.font)
        format.setFont(attributes.font->toQFont(), QTextCharFormat::FontPropertiesAll);
    if (attributes.foregroundColor)
        format.setForeground(attributes.foregroundColor->toQColor());
    if (attributes.backgroundColor)
        format.setBackground(attributes.backgroundColor->toQColor());
    // Any positive underline style becomes one plain underline.
    if (attributes.underlineStyle > 0)
        format.setFontUnderline(true);
    if (attributes.link) {
        // The href stored here is what anchorAt returns in linkAt.
        format.setAnchor(true);
        format.setAnchorHref(*attributes.link);
    }
    return format;
}

}

TextView::TextView(const QRectF& frame, QWidget* parent)
    : View(frame, parent)
{
    // Lets input-method events reach the view, which event() passes on to the editor.
    setAttribute(Qt::WA_InputMethodEnabled);
    // A text view scrolls its text, and like every scroll view it clips it to its bounds.
    setClipsToBounds(true);
    // Creates the editor right away when the initial settings call for one.
    updateMode();
}

TextView::~TextView()
{
    // Stops the shared first responder from later calling back into this view to resign it.
    FirstResponder::instance().release(this);
    // The editor goes with the view's children, after this view has stopped being a TextView.
    if (QTextEdit* editor = std::exchange(m_editor, nullptr)) {
        editor->removeEventFilter(this);
        editor->viewport()->removeEventFilter(this);
    }
}

void TextView::setURLOpener(std::function<void(const QUrl&)> opener)
{
    // An empty function brings back the default, so urlOpener() is never left empty.
    urlOpener() = opener ? std::move(opener) : [](const QUrl& url) { QDesktopServices::openUrl(url); };
}

QString TextView::text() const
{
    // In editor mode the plain text as the editor holds it, including typing the delegate
    // accepted.
    return m_editor ? m_editorText : m_text.string();
}

void TextView::setText(const QString& text)
{
    setAttributedText(AttributedString(text));
}

AttributedString TextView::attributedText() const
{
    // After a user edit this holds only plain text, since userEdited rebuilds it from the
    // document's plain text.
    return m_text;
}

void TextView::setAttributedText(const AttributedString& text)
{
    m_text = text;
    // The caches are dropped before fillEditor, because a read-only editor is filled from
    // displayedText(), which must be rebuilt from the new text.
    textChanged();
    if (m_editor)
        fillEditor(m_text);
}

void TextView::textChanged()
{
    // Both caches are rebuilt lazily, by displayedText() and layout().
    m_displayed.reset();
    m_layout.reset();
    update();
}

void TextView::setFont(const Font& font)
{
    m_font = font;
    if (m_editor) {
        m_editor->document()->setDefaultFont(font.toQFont());
        m_editor->setFont(font.toQFont());
    }
    textChanged();
}

void TextView::setTextColor(const Color& color)
{
    m_textColor = color;
    // The text colour goes into the editor's palette rather than into the runs.
    if (m_editor)
        applyEditorLook();
    textChanged();
}

void TextView::setLinkTextColor(const Color& color)
{
    m_linkColor = color;
    // Link colours are set on the runs of the displayed text, so the document has to be filled
    // again.
    if (m_editor)
        fillEditor(m_text);
    textChanged();
}

void TextView::setEditable(bool editable)
{
    if (m_editable == editable)
        return;
    m_editable = editable;
    // Resigning before the mode changes lets the delegate hear the end of editing while the editor
    // still exists.
    if (!editable)
        resignFirstResponder();
    updateMode();
}

void TextView::setScrollEnabled(bool enabled)
{
    if (m_scrollEnabled == enabled)
        return;
    m_scrollEnabled = enabled;
    updateMode();
}

void TextView::setDataDetectorTypes(DataDetectorTypes types)
{
    m_detectors = types;
    if (m_editor)
        fillEditor(m_text);
    textChanged();
}

void TextView::setTextContainerInset(ui::EdgeInsets insets)
{
    m_textInset = insets;
    if (m_editor)
        applyEditorMargins();
    textChanged();
}

void TextView::setContentInset(const EdgeInsets& insets)
{
    m_contentInset = insets;
    if (m_editor)
        applyEditorMargins();
    textChanged();
}

void TextView::setReturnKeyType(ReturnKeyType type)
{
    // Stored in the traits only; the editor was given a pointer to m_traits when it was made.
    m_traits.returnKeyType = type;
}

void TextView::setKeyboardAppearance(KeyboardAppearance appearance)
{
    m_traits.keyboardAppearance = appearance;
}

void TextView::setAutocorrectionType(TextAutocorrectionType type)
{
    m_traits.autocorrectionType = type;
    // Input-method hints are set on the widget, so a change has to be pushed to it.
    if (m_editor)
        m_editor->setInputMethodHints(m_traits.inputMethodHints());
}

void TextView::setAutocapitalizationType(TextAutocapitalizationType type)
{
    m_traits.autocapitalizationType = type;
    if (m_editor)
        m_editor->setInputMethodHints(m_traits.inputMethodHints());
}

void TextView::setInputAccessoryView(std::unique_ptr<View> view)
{
    m_inputAccessory.setView(std::move(view));
}

void TextView::updateMode()
{
    if (!usesEditor()) {
        if (m_editor) {
            // Leaving the editor: what was typed stays as the text. The editor is forgotten before it goes,
            // so that the events of its own destruction do not reach the filter as if it were alive.
            delete std::exchange(m_editor, nullptr);
            // The drawn path takes over, so the caches are rebuilt from m_text.
            textChanged();
        }
        return;
    }
    if (!m_editor) {
        // Created once and owned as a child of this view; only a switch out of editor mode deletes
        // it.
        m_editor = new TraitsEditor<PasteSafeTextEdit>(this, &m_traits);
        m_editor->setFrameShape(QFrame::NoFrame);
        // Pasted rich text comes in as plain text.
        m_editor->setAcceptRichText(false);
        m_editor->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        // Scroll bars stay hidden; scrollRangeToVisible still moves the vertical one by its value.
        m_editor->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        m_editor->setAutoFillBackground(false);
        m_editor->viewport()->setAutoFillBackground(false);
        m_editor->setAttribute(Qt::WA_TranslucentBackground);
        // Keys and focus arrive at the editor, mouse events at its viewport, so both are filtered.
        m_editor->installEventFilter(this);
        m_editor->viewport()->installEventFilter(this);
        m_editor->setGeometry(rect());
        m_editor->setInputMethodHints(m_traits.inputMethodHints());
        // Sets the editor's rounded mask and its margins now that m_editor exists.
        updateMask();
        // Focusing the view focuses the editor.
        setFocusProxy(m_editor);
        connect(m_editor, &QTextEdit::textChanged, this, [this] { userEdited(); });
        applyEditorLook();
        // Filled after the look is applied, so the document's default font is already the view's
        // font.
        fillEditor(m_text);
        m_editor->show();
    }
    // Runs on every call, so switching between editable and read-only also reaches an editor that
    // already exists.
    m_editor->setReadOnly(!m_editable);
    m_editor->setTextInteractionFlags(m_editable ? Qt::TextEditorInteraction
                                                 : Qt::TextSelectableByMouse | Qt::LinksAccessibleByMouse);
    m_editor->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
}

void TextView::applyEditorLook()
{
    QPalette palette = m_editor->palette();
    // All three groups get the colours so an inactive or disabled window shows the same text. A
    // transparent Base lets the view's own background show through.
    for (auto group : { QPalette::Active, QPalette::Inactive, QPalette::Disabled }) {
        palette.setColor(group, QPalette::Text, m_textColor.toQColor());
        palette.setColor(group, QPalette::Base, Qt::transparent);
        palette.setColor(group, QPalette::Link, m_linkColor.toQColor());
    }
    m_editor->setPalette(palette);
    m_editor->viewport()->setPalette(palette);
    m_editor->setFont(m_font.toQFont());
    m_editor->document()->setDefaultFont(m_font.toQFont());
}

// A rounded view shows its lines only between the heights where their sides meet the inside of its border:
// the editor's viewport leaves out the band above and below, so a line scrolled into a corner is cut
// straight where it would otherwise lose its first letters to the curve. The band never reaches into the
// text's own top and bottom insets, so the text rests where it did (the document keeps the rest of the inset).
TextView::ClearBand TextView::clearBand() const
{
    // The radius is capped at half the smaller side; a view that does not clip gets no band.
    const double radius = clipsToBounds() ? std::min({ cornerRadius(), width() / 2.0, height() / 2.0 }) : 0.0;
    if (radius <= 0)
        return {};
    // The narrower horizontal inset decides, since text on that side reaches furthest into a
    // corner.
    const double side = std::min(m_textInset.left + m_contentInset.left, m_textInset.right + m_contentInset.right)
        + LineFragmentPadding;
    const double border = borderWidth();
    const double inner = radius - border;
    double edge = border; // from the top, where the inside of the border begins at the text's sides
    if (side < radius) {
        // Height at which the inside of the border's curve reaches the text's side. Example:
        // radius 10, border 1 and side 4 give inner 9 and across 6, so the edge is 10 − √45 ≈
        // 3.29, rounded up to 4. When across is not less than inner, the side lies within the
        // border's thickness and the band takes the whole radius.
        const double across = radius - side;
        edge = across < inner ? radius - std::sqrt(inner * inner - across * across) : radius;
    }
    const double top = m_textInset.top + m_contentInset.top;
    const double bottom = m_textInset.bottom + m_contentInset.bottom;
    // Example: a top inset of 8 and an edge of 4 give a band of 4, and the document keeps the
    // other 4 as its top margin.
    return { int(std::min(top, std::ceil(edge))), int(std::min(bottom, std::ceil(edge))) };
}

void TextView::applyEditorMargins()
{
    QTextDocument* doc = m_editor->document();
    // The previous value is saved because fillEditor calls this while its own flag is set. Setting
    // the flag makes userEdited ignore any change signal raised while margins change.
    bool filling = m_fillingEditor;
    m_fillingEditor = true;
    doc->setDocumentMargin(0);
    const ClearBand band = clearBand();
    // The viewport gives up the band, and the frame margins take what is left of each inset, so
    // together they match the insets.
    static_cast<PasteSafeTextEdit*>(m_editor)->setVerticalViewportMargins(band.top, band.bottom);
    QTextFrameFormat format = doc->rootFrame()->frameFormat();
    format.setTopMargin(m_textInset.top + m_contentInset.top - band.top);
    format.setBottomMargin(m_textInset.bottom + m_contentInset.bottom - band.bottom);
    // The same horizontal offset as textOrigin(), so editor text and drawn text start at the same
    // x.
    format.setLeftMargin(m_textInset.left + LineFragmentPadding + m_contentInset.left);
    format.setRightMargin(m_textInset.right + LineFragmentPadding + m_contentInset.right);
    // Set only when different, so an unchanged layout is not redone.
    if (format != doc->rootFrame()->frameFormat())
        doc->rootFrame()->setFrameFormat(format);
    m_fillingEditor = filling;
}

void TextView::fillEditor(const AttributedString& text)
{
    m_fillingEditor = true;
    QTextDocument* doc = m_editor->document();
    // With undo off while filling, the filled text does not become a step the user can undo.
    doc->setUndoRedoEnabled(false);
    doc->clear();
    doc->setDefaultFont(m_font.toQFont());
    QTextCursor cursor(doc);
    cursor.beginEditBlock();
    // Editable text is shown as given; read-only text gets detected links and link colours.
    const AttributedString& shown = m_editable ? text : displayedText();
    for (const AttributedString::Run& run : shown.runs())
        cursor.insertText(shown.string().mid(run.range.location, run.range.length), editorFormat(run.attributes()));
    cursor.endEditBlock();
    doc->setUndoRedoEnabled(true);
    applyEditorMargins();
    // The baseline that userEdited compares the document with to find the user's edit.
    m_editorText = doc->toPlainText();
    m_fillingEditor = false;
}

void TextView::userEdited()
{
    // Changes made by fillEditor, the margins or a refused edit's rollback are not user edits.
    if (m_fillingEditor || !m_editor)
        return;
    QString after = m_editor->document()->toPlainText();
    const QString before = m_editorText;
    if (after == before)
        return; // a change of formats or of the input method's preedit only
    TextEdit edit = textEditBetween(before, after, m_editor->textCursor().position());
    // The delegate may destroy this view or its editor, so both are checked after the call.
    QPointer<TextView> self(this);
    bool accepted = !m_delegate || m_delegate->shouldChangeTextInRange(this, edit.range, edit.replacement);
    if (!self || !m_editor)
        return;
    if (m_editor->document()->toPlainText() != after)
        return; // the delegate set the text itself; that text stands
    if (!accepted) {
        // Puts the old text back over what the user inserted and places the cursor after it. The
        // flag keeps this rollback from coming back through userEdited.
        m_fillingEditor = true;
        QTextCursor cursor(m_editor->document());
        cursor.setPosition(int(edit.range.location));
        cursor.setPosition(int(edit.range.location + edit.replacement.size()), QTextCursor::KeepAnchor);
        cursor.insertText(before.mid(edit.range.location, edit.range.length));
        cursor.setPosition(int(edit.range.end()));
        m_editor->setTextCursor(cursor);
        m_fillingEditor = false;
        return;
    }
    // Accepted: the typed text becomes the view's text, without attributes, and the displayed
    // cache is dropped.
    m_editorText = after;
    m_text = AttributedString(after);
    m_displayed.reset();
    if (m_delegate)
        m_delegate->textViewDidChange(this);
}

bool TextView::becomeFirstResponder()
{
    if (!m_editable || !m_editor)
        return false;
    if (m_editing)
        return true;
    QPointer<TextView> self(this);
    // Claiming can resign whichever view held the claim before, and its callbacks may destroy this
    // view. The callback given here lets a later claim resign this view.
    FirstResponder::instance().claim(this, [this] { resignFirstResponder(); });
    if (!self)
        return false;
    m_editing = true;
    m_editor->setFocus(Qt::OtherFocusReason);
    m_inputAccessory.show(this);
    if (m_delegate)
        m_delegate->textViewDidBeginEditing(this);
    return true;
}

bool TextView::resignFirstResponder()
{
    // Resigning a view that is not editing does nothing and reports success.
    if (!m_editing)
        return true;
    m_editing = false;
    FirstResponder::instance().release(this);
    if (m_editor && m_editor->hasFocus())
        m_editor->clearFocus();
    m_inputAccessory.hide();
    if (m_delegate)
        m_delegate->textViewDidEndEditing(this);
    return true;
}

const AttributedString& TextView::displayedText() const
{
    // Cached until textChanged() or an accepted edit drops it.
    if (m_displayed)
        return *m_displayed;
    AttributedString shown = m_text;
    // Links are detected only in read-only text, so an editor never turns typing into links.
    if ((m_detectors & DataDetectorTypeLink) && !m_editable) {
        for (const TextRange& range : detectLinks(shown.string())) {
            bool linked = false;
            // A detected address that overlaps an existing link anywhere is left as it is.
            for (qsizetype i = range.location; i < range.end() && !linked; ++i)
                linked = shown.attributesAt(i).link.has_value();
            if (linked)
                continue;
            QString address = shown.string().mid(range.location, range.length);
            if (address.startsWith(QLatin1String("www."), Qt::CaseInsensitive))
                address.prepend(QLatin1String("http://"));
            shown.setLink(range, address);
        }
    }
    // The ranges are collected first so colouring does not change the runs being read.
    std::vector<TextRange> linkRanges;
    for (const AttributedString::Run& run : shown.runs()) {
        if (run.attributes().link)
            linkRanges.push_back(run.range);
    }
    for (const TextRange& range : linkRanges)
        shown.setForegroundColor(range, m_linkColor);
    m_displayed = std::move(shown);
    return *m_displayed;
}

double TextView::textWidth(double viewWidth) const
{
    // The view's width less both text insets, both content insets and the padding on each side.
    // Example: 200 wide with text insets of 8 each and no content inset leaves 184 less twice the
    // padding.
    return viewWidth - m_textInset.left - m_textInset.right - 2 * LineFragmentPadding - m_contentInset.left
        - m_contentInset.right;
}

QPointF TextView::textOrigin() const
{
    return QPointF(m_textInset.left + LineFragmentPadding + m_contentInset.left, m_textInset.top + m_contentInset.top);
}

const TextLayout& TextView::layout() const
{
    // At least 1, because a width of 0 or less would mean no wrapping to TextLayout.
    double width = std::max(1.0, textWidth(bounds().width()));
    // A cached layout is reused only at the same width; setters drop it through textChanged().
    if (!m_layout || m_layoutWidth != width) {
        m_layout = std::make_unique<TextLayout>(displayedText(), width, m_font, m_textColor);
        m_layoutWidth = width;
    }
    return *m_layout;
}

QSizeF TextView::sizeThatFits(const QSizeF& size) const
{
    double width = std::max(1.0, textWidth(size.width()));
    double height = 0;
    if (m_editor) {
        // Measures a clone, so the live document keeps its margins; with every margin zeroed the
        // height is that of the text alone.
        std::unique_ptr<QTextDocument> doc(m_editor->document()->clone());
        doc->setDefaultFont(m_font.toQFont());
        QTextFrameFormat format = doc->rootFrame()->frameFormat();
        format.setMargin(0);
        format.setTopMargin(0);
        format.setBottomMargin(0);
        format.setLeftMargin(0);
        format.setRightMargin(0);
        doc->rootFrame()->setFrameFormat(format);
        doc->setDocumentMargin(0);
        doc->setTextWidth(width);
        height = doc->size().height();
    } else if (m_text.isEmpty()) {
        // Empty drawn text still measures one line of the view's font.
        height = m_font.lineHeight();
    } else {
        height = TextLayout(displayedText(), width, m_font).size().height();
    }
    // Only the text insets are added to the measured height.
    return QSizeF(size.width(), height + m_textInset.top + m_textInset.bottom);
}

void TextView::scrollRangeToVisible(TextRange range)
{
    if (!m_editor)
        return;
    QTextCursor cursor(m_editor->document());
    // The last valid cursor position is one less than characterCount(), which counts the final
    // paragraph separator.
    int end = int(std::clamp<qsizetype>(range.end(), 0, m_editor->document()->characterCount() - 1));
    cursor.setPosition(end);
    QRect target = m_editor->cursorRect(cursor);
    QScrollBar* bar = m_editor->verticalScrollBar();
    int viewportHeight = m_editor->viewport()->height();
    // Only the part of the bottom inset that the document holds as a margin; the viewport already
    // leaves out the band.
    int bottomMargin = int(m_textInset.bottom + m_contentInset.bottom) - clearBand().bottom;
    if (target.bottom() + bottomMargin > viewportHeight)
        bar->setValue(bar->value() + target.bottom() + bottomMargin - viewportHeight);
    else if (target.top() < 0)
        bar->setValue(bar->value() + target.top());
}

std::optional<QString> TextView::linkAt(QPointF point) const
{
    if (m_editor) {
        // In editor mode the editor's anchors answer, in viewport coordinates.
        QPoint inViewport = m_editor->viewport()->mapFrom(this, point.toPoint());
        QString anchor = m_editor->anchorAt(inViewport);
        if (anchor.isEmpty())
            return std::nullopt;
        return anchor;
    }
    // Drawn text is hit-tested relative to where it is drawn.
    return layout().linkAt(point - textOrigin());
}

void TextView::activateLink(const QString& link, qsizetype index)
{
    // The link's whole range: the neighbouring runs that carry the same link.
    const AttributedString& shown = displayedText();
    // An index outside the text gives an empty range at that index.
    TextRange range { index, 0 };
    if (index >= 0 && index < shown.length()) {
        qsizetype start = index;
        qsizetype end = index;
        // Walks outward while the neighbouring characters carry the same link; a link on
        // characters 4 to 9 clicked at 6 gives the range at 4 of length 6.
        while (start > 0 && shown.attributesAt(start - 1).link == link)
            --start;
        while (end < shown.length() && shown.attributesAt(end).link == link)
            ++end;
        range = TextRange { start, end - start };
    }
    QUrl url(link);
    QPointer<TextView> self(this);
    bool open = !m_delegate || m_delegate->shouldInteractWithURL(this, url, range);
    // The delegate may destroy the view, so the opener runs only if the view survived and the
    // delegate allowed it.
    if (self && open)
        urlOpener()(url);
}

void TextView::mousePressEvent(QMouseEvent* event)
{
    // Only a left press on a link is taken; other presses are ignored so they go on to the
    // superview.
    m_pressedLink = event->button() == Qt::LeftButton ? linkAt(event->position()) : std::nullopt;
    if (m_pressedLink)
        event->accept();
    else
        event->ignore();
}

void TextView::mouseReleaseEvent(QMouseEvent* event)
{
    // Taken out and cleared, so a release is matched to at most one press.
    std::optional<QString> pressed = std::move(m_pressedLink);
    m_pressedLink.reset();
    if (!pressed || event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    event->accept();
    QPointF point = event->position();
    // Released away from the pressed link: nothing opens.
    if (linkAt(point) != pressed)
        return;
    qsizetype index = m_editor ? qsizetype(m_editor->cursorForPosition(m_editor->viewport()->mapFrom(this, point.toPoint())).position())
                               : layout().characterIndexAt(point - textOrigin());
    activateLink(*pressed, index);
}

bool TextView::event(QEvent* event)
{
    // Keys and input-method text sent to the view itself go to the editor inside.
    // An event the editor ignored comes back up here on its way to the superview; it goes on from here.
    if (m_editor && !m_forwarding && isTextInputEvent(event->type())) {
        m_forwarding = true;
        bool handled = QApplication::sendEvent(m_editor, event);
        m_forwarding = false;
        return handled;
    }
    return View::event(event);
}

bool TextView::eventFilter(QObject* watched, QEvent* event)
{
    if (!m_editor || (watched != m_editor && watched != m_editor->viewport()))
        return View::eventFilter(watched, event);
    QEvent::Type type = event->type();
    // A click or focus entering the editor starts editing.
    if ((type == QEvent::MouseButtonPress || type == QEvent::FocusIn) && m_editable && !m_editing)
        becomeFirstResponder();
    // Escape ends editing and is not passed on.
    if (type == QEvent::KeyPress && m_editing && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
        resignFirstResponder();
        return true;
    }
    // Accepted only on a link, so other clicks still reach the editor and select text.
    if (watched == m_editor->viewport() && !m_editable) {
        // Links in a read-only editor: the press and release go through the view's own handling.
        if (type == QEvent::MouseButtonPress || type == QEvent::MouseButtonRelease) {
            auto* mouse = static_cast<QMouseEvent*>(event);
            QPointF point = mapFrom(m_editor->viewport(), mouse->position().toPoint());
            QMouseEvent local(type, point, mouse->globalPosition(), mouse->button(), mouse->buttons(), mouse->modifiers());
            if (type == QEvent::MouseButtonPress)
                mousePressEvent(&local);
            else
                mouseReleaseEvent(&local);
            if (local.isAccepted())
                return true;
        }
    }
    return View::eventFilter(watched, event);
}

void TextView::paintEvent(QPaintEvent* event)
{
    View::paintEvent(event);
    // The editor draws its own text, and empty text draws nothing.
    if (m_editor || m_text.isEmpty())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::TextAntialiasing);
    // Clipped to the view so lines cut off by its height do not spill out.
    painter.setClipRect(rect());
    layout().draw(painter, textOrigin());
}

void TextView::resizeEvent(QResizeEvent* event)
{
    View::resizeEvent(event);
    layoutSubviews();
}

void TextView::layoutSubviews()
{
    // The editor always fills the view's bounds.
    if (m_editor)
        m_editor->setGeometry(QRect(QPoint(0, 0), bounds().size().toSize()));
    update();
}

void TextView::updateMask()
{
    View::updateMask();
    // The editor is a plain widget rather than a subview: it gets the rounded cut of its own, so that text
    // scrolled into a corner of a rounded field stays inside the field's border.
    if (!m_editor)
        return;
    if (clipsToBounds() && cornerRadius() > 0)
        m_editor->setMask(QRegion(clipPath().toFillPolygon().toPolygon()));
    else if (!m_editor->mask().isEmpty())
        m_editor->clearMask();
    // The clear band depends on the corner radius and border, so the margins are recomputed with
    // the mask.
    applyEditorMargins();
}

}
