#pragma once

#include "ui/AttributedString.h"
#include "ui/Color.h"
#include "ui/Font.h"
#include "ui/View.h"

#include <QSizeF>
#include <QString>
#include <functional>
#include <limits>
#include <optional>

namespace ui {

enum class TextAlignment { Left, Center, Right };

// Text centred vertically in the label's bounds, with an optional text shadow: plain text in the label's
// font and colour, or attributed text whose runs without a font or colour take the label's. One line by
// default (cut with "…" when too long, after shrinking the font down to the minimum scale when the label
// adjusts its font size to fit); numberOfLines n > 1 wraps into at most n lines, 0 wraps without limit.
class Label final : public View {
    Q_OBJECT
public:
    explicit Label(const QRectF& frame = {}, QWidget* parent = nullptr);

    const QString& text() const { return m_text; }
    // Plain text; any attributed text is dropped.
    void setText(const QString& text);
    // The attributed text, or the plain text without attributes when none was set.
    AttributedString attributedText() const;
    void setAttributedText(const AttributedString& text);
    const Font& font() const { return m_font; }
    void setFont(const Font& font);
    Color textColor() const { return m_textColor; }
    void setTextColor(const Color& color);
    TextAlignment textAlignment() const { return m_alignment; }
    void setTextAlignment(TextAlignment alignment);
    int numberOfLines() const { return m_numberOfLines; }
    void setNumberOfLines(int lines);
    bool adjustsFontSizeToFitWidth() const { return m_adjustsFontSize; }
    void setAdjustsFontSizeToFitWidth(bool adjusts);
    double minimumScaleFactor() const { return m_minimumScale; }
    void setMinimumScaleFactor(double scale);

    // The shadow is drawn under the text at the offset, in points; no colour means no shadow.
    std::optional<Color> shadowColor() const { return m_shadowColor; }
    void setShadowColor(const std::optional<Color>& color);
    QSizeF shadowOffset() const { return m_shadowOffset; }
    void setShadowOffset(const QSizeF& offset);

    // Called after a change that can alter what sizeThatFits() answers (text, font, lines), so a view that
    // places the label by its size can lay out again.
    void setSizeMayHaveChangedHandler(std::function<void()> handler) { m_sizeMayHaveChanged = std::move(handler); }

    // The size the text needs within `width` (wrapping only when numberOfLines is not 1); a one-line label
    // measures its first line whole.
    QSizeF sizeThatFits(double width) const;
    // The text as it is drawn at a width: shrunk, cut to the lines allowed, with "…" where it was cut. With a
    // height, also cut to the whole lines that fit in it (at least one), as the label draws in its bounds.
    AttributedString displayedText(double width, double height = std::numeric_limits<double>::infinity()) const;
    // One line of text as a one-line label in `font` draws it at a width: whole when it fits, else shrunk down
    // to `minimumScale` of its size (1: not at all), and if still too wide cut with "…" at its end.
    static AttributedString fittedLine(const AttributedString& line, const Font& font, double width, double minimumScale);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    AttributedString content() const;

    QString m_text;
    std::optional<AttributedString> m_attributedText;
    Font m_font { Font::systemFont(17) };
    Color m_textColor { Color::black() };
    TextAlignment m_alignment { TextAlignment::Left };
    int m_numberOfLines { 1 };
    bool m_adjustsFontSize { false };
    double m_minimumScale { 0.0 };
    std::optional<Color> m_shadowColor;
    QSizeF m_shadowOffset { 0, -1 };
    std::function<void()> m_sizeMayHaveChanged;
};

}
