#pragma once

#include "ui/Color.h"
#include "ui/Font.h"
#include "ui/View.h"

#include <QSizeF>
#include <QString>
#include <optional>

namespace ui {

enum class TextAlignment { Left, Center, Right };

// Plain text in one font and colour, centred vertically in the label's bounds, with an optional text
// shadow. One line by default (cut with "…" when too long); numberOfLines 0 wraps without limit.
class Label final : public View {
    Q_OBJECT
public:
    explicit Label(const QRectF& frame = {}, QWidget* parent = nullptr);

    const QString& text() const { return m_text; }
    void setText(const QString& text);
    const Font& font() const { return m_font; }
    void setFont(const Font& font);
    Color textColor() const { return m_textColor; }
    void setTextColor(const Color& color);
    TextAlignment textAlignment() const { return m_alignment; }
    void setTextAlignment(TextAlignment alignment);
    int numberOfLines() const { return m_numberOfLines; }
    void setNumberOfLines(int lines);

    // The shadow is drawn under the text at the offset, in points; no colour means no shadow.
    std::optional<Color> shadowColor() const { return m_shadowColor; }
    void setShadowColor(const std::optional<Color>& color);
    QSizeF shadowOffset() const { return m_shadowOffset; }
    void setShadowOffset(const QSizeF& offset);

    // The size the text needs within `width` (wrapping only when numberOfLines is 0).
    QSizeF sizeThatFits(double width) const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString displayedText(double width) const;

    QString m_text;
    Font m_font { Font::systemFont(17) };
    Color m_textColor { Color::black() };
    TextAlignment m_alignment { TextAlignment::Left };
    int m_numberOfLines { 1 };
    std::optional<Color> m_shadowColor;
    QSizeF m_shadowOffset { 0, -1 };
};

}
