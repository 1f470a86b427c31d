#pragma once

#include "ui/Font.h"
#include "ui/View.h"

#include <QPointF>
#include <functional>
#include <optional>
#include <vector>

class QImage;
class QMouseEvent;

namespace ui {

class Painter;

// What a control reports to the actions attached to it.
enum class ControlEvent {
    TouchDown,
    TouchUpInside,
    TouchUpOutside,
    TouchCancel,
    ValueChanged,
    EditingDidBegin,
    EditingChanged,
    EditingDidEnd,
    // Return pressed in a text field whose delegate let it return.
    EditingDidEndOnExit,
};

// A control's state as a set of flags; Normal is none of them. Per-state looks (a button's titles and
// images) fall back to the Normal entry when the exact state has none.
namespace ControlState {
inline constexpr unsigned Normal = 0;
inline constexpr unsigned Highlighted = 1u << 0;
inline constexpr unsigned Disabled = 1u << 1;
inline constexpr unsigned Selected = 1u << 2;
}
using ControlStates = unsigned;

enum class ContentHorizontalAlignment { Center, Left, Right, Fill };
enum class ContentVerticalAlignment { Center, Top, Bottom, Fill };

// The base of the interactive widgets: enabled, selected and highlighted states, and actions attached to
// events. A press (a click on the desktop) is tracked as the platform tracks a touch: touch-down on press,
// highlighted while the pointer stays within the bounds grown by a margin, then touch-up-inside or
// touch-up-outside on release. Subclasses take over tracking through the protected hooks.
// Main thread only.
class Control : public View {
    Q_OBJECT
public:
    explicit Control(const QRectF& frame = {}, QWidget* parent = nullptr);
    ~Control() override;

    // Actions run in the order they were added. An action may delete the control: the remaining actions of
    // that event are then skipped.
    void addAction(ControlEvent event, std::function<void()> action);
    void removeActions(ControlEvent event);
    void removeAllActions();
    bool hasActions(ControlEvent event) const;
    void sendActions(ControlEvent event);

    bool isEnabled() const { return m_enabled; }
    virtual void setEnabled(bool enabled);
    bool isSelected() const { return m_selected; }
    virtual void setSelected(bool selected);
    bool isHighlighted() const { return m_highlighted; }
    virtual void setHighlighted(bool highlighted);
    ControlStates state() const;
    bool isTracking() const { return m_tracking; }

    ContentHorizontalAlignment contentHorizontalAlignment() const { return m_horizontalAlignment; }
    void setContentHorizontalAlignment(ContentHorizontalAlignment alignment);
    ContentVerticalAlignment contentVerticalAlignment() const { return m_verticalAlignment; }
    void setContentVerticalAlignment(ContentVerticalAlignment alignment);

    // The tint of the control's own look; none means the look's default.
    std::optional<Color> tintColor() const { return m_tintColor; }
    void setTintColor(const std::optional<Color>& color);

protected:
    // Tracking hooks, with points in the control's coordinates. beginTracking answers whether to track the
    // press at all; continueTracking whether to go on.
    virtual bool beginTracking(QPointF point);
    virtual bool continueTracking(QPointF point);
    virtual void endTracking(QPointF point, bool inside);
    virtual void cancelTracking();
    // Whether a point counts as inside for highlighting and touch-up-inside.
    bool isInsideTrackingArea(QPointF point) const;
    // Called after a state flag changed; repaints by default.
    virtual void stateDidChange() { update(); }

    // The control's own look, drawn by paintEvent over the background (at half strength while disabled).
    virtual void drawLook(Painter&) const { }
    void paintEvent(QPaintEvent* event) override;

    // Runs `draw` on a transparent bitmap the size of the control at the scale of the device being
    // painted, then puts the bitmap on the widget: the control's look is drawn with the platform painter.
    void paintLook(QPainter& widgetPainter, const std::function<void(Painter&)>& draw);

    // The flat look of 7.0 and later instead of the glossy one.
    static bool usesFlatLook();
    // One line of text centred in a rectangle.
    static void drawCentredText(Painter& painter, const QString& text, const Font& font, const Color& color,
        const QRectF& rect);

    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    struct Action {
        ControlEvent event;
        std::function<void()> run;
    };

    std::vector<Action> m_actions;
    bool m_enabled { true };
    bool m_selected { false };
    bool m_highlighted { false };
    bool m_tracking { false };
    ContentHorizontalAlignment m_horizontalAlignment { ContentHorizontalAlignment::Center };
    ContentVerticalAlignment m_verticalAlignment { ContentVerticalAlignment::Center };
    std::optional<Color> m_tintColor;
};

}
