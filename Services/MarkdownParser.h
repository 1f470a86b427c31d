#pragma once

#include "ui/AttributedString.h"

#include <QString>
#include <QStringList>
#include <optional>

// Appends one run whose attributes are exactly those given (nothing for empty text). With strike > 0 every
// character but space, tab and line feed is followed by U+0336 (a surrogate pair counts as one character),
// so words are struck and the gaps between them are not; no strike-through attribute is used.
void AppendAttrString(ui::AttributedString& to, const QString& text, const std::optional<ui::Font>& font,
    const std::optional<ui::Color>& foreground, const std::optional<ui::Color>& background = std::nullopt,
    int underlineStyle = 0, int strike = 0);

// The system's Markdown renderer: one chat message's text in, attributed text out. Besides ordinary Markdown
// it draws the status blocks that the tool-call loop writes into an answer (":::tool" lines) and replaces each
// reasoning block (":::thinking") by an invisible marker run that the message cell cuts out again.
// Class-level operations only; no state is kept between calls. Main thread only (it reads the theme).
class MarkdownParser final {
public:
    MarkdownParser() = delete;

    // The marker run for one reasoning block: Start, the label, Separator, the body, End. The run is drawn in
    // the clear colour; the control characters in it take no room when laid out.
    static QString thinkingMarkerStart() { return QString(QChar(0)) + QLatin1String("THINK") + QChar(0); }
    static QString thinkingMarkerSeparator() { return QString(QChar(1)); }
    static QString thinkingMarkerEnd() { return QString(QChar(0x0E)) + QLatin1String("ND") + QChar(0); }

    // Messages longer than these (in UTF-16 units) are shown as plain text: while streaming and when finished.
    static constexpr qsizetype StreamingMarkdownLimit = 8000;
    static constexpr qsizetype FinishedMarkdownLimit = 10000;

    // The full rendering. The width is not used by the rendering (callers key their caches on it).
    static ui::AttributedString attributedStringFromMarkdown(const QString& text, const ui::Font& baseFont, double width);
    // With fast set, display maths ("$$" lines) is off and nothing else changes: the form used while streaming.
    static ui::AttributedString attributedStringFromMarkdown(const QString& text, const ui::Font& baseFont, double width,
        bool fast);

    // A message's content as the message cell shows it: Markdown in the fast form while streaming, the full
    // form otherwise, or plain text (one run in the base font and text colour) past the length limits above or
    // when the rendering gives nothing.
    static ui::AttributedString renderedTextForContent(const QString& content, const ui::Font& baseFont, double width,
        bool streaming);
    // One run of the whole text in the base font and the theme's text colour; empty for empty text.
    static ui::AttributedString plainText(const QString& text, const ui::Font& baseFont);

    // Inline markup of one paragraph line or list item, after the prefix when one is given (a null prefix is
    // none). Empty text appends the prefix and a line break.
    static void _appendInlineMarkup(const QString& text, ui::AttributedString& to, const ui::Font& baseFont,
        const QString& prefix = QString());

    // Block renderers; each appends to `to`.
    static void _appendHeading(const QString& text, int level, ui::AttributedString& to, const ui::Font& baseFont);
    static void _appendFencedCode(const QStringList& lines, ui::AttributedString& to, const ui::Font& baseFont);
    static void _appendMathBlock(const QStringList& lines, ui::AttributedString& to, const ui::Font& baseFont);
    static void _appendHorizontalRuleTo(ui::AttributedString& to, const ui::Font& baseFont);
    static void _appendTable(const QStringList& lines, ui::AttributedString& to, const ui::Font& baseFont);
    // `lines` holds the opener (":::tool" or ":::thinking") and then the block's trimmed body lines.
    static void _appendToolStatus(const QStringList& lines, ui::AttributedString& to, const ui::Font& baseFont);

    // Sets the colour-emoji font on miscellaneous symbols and dingbats (U+2600 to U+27BF) and on the pictographs
    // U+1F300 to U+1F9FF, over the whole text; nothing when that font is unavailable.
    static void _applyEmojiFont(ui::AttributedString& text, const ui::Font& baseFont);

private:
    static void appendCodeLines(const QStringList& lines, ui::AttributedString& to, const ui::Font& baseFont,
        const ui::Color& foreground);
};
