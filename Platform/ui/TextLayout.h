#pragma once

#include "ui/AttributedString.h"

#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <memory>

class QPainter;

namespace ui {

// Lays out attributed text at a width with unlimited height, and draws, measures and hit-tests it: the one
// text engine of the ui layer, so what is measured is what is drawn.
//
// Layout rules, as the platform lays out attributed text:
// - Runs without a font take the default font (the system font at 12 points unless given), runs without a
//   foreground colour are drawn in the default colour (black unless given).
// - "\n" ends a line; a line break at the very end adds no empty line. Lines wrap at word boundaries, and a
//   word longer than the width is broken between characters. A width of 0 or less means no wrapping.
// - Control characters other than the line break and tab (as in the rendered reasoning marker) are
//   invisible and take no room; their positions still count, so indices stay those of the text.
// - An attachment character is drawn as its image at the attachment's display size.
//
// Each paragraph (the text between two "\n") is laid out on its own and kept in a bounded process-wide cache
// keyed by its text, attributes, defaults and width, so a text that grows at its end (a streaming answer)
// lays out only its last paragraph again.
// Main thread only (fonts and images are GUI objects, and laid-out paragraphs are shared between layouts).
class TextLayout final {
public:
    explicit TextLayout(const AttributedString& text, double width,
        const Font& defaultFont = Font::systemFont(12), const Color& defaultColor = Color::black());
    ~TextLayout();
    TextLayout(const TextLayout&) = delete;
    TextLayout& operator=(const TextLayout&) = delete;

    // The rectangle the text uses, from the origin of the first line: width the widest line (at most the
    // layout width when wrapping), height the sum of the line heights. Empty text measures 0 × 0.
    QRectF boundingRect() const;
    QSizeF size() const { return boundingRect().size(); }
    int lineCount() const;

    // Draws the text with its first line's top-left corner at origin.
    void draw(QPainter& painter, QPointF origin = {}) const;
    // Draws the text with each line moved along a box of `width` from the origin: a factor of 0.5 centres
    // every line on its own, 1 sets every line against the box's right edge.
    void drawAligned(QPainter& painter, QPointF origin, double width, double factor) const;

    // The index of the character under a point relative to the text's origin, or -1 when none is there.
    qsizetype characterIndexAt(QPointF point) const;
    // The link of the run under a point, if any.
    std::optional<QString> linkAt(QPointF point) const;

    // Convenience: the bounding rectangle of text at a width with unlimited height.
    static QRectF boundingRect(const AttributedString& text, double width,
        const Font& defaultFont = Font::systemFont(12));

    // Empties the paragraph cache (on a memory warning, or to measure layout from cold).
    static void clearCache();
    // How many paragraphs have been laid out (not served from the cache) since the process started.
    static quint64 paragraphsLaidOut();

    // Internal: the laid-out paragraphs of one text (shared with the recent layouts that a growing text reuses).
    struct Laid;

private:
    AttributedString m_text;
    Color m_defaultColor;
    double m_width { 0 };
    std::shared_ptr<const Laid> m_laid;
};

}
