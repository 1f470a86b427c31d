/*
 * Turns chat-reply Markdown into a styled ui::AttributedString for display.
 * attributedStringFromMarkdown strips invisible characters and hands the lines to BlockParser,
 * which routes each line to a block renderer: status block, fenced code, maths, table, heading,
 * rule, quote, list item or paragraph. Text inside blocks goes through _appendInlineMarkup, and
 * every styled run ends up in AppendAttrString. Colours come from one Palette per rendering,
 * shared through s_renderingPalette while a PaletteScope lives. Pictures given as data URLs are
 * decoded once into a process-wide cache, and a last pass gives the emoji ranges of the whole
 * result the emoji font.
 */
#include "Services/MarkdownParser.h"

#include "App/iOS6Theme.h"
#include "Services/Base64.h"
#include "sys/Cache.h"
#include "ui/Screen.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QImage>
#include <QImageReader>
#include <algorithm>
#include <cmath>

using ui::AttributedString;
using ui::Color;
using ui::Font;

namespace {

const QString kNewline = QStringLiteral("\n");

// The theme's colours for one rendering. Asking the theme reads the preference store, which costs more than
// rendering a line, so a whole rendering takes them once (the renderer runs on the main thread only).
struct Palette {
    Color text;
    Color secondary;
    Color codeBackground;
    Color tint;
    Color hairline;
    bool dark { false };
    bool platformLinks { false };

    // Called once per rendering by PaletteScope, but on every palette() call made outside a scope.
    static Palette fromTheme()
    {
        return { iOS6Theme::textColor(), iOS6Theme::secondaryTextColor(), iOS6Theme::codeBackgroundColor(),
            iOS6Theme::tintColor(), iOS6Theme::hairlineColor(), iOS6Theme::isDarkMode(), IsIOS7OrLater() };
    }
};

// Set only by the outermost live PaletteScope and cleared when it ends; null outside a rendering.
const Palette* s_renderingPalette = nullptr;

// Returns a copy: the scope's palette during a rendering, otherwise a fresh read of the theme, so
// plainText and direct calls of the _append helpers still get current colours.
Palette palette()
{
    return s_renderingPalette ? *s_renderingPalette : Palette::fromTheme();
}

// Holds the palette for one rendering. Only the scope that finds s_renderingPalette null installs
// its own copy and clears it on destruction, so a nested scope reuses the outer palette and cannot
// clear it early. Copying is deleted because s_renderingPalette points into m_palette.
class PaletteScope {
public:
    PaletteScope()
        : m_palette(palette())
        , m_outermost(s_renderingPalette == nullptr)
    {
        if (m_outermost)
            s_renderingPalette = &m_palette;
    }
    ~PaletteScope()
    {
        if (m_outermost)
            s_renderingPalette = nullptr;
    }
    PaletteScope(const PaletteScope&) = delete;
    PaletteScope& operator=(const PaletteScope&) = delete;

private:
    Palette m_palette;
    bool m_outermost;
};

// Callers use this to keep a UTF-16 pair together when they step through, cut or mark text.
bool isHighSurrogate(char16_t c)
{
    return c >= 0xD800 && c <= 0xDBFF;
}

// Invisible characters that models put into their answers and that would only break the rules below.
bool isRemovedInvisible(char16_t c)
{
    switch (c) {
    case 0x00AD:
    case 0x200B:
    case 0x200C:
    case 0x200D:
    case 0x2060:
    case 0xFE0E:
    case 0xFE0F:
    case 0xFEFF:
        return true;
    default:
        return false;
    }
}

// Returns the input itself when none of those units occur, so the common case builds no new
// string; otherwise rebuilds it without them.
QString withoutInvisibles(const QString& text)
{
    if (std::none_of(text.cbegin(), text.cend(), [](QChar c) { return isRemovedInvisible(c.unicode()); }))
        return text;
    QString out;
    out.reserve(text.size());
    for (QChar c : text) {
        if (!isRemovedInvisible(c.unicode()))
            out.append(c);
    }
    return out;
}

bool isAsciiDigit(QChar c)
{
    return c.unicode() >= u'0' && c.unicode() <= u'9';
}

// With spacesAndTabsOnly only ' ' and '\t' are stripped, otherwise every QChar::isSpace unit.
// Example: "\t a \n" gives "a \n" with the flag and "a" without it.
QString trimmedOf(QStringView text, bool spacesAndTabsOnly)
{
    qsizetype start = 0;
    qsizetype end = text.size();
    auto blank = [&](QChar c) { return spacesAndTabsOnly ? (c == u' ' || c == u'\t') : c.isSpace(); };
    while (start < end && blank(text[start]))
        ++start;
    while (end > start && blank(text[end - 1]))
        --end;
    return text.mid(start, end - start).toString();
}

// Falls back to the bold system font when the named face cannot be made.
Font boldItalicFont(double p)
{
    if (auto font = Font::fontWithName(QStringLiteral("HelveticaNeue-BoldItalic"), p))
        return *font;
    return Font::boldSystemFont(p);
}

// Code runs use Courier one point below the base size (a 15-point base gives 14 points), or the
// base font itself when Courier cannot be made.
Font codeFont(const Font& baseFont)
{
    if (auto font = Font::fontWithName(QStringLiteral("Courier"), baseFont.pointSize() - 1))
        return *font;
    return baseFont;
}

Color highlightBackground()
{
    return Color(1.0, 0.92, 0.55, 0.45);
}

// A link run: underline, tint colour and, where the platform has links, the address; no font.
void appendLink(AttributedString& to, const QString& text, const QString& address)
{
    if (text.isEmpty())
        return;
    const Palette colors = palette();
    ui::TextAttributes attributes;
    attributes.foregroundColor = colors.tint;
    attributes.underlineStyle = 1;
    // Without platform links the run still looks like a link but carries no address.
    if (colors.platformLinks)
        attributes.link = address;
    to.append(text, attributes);
}

// A picture from a data URL as it is shown: the picture's own size in pixels, and the decoded image (no larger
// than needed to fill the 200-point box on this screen). A null image when it cannot be decoded.
struct DataURLPicture {
    QImage image;
    QSize sourceSize;
};

// Side, in points, of the square a picture is shrunk to fit; pictures are never enlarged.
constexpr double kPictureBox = 200;
// A reply can name any size: pictures with more pixels than this are not decoded at all.
constexpr qint64 kMaxPicturePixels = 4096LL * 4096LL;

// Reads only the header size first, so invalid or oversized pictures are refused before any pixel
// data is decoded.
DataURLPicture decodeDataURLPicture(QStringView payload, double scale)
{
    QByteArray bytes = Base64::dataFromBase64String(payload);
    if (bytes.isEmpty())
        return {};
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    const QSize size = reader.size();
    // The cap is 16,777,216 pixels: a 5000x4000 picture (20,000,000) is refused undecoded.
    if (!size.isValid() || size.isEmpty() || qint64(size.width()) * qint64(size.height()) > kMaxPicturePixels)
        return {};
    // s fits the picture into the box and never exceeds 1; needed converts that to device pixels.
    // Example: 800x400 at screen scale 2 gives s = 0.25 and needed 400x200, so the reader decodes
    // straight to 400x200; 100x50 gives s = 1 and needed 200x100, larger than the source, so it is
    // decoded at full size.
    const double s = std::min({ kPictureBox / size.width(), kPictureBox / size.height(), 1.0 });
    const QSize needed(int(std::ceil(size.width() * s * scale)), int(std::ceil(size.height() * s * scale)));
    if (needed.width() < size.width() && needed.height() < size.height())
        reader.setScaledSize(needed);
    QImage image = reader.read();
    if (image.isNull() || image.width() <= 0 || image.height() <= 0)
        return {};
    return { std::move(image), size };
}

// Rendering runs at every refresh of a streaming answer: each distinct picture is decoded once, and kept by
// its content (the whole address), the screen scale and the decoded bytes as its cost.
sys::Cache<DataURLPicture, QByteArray>& pictureCache()
{
    // Keys are a SHA-256 digest plus one scale byte; the 64 and the 32 MiB figure are passed to
    // sys::Cache, which decides how they limit it.
    static sys::Cache<DataURLPicture, QByteArray> cache(64, 32LL * 1024 * 1024);
    return cache;
}

// A picture given as a data URL; nothing when it is not one or cannot be decoded.
std::optional<DataURLPicture> dataURLPicture(const QString& address)
{
    // Everything after the first comma is taken as the payload, whatever the header before it
    // says.
    if (!address.startsWith(QLatin1String("data:image")))
        return std::nullopt;
    qsizetype comma = address.indexOf(QLatin1Char(','));
    if (comma < 0)
        return std::nullopt;
    const double scale = ui::Screen::scale();
    // The digest covers the address as raw UTF-16 bytes; char(scale) is then appended (2.0 becomes
    // byte 2), so one picture on screens of different scale gets separate entries.
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(QByteArrayView(reinterpret_cast<const char*>(address.utf16()), address.size() * qsizetype(sizeof(char16_t))));
    QByteArray key = hash.result();
    key.append(char(scale));
    std::optional<DataURLPicture> picture = pictureCache().object(key);
    // A failed decode is stored too (null image, cost 0), so a broken picture is not decoded again
    // at the next refresh; the check below turns it into nothing.
    if (!picture) {
        picture = decodeDataURLPicture(QStringView(address).mid(comma + 1), scale);
        pictureCache().setObject(key, *picture, picture->image.sizeInBytes());
    }
    if (picture->image.isNull())
        return std::nullopt;
    return picture;
}

// Finds a delimiter at or after a position, remembering its last answer: the first occurrence at or after j
// is also the first at or after any position between j and that occurrence, and no occurrence after j means
// none after any later position either.
class DelimiterFinder {
public:
    DelimiterFinder(const QString& text, const char* delimiter)
        : m_text(text)
        , m_delimiter(QLatin1String(delimiter))
    {
    }

    qsizetype from(qsizetype position)
    {
        // Example with text "a*b*c" and "*": from(2) searches and answers 3; from(3) reuses 3;
        // from(4) searches again and answers -1; from(9) then reuses -1 without searching.
        if (m_asked >= 0 && position >= m_asked && (m_answer < 0 || position <= m_answer))
            return m_answer;
        m_asked = position;
        m_answer = m_text.indexOf(m_delimiter, position);
        return m_answer;
    }

private:
    // A view, so the text given to the constructor must outlive the finder; in _appendInlineMarkup
    // both live in the same call.
    QStringView m_text;
    QLatin1String m_delimiter;
    qsizetype m_asked { -1 };
    qsizetype m_answer { -1 };
};

struct OrderedItem {
    QString text;
    QString prefix;
};

// "^(\d+)\.(\s|、)" and "^(\d+)[)）](\s*)" with ASCII digits.
std::optional<OrderedItem> orderedItem(const QString& line)
{
    qsizetype digits = 0;
    while (digits < line.size() && isAsciiDigit(line[digits]))
        ++digits;
    if (digits == 0 || digits >= line.size())
        return std::nullopt;
    QString number = line.left(digits);
    QChar mark = line[digits];
    // After "." exactly one space-like unit or 0x3001 must follow and is dropped: "1. x" gives
    // text "x", "1.  x" gives " x". The prefix is rebuilt as the number, the mark and two spaces.
    if (mark == u'.') {
        if (digits + 1 >= line.size())
            return std::nullopt;
        QChar next = line[digits + 1];
        if (!next.isSpace() && next != QChar(0x3001))
            return std::nullopt;
        return OrderedItem { line.mid(digits + 2), number + QStringLiteral(".  ") };
    }
    // After ")" or 0xFF09 any run of spaces is dropped and none is required: "12)x" and "12)   x"
    // both give text "x" with prefix "12)  ".
    if (mark == u')' || mark == QChar(0xFF09)) {
        qsizetype end = digits + 1;
        while (end < line.size() && line[end].isSpace())
            ++end;
        return OrderedItem { line.mid(end), number + QStringLiteral(")  ") };
    }
    return std::nullopt;
}

bool isBulletGlyph(QChar c)
{
    switch (c.unicode()) {
    case 0x2022:
    case 0x25CB:
    case 0x25CF:
    case 0x25C6:
    case 0x25C7:
    case 0x25E6:
    case 0x2023:
        return true;
    default:
        return false;
    }
}

struct ListItem {
    QString text;
    QString prefix;
};

const QString kBulletPrefix = QStringLiteral("•  ");

std::optional<ListItem> listItem(const QString& raw, const QString& trimmed)
{
    // Bullets: "- ", "* " or "+ " at the start of the raw line, or after up to three spaces of nesting, which
    // stay before the bullet. Four spaces or more are not a bullet.
    qsizetype indent = 0;
    while (indent < raw.size() && indent < 4 && raw[indent] == u' ')
        ++indent;
    // Example: "  - a" gives indent 2, text "a" and prefix "  •  "; "-a" is no bullet, and "- "
    // alone is an item with empty text.
    if (indent < 4 && indent + 1 < raw.size() && raw[indent + 1] == u' '
        && (raw[indent] == u'-' || raw[indent] == u'*' || raw[indent] == u'+'))
        return ListItem { raw.mid(indent + 2), QString(indent, u' ') + kBulletPrefix };

    // Glyph bullets are tested on the trimmed line, so their indentation is not kept; a space or
    // tab after the glyph is skipped and the rest trimmed, otherwise the text starts right after
    // the glyph.
    if (trimmed.size() >= 2 && isBulletGlyph(trimmed[0])) {
        QChar second = trimmed[1];
        QString text = (second == u' ' || second == u'\t') ? trimmedOf(QStringView(trimmed).mid(2), false) : trimmed.mid(1);
        return ListItem { text, kBulletPrefix };
    }
    if (auto ordered = orderedItem(trimmed))
        return ListItem { ordered->text, ordered->prefix };
    // The unit minus 0x245F gives the number, 1 to 20: 0x2462 followed by a space gives prefix "3.
    // ".
    if (trimmed.size() >= 2 && trimmed[0].unicode() >= 0x2460 && trimmed[0].unicode() <= 0x2473) {
        int number = trimmed[0].unicode() - 0x245F;
        QChar second = trimmed[1];
        QString text = (second == u' ' || second == u'\t') ? trimmed.mid(2) : trimmed.mid(1);
        return ListItem { text, QString::number(number) + QStringLiteral(".  ") };
    }
    return std::nullopt;
}

struct Heading {
    int level;
    QString text;
};

// Tries six hashes down to one, so the longest run of up to six wins. One space after the hashes
// is dropped, and any non-hash unit right after them also makes a heading: "#tag" is level 1 with
// text "tag", "##" is level 2 with empty text, and seven or more hashes give none.
std::optional<Heading> heading(const QString& trimmed)
{
    for (int n = 6; n >= 1; --n) {
        if (trimmed.size() < n)
            continue;
        bool allHashes = true;
        for (int k = 0; k < n; ++k)
            allHashes = allHashes && trimmed[k] == u'#';
        if (!allHashes)
            continue;
        if (trimmed.size() > n && trimmed[n] == u' ')
            return Heading { n, trimmed.mid(n + 1) };
        if (trimmed.size() == n || trimmed[n] != u'#')
            return Heading { n, trimmed.mid(n) };
    }
    return std::nullopt;
}

// The line must start with three of one of those characters and contain nothing else: "-----" is a
// rule, while "---x" and "***bold***" are not.
bool isRule(const QString& trimmed)
{
    if (!trimmed.startsWith(QLatin1String("---")) && !trimmed.startsWith(QLatin1String("***"))
        && !trimmed.startsWith(QLatin1String("___")))
        return false;
    QChar first = trimmed[0];
    return std::all_of(trimmed.begin(), trimmed.end(), [&](QChar c) { return c == first; });
}

// "|" on its own also counts as a row.
bool isTableRow(const QString& trimmed)
{
    return trimmed.startsWith(QLatin1Char('|')) && trimmed.endsWith(QLatin1Char('|'));
}

// The state of one rendering call.
class BlockParser {
public:
    BlockParser(AttributedString& out, const Font& baseFont, bool fast)
        : m_out(out)
        , m_font(baseFont)
        , m_fast(fast)
    {
    }

    // The index moves on only when line() returns true, so the line that closes a table is looked
    // at again as an ordinary line.
    void run(const QString& text)
    {
        const QStringList lines = text.split(QLatin1Char('\n'));
        qsizetype index = 0;
        while (index < lines.size()) {
            if (line(lines[index]))
                ++index;
        }
        finish();
    }

private:
    void bareLineBreak() { m_out.append(kNewline); }

    // Applies the first rule that claims the line; false when the same line must be looked at again.
    bool line(const QString& raw)
    {
        const QString trimmed = raw.trimmed();

        // Status blocks are checked first, so fences and other markup inside them stay status
        // text. A new opener while one is open draws the open block first. m_status[0] is the
        // opener itself, which _appendToolStatus uses to tell thinking from tool; the lines after
        // it are stored trimmed.
        if (trimmed == QLatin1String(":::tool") || trimmed == QLatin1String(":::thinking")) {
            if (m_statusOpen)
                MarkdownParser::_appendToolStatus(m_status, m_out, m_font);
            m_statusOpen = true;
            m_status = QStringList { trimmed };
            return true;
        }
        if (m_statusOpen && trimmed == QLatin1String(":::")) {
            MarkdownParser::_appendToolStatus(m_status, m_out, m_font);
            m_statusOpen = false;
            m_status.clear();
            return true;
        }
        if (m_statusOpen) {
            m_status.append(trimmed);
            return true;
        }

        // Fences come before maths and tables, so "$$" or "|" lines inside code stay code, and
        // fence lines keep their raw indentation. At the closing fence a block holding a raw line
        // that starts and ends with '|' and contains "---" is drawn as a table; an indented row
        // therefore does not count.
        if (trimmed.startsWith(QLatin1String("```"))) {
            if (!m_fenceOpen) {
                m_fenceOpen = true;
                m_fence.clear();
                return true;
            }
            bool table = std::any_of(m_fence.begin(), m_fence.end(), [](const QString& l) {
                return l.startsWith(QLatin1Char('|')) && l.endsWith(QLatin1Char('|')) && l.contains(QLatin1String("---"));
            });
            if (table)
                MarkdownParser::_appendTable(m_fence, m_out, m_font);
            else
                MarkdownParser::_appendFencedCode(m_fence, m_out, m_font);
            m_fenceOpen = false;
            m_fence.clear();
            bareLineBreak();
            return true;
        }
        if (m_fenceOpen) {
            m_fence.append(raw);
            return true;
        }

        // Fast mode skips maths blocks, so "$$" lines fall through to the later rules. While a
        // block is open, any line starting with "$$" closes it and the rest of that line is
        // dropped. "$$x$$" opens and closes at once with the body "x".
        if (!m_fast && trimmed.startsWith(QLatin1String("$$"))) {
            if (m_mathOpen) {
                MarkdownParser::_appendMathBlock(m_math, m_out, m_font);
                m_mathOpen = false;
                m_math.clear();
                return true;
            }
            m_mathOpen = true;
            m_math.clear();
            QString rest = trimmed.mid(2).trimmed();
            if (rest.isEmpty())
                return true;
            if (rest.endsWith(QLatin1String("$$"))) {
                m_math.append(rest.chopped(2));
                MarkdownParser::_appendMathBlock(m_math, m_out, m_font);
                m_mathOpen = false;
                m_math.clear();
                return true;
            }
            m_math.append(rest);
            return true;
        }
        if (m_mathOpen) {
            m_math.append(trimmed);
            return true;
        }

        // Consecutive rows are collected; the first other line draws the table and returns false
        // to be parsed again.
        if (isTableRow(trimmed)) {
            m_tableOpen = true;
            m_table.append(trimmed);
            return true;
        }
        if (m_tableOpen) {
            MarkdownParser::_appendTable(m_table, m_out, m_font);
            m_tableOpen = false;
            m_table.clear();
            return false;
        }

        // Only the first blank line after a paragraph line adds a break: "a\n\n\nb" renders
        // "a\n\nb\n", and blanks after lists, headings or blocks add nothing.
        if (trimmed.isEmpty()) {
            if (m_paragraphGap) {
                bareLineBreak();
                m_paragraphGap = false;
            }
            return true;
        }

        if (auto h = heading(trimmed)) {
            MarkdownParser::_appendHeading(h->text, h->level, m_out, m_font);
            return true;
        }
        if (isRule(trimmed)) {
            MarkdownParser::_appendHorizontalRuleTo(m_out, m_font);
            return true;
        }
        // One space after '>' is dropped; quoted text is drawn as is, without inline markup.
        if (trimmed.startsWith(QLatin1Char('>'))) {
            QString quote = trimmed.mid(1);
            if (quote.startsWith(QLatin1Char(' ')))
                quote.remove(0, 1);
            const Palette colors = palette();
            const Color secondary = colors.secondary;
            AppendAttrString(m_out, QStringLiteral("▎ "), m_font, colors.tint);
            AppendAttrString(m_out, quote, m_font, secondary);
            AppendAttrString(m_out, kNewline, m_font, secondary);
            return true;
        }
        // A list item right after a paragraph line gets one extra break, which also ends that
        // paragraph's gap.
        if (auto item = listItem(raw, trimmed)) {
            if (m_paragraphGap) {
                bareLineBreak();
                m_paragraphGap = false;
            }
            MarkdownParser::_appendInlineMarkup(item->text, m_out, m_font, item->prefix);
            bareLineBreak();
            return true;
        }

        MarkdownParser::_appendInlineMarkup(trimmed, m_out, m_font);
        bareLineBreak();
        m_paragraphGap = true;
        return true;
    }

    // Fences, maths and tables still open at the end, as in a streaming answer cut mid-block, are
    // drawn as they stand; the emoji pass then runs once over the whole output.
    void finish()
    {
        if (m_fenceOpen)
            MarkdownParser::_appendFencedCode(m_fence, m_out, m_font);
        if (m_mathOpen)
            MarkdownParser::_appendMathBlock(m_math, m_out, m_font);
        if (m_tableOpen)
            MarkdownParser::_appendTable(m_table, m_out, m_font);
        // An open status block is dropped: while an answer streams, its closing line has not arrived yet.
        MarkdownParser::_applyEmojiFont(m_out, m_font);
    }

    // Both are references to the caller's objects, so the parser must not outlive the
    // attributedStringFromMarkdown call that built it.
    AttributedString& m_out;
    const Font& m_font;
    bool m_fast { false };

    bool m_statusOpen { false };
    QStringList m_status;
    bool m_fenceOpen { false };
    QStringList m_fence;
    bool m_mathOpen { false };
    QStringList m_math;
    bool m_tableOpen { false };
    QStringList m_table;
    // True only after a paragraph line, until the next blank line or list item uses it.
    bool m_paragraphGap { false };
};

}

// Empty text adds no run at all; nullopt attributes stay unset, and underline is set only when
// positive.
void AppendAttrString(AttributedString& to, const QString& text, const std::optional<Font>& font,
    const std::optional<Color>& foreground, const std::optional<Color>& background, int underlineStyle, int strike)
{
    if (text.isEmpty())
        return;
    ui::TextAttributes attributes;
    attributes.font = font;
    attributes.foregroundColor = foreground;
    attributes.backgroundColor = background;
    if (underlineStyle > 0)
        attributes.underlineStyle = underlineStyle;
    if (strike <= 0) {
        to.append(text, attributes);
        return;
    }
    // Strike-through is drawn as the mark 0x0336 after every unit except space, tab and newline,
    // placed after a whole surrogate pair: "ab c" becomes a, mark, b, mark, space, c, mark.
    QString struck;
    struck.reserve(text.size() * 2);
    for (qsizetype i = 0; i < text.size(); ++i) {
        QChar c = text[i];
        struck.append(c);
        if (isHighSurrogate(c.unicode()) && i + 1 < text.size())
            struck.append(text[++i]);
        if (c != u' ' && c != u'\t' && c != u'\n')
            struck.append(QChar(0x0336));
    }
    to.append(struck, attributes);
}

AttributedString MarkdownParser::attributedStringFromMarkdown(const QString& text, const Font& baseFont, double width)
{
    return attributedStringFromMarkdown(text, baseFont, width, false);
}

// Empty text returns at once without reading the theme. The scope is opened before parsing so that
// every helper of this rendering sees one palette.
AttributedString MarkdownParser::attributedStringFromMarkdown(const QString& text, const Font& baseFont, double,
    bool fast)
{
    AttributedString result;
    if (text.isEmpty())
        return result;
    PaletteScope scope;
    BlockParser(result, baseFont, fast).run(withoutInvisibles(text));
    return result;
}

// Outside a PaletteScope this reads the theme for the text colour.
AttributedString MarkdownParser::plainText(const QString& text, const Font& baseFont)
{
    AttributedString result;
    AppendAttrString(result, text, baseFont, palette().text);
    return result;
}

// The limit, in UTF-16 units, depends on streaming, which also selects fast mode. Content over the
// limit, or content whose rendering is empty (only blank lines, or only an unclosed status block),
// is shown as plain text.
AttributedString MarkdownParser::renderedTextForContent(const QString& content, const Font& baseFont, double width,
    bool streaming)
{
    qsizetype limit = streaming ? StreamingMarkdownLimit : FinishedMarkdownLimit;
    if (content.size() > limit)
        return plainText(content, baseFont);
    AttributedString rendered = attributedStringFromMarkdown(content, baseFont, width, streaming);
    if (rendered.isEmpty())
        return plainText(content, baseFont);
    return rendered;
}

void MarkdownParser::_appendInlineMarkup(const QString& text, AttributedString& to, const Font& baseFont,
    const QString& prefix)
{
    const double p = baseFont.pointSize();
    const Palette colors = palette();
    const Color textColor = colors.text;
    // A null prefix means none; an empty text still yields a newline run after the prefix, so an
    // empty list item ends with two newlines once BlockParser adds its own.
    if (!prefix.isNull())
        AppendAttrString(to, prefix, baseFont, textColor);
    if (text.isEmpty()) {
        AppendAttrString(to, kNewline, baseFont, textColor);
        return;
    }

    const Font bold = Font::boldSystemFont(p);
    const Font italic = Font::italicSystemFont(p);
    const Font code = codeFont(baseFont);
    const Color secondary = colors.secondary;
    const Color codeBackground = colors.codeBackground;

    const qsizetype n = text.size();
    QString pending;
    // Plain units gather in pending and become one run just before each styled run and at the end;
    // flushing with nothing pending adds nothing.
    auto flush = [&] {
        AppendAttrString(to, pending, baseFont, textColor);
        pending.clear();
    };
    auto at = [&](qsizetype i, const char* delimiter) { return QStringView(text).mid(i).startsWith(QLatin1String(delimiter)); };
    // One finder per closing delimiter, so that a line full of openers without closers is still scanned once
    // per delimiter instead of once per opener.
    DelimiterFinder tripleStar(text, "***"), doubleStar(text, "**"), doubleEquals(text, "=="), doubleUnderscore(text, "__"),
        underscore(text, "_"), doubleTilde(text, "~~"), dollar(text, "$"), backtick(text, "`"), star(text, "*"),
        underlineEnd(text, "</u>"), linkMiddle(text, "]("), parenthesis(text, ")");
    auto find = [](DelimiterFinder& finder, qsizetype from) { return finder.from(from); };
    auto between = [&](qsizetype from, qsizetype to) { return text.mid(from, to - from); };

    // The characters that can open markup; a stretch without them is plain text, taken whole.
    auto opensMarkup = [](QChar c) {
        switch (c.unicode()) {
        case u'\\': case u'*': case u'=': case u'_': case u'~': case u'$': case u'`': case u'<': case u'!': case u'[':
            return true;
        default:
            return false;
        }
    };
    qsizetype i = 0;
    while (i < n) {
        const QChar c = text[i];
        // Fast path: a stretch with no markup openers is copied whole, e.g. all of "hello " up to
        // a '*'.
        if (!opensMarkup(c)) {
            qsizetype next = i + 1;
            while (next < n && !opensMarkup(text[next]))
                ++next;
            // A high surrogate takes the unit after it along, whatever that unit is.
            if (isHighSurrogate(text[next - 1].unicode()) && next < n)
                ++next;
            pending.append(QStringView(text).sliced(i, next - i));
            i = next;
            continue;
        }
        // 1. Escape: the next unit shows as it is.
        if (c == u'\\' && i + 1 < n) {
            pending.append(text[i + 1]);
            i += 2;
            continue;
        }
        // 2. Bold italic.
        if (i + 2 < n && at(i, "***")) {
            if (qsizetype r = find(tripleStar, i + 3); r >= 0) {
                flush();
                AppendAttrString(to, between(i + 3, r), boldItalicFont(p), textColor);
                i = r + 3;
                continue;
            }
        }
        // 3. Bold.
        if (i + 1 < n && at(i, "**")) {
            if (qsizetype r = find(doubleStar, i + 2); r >= 0) {
                flush();
                AppendAttrString(to, between(i + 2, r), bold, textColor);
                i = r + 2;
                continue;
            }
        }
        // 4. Highlight, only around some text.
        if (i + 1 < n && at(i, "==")) {
            // r > i + 2 requires text between the marks, so "====" stays plain.
            if (qsizetype r = find(doubleEquals, i + 2); r > i + 2) {
                flush();
                AppendAttrString(to, between(i + 2, r), baseFont, textColor, highlightBackground());
                i = r + 2;
                continue;
            }
        }
        // 5. Bold with underscores.
        if (i + 1 < n && at(i, "__")) {
            if (qsizetype r = find(doubleUnderscore, i + 2); r > i + 2) {
                flush();
                AppendAttrString(to, between(i + 2, r), bold, textColor);
                i = r + 2;
                continue;
            }
        }
        // 6. Italic with an underscore, only at a word start (snake_case stays plain).
        if (c == u'_' && i + 1 < n) {
            // The closer is the next '_' anywhere: "_a_b" gives italic "a" then "b", while
            // "snake_case" stays plain because 'e' precedes the underscore.
            bool wordStart = i == 0 || text[i - 1] == u' ' || text[i - 1] == u'\t' || text[i - 1] == u'(' || text[i - 1] == u'[';
            if (wordStart) {
                if (qsizetype r = find(underscore, i + 1); r > i + 1) {
                    flush();
                    AppendAttrString(to, between(i + 1, r), italic, textColor);
                    i = r + 1;
                    continue;
                }
            }
        }
        // 7. Strike-through.
        if (i + 1 < n && at(i, "~~")) {
            if (qsizetype r = find(doubleTilde, i + 2); r >= 0) {
                flush();
                AppendAttrString(to, between(i + 2, r), baseFont, textColor, std::nullopt, 0, 1);
                i = r + 2;
                continue;
            }
        }
        // 8. Inline maths.
        if (c == u'$') {
            if (qsizetype r = find(dollar, i + 1); r >= 0) {
                flush();
                AppendAttrString(to, between(i + 1, r), code, secondary, codeBackground);
                i = r + 1;
                continue;
            }
        }
        // 9. Inline code.
        if (c == u'`') {
            if (qsizetype r = find(backtick, i + 1); r >= 0) {
                flush();
                AppendAttrString(to, between(i + 1, r), code, textColor, codeBackground);
                i = r + 1;
                continue;
            }
        }
        // 10. Italic with a star.
        if (c == u'*') {
            if (qsizetype r = find(star, i + 1); r >= 0) {
                flush();
                AppendAttrString(to, between(i + 1, r), italic, textColor);
                i = r + 1;
                continue;
            }
        }
        // 11. Underline.
        if (i + 3 <= n && at(i, "<u>")) {
            if (qsizetype r = find(underlineEnd, i + 3); r >= 0) {
                flush();
                AppendAttrString(to, between(i + 3, r), Font::systemFont(p), textColor, std::nullopt, 1);
                i = r + 4;
                continue;
            }
        }
        // 12. Picture: an inline image for a decodable data URL, else a link with the alternative text.
        if (c == u'!' && i + 1 < n && text[i + 1] == u'[') {
            qsizetype r1 = find(linkMiddle, i + 2);
            qsizetype r2 = r1 >= 0 ? find(parenthesis, r1 + 2) : -1;
            if (r2 >= 0) {
                flush();
                QString alternative = between(i + 2, r1);
                QString address = between(r1 + 2, r2);
                std::optional<DataURLPicture> picture = colors.platformLinks ? dataURLPicture(address) : std::nullopt;
                if (picture) {
                    double w = picture->sourceSize.width();
                    double h = picture->sourceSize.height();
                    double s = std::min({ kPictureBox / w, kPictureBox / h, 1.0 });
                    to.appendAttachment({ picture->image, QSizeF(w * s, h * s) });
                } else {
                    appendLink(to, alternative.isEmpty() ? QStringLiteral("图片") : alternative, address);
                }
                i = r2 + 1;
                continue;
            }
        }
        // 13. Link; the first ")" ends the address.
        if (c == u'[') {
            qsizetype r1 = find(linkMiddle, i + 1);
            qsizetype r2 = r1 >= 0 ? find(parenthesis, r1 + 2) : -1;
            if (r2 >= 0) {
                flush();
                appendLink(to, between(i + 1, r1), between(r1 + 2, r2));
                i = r2 + 1;
                continue;
            }
        }
        // 14. Plain character; surrogate pairs move together.
        pending.append(c);
        if (isHighSurrogate(c.unicode()) && i + 1 < n) {
            pending.append(text[i + 1]);
            i += 2;
        } else {
            i += 1;
        }
    }
    flush();
}

void MarkdownParser::_appendHeading(const QString& text, int level, AttributedString& to, const Font& baseFont)
{
    // Level 1 adds 8 points and level 6 removes 1: with a 17-point base, level 1 is 25-point bold
    // and level 6 is 16-point bold. Levels outside 1–6 are clamped.
    static constexpr double kGrowth[] = { 8, 6, 4, 2, 0, -1 };
    int index = std::clamp(level, 1, 6) - 1;
    const Color textColor = palette().text;
    AppendAttrString(to, text, Font::boldSystemFont(baseFont.pointSize() + kGrowth[index]), textColor);
    AppendAttrString(to, kNewline, baseFont, textColor);
}

void MarkdownParser::appendCodeLines(const QStringList& lines, AttributedString& to, const Font& baseFont,
    const Color& foreground)
{
    const Font font = codeFont(baseFont);
    const Color background = palette().codeBackground;
    // The newlines before and after the block carry no background, which sets the block off from
    // the text around it.
    AppendAttrString(to, kNewline, font, foreground);
    for (const QString& line : lines) {
        // AppendAttrString drops empty text, so an empty line becomes a space to keep its
        // background stripe.
        AppendAttrString(to, line.isEmpty() ? QStringLiteral(" ") : line, font, foreground, background);
        AppendAttrString(to, kNewline, font, foreground, background);
    }
    AppendAttrString(to, kNewline, font, foreground);
}

// Same layout as maths blocks, which differ only in using the secondary colour.
void MarkdownParser::_appendFencedCode(const QStringList& lines, AttributedString& to, const Font& baseFont)
{
    appendCodeLines(lines, to, baseFont, palette().text);
}

void MarkdownParser::_appendMathBlock(const QStringList& lines, AttributedString& to, const Font& baseFont)
{
    appendCodeLines(lines, to, baseFont, palette().secondary);
}

void MarkdownParser::_appendHorizontalRuleTo(AttributedString& to, const Font& baseFont)
{
    // The rule is a " \n" run whose background equals its foreground, drawn between two plain
    // newlines.
    Color rule = palette().dark ? Color::fromWhite(1.0, 0.15) : Color::fromWhite(0.0, 0.1);
    AppendAttrString(to, kNewline, baseFont, rule);
    AppendAttrString(to, QStringLiteral(" \n"), baseFont, rule, rule);
    AppendAttrString(to, kNewline, baseFont, rule);
}

void MarkdownParser::_appendTable(const QStringList& lines, AttributedString& to, const Font& baseFont)
{
    std::vector<QStringList> rows;
    rows.reserve(lines.size());
    qsizetype columns = 0;
    // One leading and one trailing '|' are removed, then the row is split at every '|' and each
    // cell is stripped of spaces and tabs.
    for (const QString& line : lines) {
        QStringView rest(line);
        if (rest.startsWith(u'|'))
            rest = rest.mid(1);
        if (rest.endsWith(u'|'))
            rest = rest.chopped(1);
        QStringList cells;
        for (QStringView cell : rest.split(u'|'))
            cells.append(trimmedOf(cell, true));
        columns = std::max(columns, cells.size());
        rows.push_back(std::move(cells));
    }
    if (rows.empty() || columns == 0)
        return;

    // A row is skipped when every cell is empty or starts with '-', so "|---|---|" is dropped but
    // ":---" counts as content.
    auto isSeparator = [](const QStringList& cells) {
        return std::all_of(cells.begin(), cells.end(), [](const QString& cell) { return cell.isEmpty() || cell.startsWith(u'-'); });
    };
    std::vector<const QStringList*> drawn;
    std::vector<qsizetype> widths(static_cast<size_t>(columns), 0);
    for (const QStringList& cells : rows) {
        if (isSeparator(cells))
            continue;
        drawn.push_back(&cells);
        // Column widths are the longest cell, in UTF-16 units, over the drawn rows only.
        for (qsizetype c = 0; c < cells.size(); ++c)
            widths[static_cast<size_t>(c)] = std::max(widths[static_cast<size_t>(c)], cells[c].size());
    }

    const Palette colors = palette();
    const bool dark = colors.dark;
    const Color textColor = colors.text;
    const Color hairline = colors.hairline;
    const Color headerBackground = dark ? Color(0.15, 0.18, 0.25) : Color(0.90, 0.93, 0.97);
    const Color headerText = dark ? Color(0.85, 0.88, 0.95) : Color(0.15, 0.20, 0.35);
    const Color oddBackground = dark ? Color(0.10, 0.10, 0.12) : Color(0.97, 0.97, 0.97);
    const Color evenBackground = colors.codeBackground;
    const Font headerFont = Font::boldSystemFont(baseFont.pointSize());
    const QString separator = QStringLiteral(" │ ");

    // The first drawn row is the header; after it rows alternate, r = 1 odd background, r = 2 code
    // background. Short rows are padded with empty cells. Example: "| a | bb |", "|---|---|", "|
    // ccc | d |" give widths 3 and 2 and the header "a  " " │ " "bb".
    for (size_t r = 0; r < drawn.size(); ++r) {
        const QStringList& cells = *drawn[r];
        const Font& font = r == 0 ? headerFont : baseFont;
        const Color& foreground = r == 0 ? headerText : textColor;
        const Color& background = r == 0 ? headerBackground : (r % 2 == 1 ? oddBackground : evenBackground);
        for (qsizetype c = 0; c < columns; ++c) {
            if (c > 0)
                AppendAttrString(to, separator, font, hairline, background);
            QString cell = c < cells.size() ? cells[c] : QString();
            qsizetype width = widths[static_cast<size_t>(c)];
            if (cell.size() < width)
                cell.append(QString(width - cell.size(), u' '));
            AppendAttrString(to, cell, font, foreground, background);
        }
        AppendAttrString(to, kNewline, font, foreground, background);
    }
    AppendAttrString(to, kNewline, baseFont, textColor);
}

void MarkdownParser::_appendToolStatus(const QStringList& lines, AttributedString& to, const Font& baseFont)
{
    // lines[0] is the opener, so a block with no body draws nothing.
    if (lines.size() <= 1)
        return;
    const QStringList body = lines.mid(1);
    // Thinking text is joined by newlines, counted in UTF-16 units for the label, wrapped in the
    // thinking marker strings and drawn in a clear colour between two newlines.
    if (lines.first() == QLatin1String(":::thinking")) {
        const QString text = body.join(QLatin1Char('\n'));
        const QString label = QStringLiteral("思考 (%1 字)").arg(text.size());
        const Color textColor = palette().text;
        AppendAttrString(to, kNewline, baseFont, textColor);
        AppendAttrString(to, thinkingMarkerStart() + label + thinkingMarkerSeparator() + text + thinkingMarkerEnd(),
            baseFont, Color::clear());
        AppendAttrString(to, kNewline, baseFont, textColor);
        return;
    }
    // Tool lines are joined with " · " and drawn italic, one point below the base, in grey; an
    // empty joined text draws nothing.
    const QString joined = body.join(QStringLiteral(" · "));
    if (joined.isEmpty())
        return;
    const Color status = palette().dark ? Color::fromWhite(0.55) : Color::fromWhite(0.6);
    AppendAttrString(to, QStringLiteral("\n· ") + joined + QStringLiteral("\n\n"),
        Font::italicSystemFont(baseFont.pointSize() - 1), status);
}

void MarkdownParser::_applyEmojiFont(AttributedString& text, const Font& baseFont)
{
    if (text.isEmpty())
        return;
    // When this font cannot be made the text is left unchanged.
    std::optional<Font> emoji = Font::fontWithName(QStringLiteral("AppleColorEmoji"), baseFont.pointSize());
    if (!emoji)
        return;

    // Gather the emoji ranges first, then rebuild the runs once: per-character changes would be quadratic.
    const QString& s = text.string();
    const qsizetype n = s.size();
    std::vector<ui::TextRange> ranges;
    auto mark = [&](qsizetype start, qsizetype length) {
        // Adjacent emoji merge into one range, so a row of emoji becomes a single emoji run.
        if (!ranges.empty() && ranges.back().end() == start)
            ranges.back().length += length;
        else
            ranges.push_back({ start, length });
    };
    // Single units in 0x2600–0x27BF and pairs decoding into 0x1F300–0x1F9FF count; a high
    // surrogate at the very end is tested as a single unit. Example: 0xD83D, 0xDE00 decodes to
    // 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
    for (qsizetype i = 0; i < n;) {
        char16_t unit = s[i].unicode();
        if (!isHighSurrogate(unit) || i + 1 == n) {
            if (unit >= 0x2600 && unit <= 0x27BF)
                mark(i, 1);
            i += 1;
            continue;
        }
        char32_t code = 0x10000 + ((char32_t(unit) - 0xD800) << 10) + (char32_t(s[i + 1].unicode()) - 0xDC00);
        if (code >= 0x1F300 && code <= 0x1F9FF)
            mark(i, 2);
        i += 2;
    }
    if (ranges.empty())
        return;

    AttributedString result;
    size_t next = 0;
    // Runs come in text order and ranges are sorted, so next only moves forward. Each run is split
    // into plain pieces with its own attributes and emoji pieces with only the font replaced; a
    // range crossing a run's end is cut there and carries on in the next run.
    for (const AttributedString::Run& run : text.runs()) {
        qsizetype position = run.range.location;
        const qsizetype end = run.range.end();
        while (position < end) {
            while (next < ranges.size() && ranges[next].end() <= position)
                ++next;
            if (next == ranges.size() || ranges[next].location >= end) {
                result.append(s.mid(position, end - position), run.attributes());
                break;
            }
            const ui::TextRange& range = ranges[next];
            if (range.location > position) {
                result.append(s.mid(position, range.location - position), run.attributes());
                position = range.location;
            }
            qsizetype stop = std::min(range.end(), end);
            ui::TextAttributes attributes = run.attributes();
            attributes.font = *emoji;
            result.append(s.mid(position, stop - position), attributes);
            position = stop;
        }
    }
    text = std::move(result);
}
