/*
 * Prints attributed text in the bracketed run notation that the markdown tests compare whole
 * renderings against. describe() walks each run, names its font, colours, underline, link and
 * attachment using the helpers here, and escapes line breaks and control characters in the run's
 * text. Colours equal to a theme colour print by name, and the theme is asked at every call, so
 * the names follow whichever mode is current.
 */
#include "MarkdownTestUtil.h"

#include "App/iOS6Theme.h"

#include <QStringList>

namespace mdtest {

namespace {

QString number(double value)
{
    // Four significant digits, so 0.15 prints as "0.15" and 1.0 prints as "1".
    return QString::number(value, 'g', 4);
}

QString colorName(const ui::Color& color)
{
    struct Named {
        ui::Color color;
        const char* name;
    };
    const Named named[] = {
        { iOS6Theme::textColor(), "text" },
        { iOS6Theme::secondaryTextColor(), "secondary" },
        { iOS6Theme::tintColor(), "tint" },
        { iOS6Theme::codeBackgroundColor(), "code" },
        { iOS6Theme::hairlineColor(), "hairline" },
        { ui::Color::clear(), "clear" },
    };
    // The first equal entry wins, so a colour shared by two theme names prints under the one
    // listed earlier.
    for (const Named& entry : named) {
        if (entry.color == color)
            return QString::fromLatin1(entry.name);
    }
    QString out = number(color.red()) + "," + number(color.green()) + "," + number(color.blue());
    // Alpha is printed only when it is not exactly 1, which gives "0,0,0,0.1" for the rule colour.
    if (color.alpha() != 1.0)
        out += "," + number(color.alpha());
    return out;
}

QString fontName(const ui::Font& font)
{
    QString kind;
    if (font.isSystemFont())
        kind = font.isBold() ? "B" : font.isItalic() ? "I" : "R";
    else if (font.fontName() == "Courier")
        kind = "M";
    else if (font.fontName() == "AppleColorEmoji")
        kind = "E";
    else
        kind = font.fontName() + ":";
    return kind + number(font.pointSize());
}

QString shown(const QString& text)
{
    QString out;
    // Walks UTF-16 units, so surrogate pairs pass through unchanged as two units.
    for (QChar c : text) {
        if (c == u'\n')
            out += QString::fromUtf8("⏎");
        else if (c.unicode() < 0x20)
            out += QString("\\x%1").arg(c.unicode(), 2, 16, QChar(u'0'));
        else
            out += c;
    }
    return out;
}

}

QString describe(const ui::AttributedString& text)
{
    QString out;
    for (const auto& run : text.runs()) {
        const ui::TextAttributes& a = run.attributes();
        QStringList parts;
        if (a.font)
            parts << fontName(*a.font);
        if (a.foregroundColor)
            parts << colorName(*a.foregroundColor);
        if (a.backgroundColor)
            parts << "bg=" + colorName(*a.backgroundColor);
        if (a.underlineStyle)
            parts << "u" + QString::number(a.underlineStyle);
        if (a.link)
            parts << "link=" + *a.link;
        if (a.attachment)
            parts << QString("img=%1x%2").arg(a.attachment->size.width()).arg(a.attachment->size.height());
        out += "[" + shown(text.string().mid(run.range.location, run.range.length));
        // A run with no attributes prints as "[text]" with no "|".
        if (!parts.isEmpty())
            out += "|" + parts.join(' ');
        out += "]";
    }
    return out;
}

ui::Font baseFont()
{
    return ui::Font::systemFont(15);
}

}
