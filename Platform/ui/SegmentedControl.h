#pragma once

#include "ui/AttributedString.h"
#include "ui/Control.h"

#include <QMap>
#include <QStringList>

namespace ui {

// The glossy look's styles; the flat look has one style.
enum class SegmentedControlStyle { Plain, Bordered, Bar };

// A row of titled segments of equal width, one of them selected (or none, -1). A tap on another segment
// selects it and sends value-changed; setting the selection by code sends nothing.
class SegmentedControl final : public Control {
    Q_OBJECT
public:
    static constexpr int NoSegment = -1;

    explicit SegmentedControl(const QStringList& items = {}, const QRectF& frame = {}, QWidget* parent = nullptr);
    ~SegmentedControl() override;

    int numberOfSegments() const { return int(m_titles.size()); }
    QString titleForSegmentAtIndex(int index) const { return m_titles.value(index); }
    void setTitle(const QString& title, int index);

    int selectedSegmentIndex() const { return m_selected; }
    // Out-of-range indices select nothing.
    void setSelectedSegmentIndex(int index);

    SegmentedControlStyle segmentedControlStyle() const { return m_style; }
    void setSegmentedControlStyle(SegmentedControlStyle style);

    // The title's font and colour for a state (Normal or Selected); what is not given falls back to the
    // Normal entry, then to the look's default.
    void setTitleTextAttributes(const TextAttributes& attributes, ControlStates state);
    TextAttributes titleTextAttributes(ControlStates state) const;

    // The font a segment's title is drawn in: the state's title font, made smaller (to half its size at
    // most) when the title would not fit inside its segment.
    Font titleFontForSegment(int index) const;

    // The segment under a point, or NoSegment.
    int segmentAt(QPointF point) const;
    QRectF segmentRect(int index) const;

protected:
    bool beginTracking(QPointF point) override;
    bool continueTracking(QPointF point) override;
    void endTracking(QPointF point, bool inside) override;
    void cancelTracking() override;
    void drawLook(Painter& painter) const override;

private:
    Color tint() const;
    Font titleFont(bool selected) const;
    Color titleColor(bool selected) const;
    void drawGlossy(Painter& painter) const;
    void drawFlat(Painter& painter) const;

    QStringList m_titles;
    int m_selected { NoSegment };
    int m_pressed { NoSegment };
    SegmentedControlStyle m_style { SegmentedControlStyle::Plain };
    QMap<ControlStates, TextAttributes> m_titleAttributes;
};

}
