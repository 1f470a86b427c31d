#pragma once

#include "ui/Color.h"

#include <QList>
#include <QRectF>
#include <QWidget>
#include <memory>

namespace ui {

// How a view follows its superview's size changes, as the platform's autoresizing mask says it.
enum AutoresizingFlag : unsigned {
    AutoresizingNone = 0,
    FlexibleLeftMargin = 1 << 0,
    FlexibleWidth = 1 << 1,
    FlexibleRightMargin = 1 << 2,
    FlexibleTopMargin = 1 << 3,
    FlexibleHeight = 1 << 4,
    FlexibleBottomMargin = 1 << 5,
};
using AutoresizingMask = unsigned;

// A plain view: a widget placed by a frame in points in its superview, with a tag, a background colour
// (clear by default) and an autoresizing mask. When its size changes, subviews move and resize by their
// masks, then layoutSubviews() runs. Main thread only.
class View : public QWidget {
    Q_OBJECT
public:
    explicit View(const QRectF& frame = {}, QWidget* parent = nullptr);
    ~View() override;

    QRectF frame() const { return m_frame; }
    void setFrame(const QRectF& frame);
    QRectF bounds() const { return QRectF(QPointF(0, 0), m_frame.size()); }

    int tag() const { return m_tag; }
    void setTag(int tag) { m_tag = tag; }
    // This view or the first descendant, depth first, with the tag.
    View* viewWithTag(int tag);

    Color backgroundColor() const { return m_backgroundColor; }
    void setBackgroundColor(const Color& color);
    bool isOpaque() const { return m_opaque; }
    void setOpaque(bool opaque) { m_opaque = opaque; }

    AutoresizingMask autoresizingMask() const { return m_autoresizingMask; }
    void setAutoresizingMask(AutoresizingMask mask) { m_autoresizingMask = mask; }
    bool autoresizesSubviews() const { return m_autoresizesSubviews; }
    void setAutoresizesSubviews(bool on) { m_autoresizesSubviews = on; }

    // The view becomes a child of this one, which owns it from then on.
    template<typename T>
    T* addSubview(std::unique_ptr<T> view)
    {
        T* raw = view.release();
        adopt(raw);
        return raw;
    }
    QList<View*> subviews() const;
    void removeFromSuperview();

    void setNeedsLayout();
    void layoutIfNeeded();

    // The frame a view with `mask` and `frame` takes when its superview's size goes from `oldSize` to
    // `newSize`: each flexible part takes a share of the change in proportion to its length (equal
    // shares when they are all 0).
    static QRectF autoresizedFrame(const QRectF& frame, AutoresizingMask mask, const QSizeF& oldSize, const QSizeF& newSize);

protected:
    // Lays out subviews after a size change or setNeedsLayout(); nothing by default.
    virtual void layoutSubviews() { }

    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void adopt(QWidget* view);
    void applyGeometry();
    void resizeSubviews(const QSizeF& oldSize, const QSizeF& newSize);

    QRectF m_frame;
    int m_tag { 0 };
    Color m_backgroundColor { Color::clear() };
    bool m_opaque { false };
    AutoresizingMask m_autoresizingMask { AutoresizingNone };
    bool m_autoresizesSubviews { true };
    bool m_needsLayout { false };
    bool m_settingGeometry { false };
};

}
