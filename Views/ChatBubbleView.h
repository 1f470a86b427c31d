#pragma once

#include "ui/Color.h"
#include "ui/View.h"

#include <QRectF>
#include <QSizeF>
#include <optional>

namespace ui {
class Painter;
}

// The background of one message in its cell: a tailed bubble for the user, a rounded document panel for an
// answer, a reddish bubble for a failed answer. It paints only the background; the cell places the content
// over it. It does not follow theme changes by itself: its owner sets the role again when it restyles.
// Main thread only.
class ChatBubbleView final : public ui::View {
    Q_OBJECT
public:
    enum Role : int { User = 0, Assistant = 1, Error = 2 };

    explicit ChatBubbleView(const QRectF& frame = {}, QWidget* parent = nullptr);

    // Stores the role and replaces the three colours with the role's, then redraws (also for the same role).
    int role() const { return m_role; }
    void setRole(int role);
    // Redraw only when the value changes.
    bool documentPanel() const { return m_documentPanel; }
    void setDocumentPanel(bool on);
    double cornerRadius() const { return m_cornerRadius; }
    void setCornerRadius(double radius);
    // Stored without a redraw: set together with one of the setters above.
    QSizeF tailSize() const { return m_tailSize; }
    void setTailSize(const QSizeF& size) { m_tailSize = size; }
    bool drawBackground() const { return m_drawBackground; }
    void setDrawBackground(bool on) { m_drawBackground = on; }

    // Overwritten by the next role change.
    ui::Color fillColor() const { return m_fillColor; }
    void setFillColor(const ui::Color& color) { m_fillColor = color; }
    std::optional<ui::Color> borderColor() const { return m_borderColor; }
    void setBorderColor(const std::optional<ui::Color>& color) { m_borderColor = color; }
    ui::Color shadowColor() const { return m_shadowColor; }
    void setShadowColor(const ui::Color& color) { m_shadowColor = color; }

    // Paints the background for the bounds into a context whose origin is the view's top-left corner; the
    // widget paints through this, and tests call it on a bitmap of their own.
    void drawRect(ui::Painter* context, const QRectF& rect) const;
    void _drawDocumentPanelInRect(ui::Painter& context, const QRectF& rect) const;

    // True between a change that asks for a redraw and the next paint (a test seam).
    bool needsDisplay() const { return m_needsDisplay; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void _applyRoleColors();
    void setNeedsDisplay();
    void drawFlatBubble(ui::Painter& context) const;
    void drawVectorBubble(ui::Painter& context, const QRectF& rect) const;

    ui::Color m_fillColor;
    std::optional<ui::Color> m_borderColor;
    ui::Color m_shadowColor;
    int m_role { User };
    bool m_drawBackground { true };
    bool m_documentPanel { false };
    double m_cornerRadius { 14 };
    QSizeF m_tailSize { 12, 6 };
    bool m_needsDisplay { false };
};
