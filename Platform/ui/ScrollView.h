#pragma once

#include "ui/Geometry.h"
#include "ui/View.h"

#include <QPointF>
#include <QPointer>
#include <QSizeF>
#include <functional>

class QTimer;

namespace ui {

class ScrollView;

// Told about scrolling; every operation is optional. Called on the main thread; not owned by the view.
class ScrollViewDelegate {
public:
    virtual ~ScrollViewDelegate() = default;
    // After every change of the content offset, however it came about.
    virtual void scrollViewDidScroll(ScrollView*) { }
    // When the user starts dragging the content (the mouse moved far enough with the button down).
    virtual void scrollViewWillBeginDragging(ScrollView*) { }
    // When the user lets go; `willDecelerate` is true when the content springs back after overscrolling.
    virtual void scrollViewDidEndDragging(ScrollView*, bool willDecelerate) { (void)willDecelerate; }
    // When an animated offset change (setContentOffset animated, or a spring-back) has ended.
    virtual void scrollViewDidEndScrollingAnimation(ScrollView*) { }
};

// A view that shows a window onto a larger content: subviews are placed in content coordinates and the
// content offset is the bounds' origin. The content can be moved with the mouse wheel and by dragging;
// both keep the offset between the top (−inset top) and the bottom (content height + inset bottom − view
// height, never above the top). With bounces on, a drag may pull past either end and springs back on
// release. When the view's size or the content size changes, an offset outside those limits is brought
// back within them, except while a drag holds the content or an animated change runs. Scroll indicators
// show while the offset changes and fade out soon after. Main thread only.
class ScrollView : public View {
    Q_OBJECT
public:
    explicit ScrollView(const QRectF& frame = {}, QWidget* parent = nullptr);
    ~ScrollView() override;

    QSizeF contentSize() const { return m_contentSize; }
    void setContentSize(const QSizeF& size);
    QPointF contentOffset() const { return bounds().topLeft(); }
    // A programmatic offset is taken as given, without clamping. Animated, it moves there in 0.3 seconds;
    // an offset set meanwhile (or without animation) ends the animation where it is.
    void setContentOffset(const QPointF& offset, bool animated = false);
    EdgeInsets contentInset() const { return m_contentInset; }
    void setContentInset(const EdgeInsets& insets);
    EdgeInsets scrollIndicatorInsets() const { return m_indicatorInsets; }
    void setScrollIndicatorInsets(const EdgeInsets& insets);

    bool showsVerticalScrollIndicator() const { return m_showsVertical; }
    void setShowsVerticalScrollIndicator(bool shows) { m_showsVertical = shows; }
    bool showsHorizontalScrollIndicator() const { return m_showsHorizontal; }
    void setShowsHorizontalScrollIndicator(bool shows) { m_showsHorizontal = shows; }
    bool bounces() const { return m_bounces; }
    void setBounces(bool bounces) { m_bounces = bounces; }
    bool alwaysBounceVertical() const { return m_alwaysBounceVertical; }
    void setAlwaysBounceVertical(bool on) { m_alwaysBounceVertical = on; }
    bool isScrollEnabled() const { return m_scrollEnabled; }
    void setScrollEnabled(bool enabled) { m_scrollEnabled = enabled; }
    bool isDragging() const { return m_dragging; }
    bool isAnimatingScroll() const;

    ScrollViewDelegate* delegate() const { return m_delegate; }
    void setDelegate(ScrollViewDelegate* delegate) { m_delegate = delegate; }

    // The offsets a user can scroll between.
    QPointF minimumContentOffset() const;
    QPointF maximumContentOffset() const;
    // The offset clamped between the minimum and maximum offsets.
    QPointF clampedOffset(const QPointF& offset) const;
    // Scrolls as little as needed to show the rectangle (content coordinates).
    void scrollRectToVisible(const QRectF& rect, bool animated);
    // Shows the indicators for a moment.
    void flashScrollIndicators();
    bool indicatorsShown() const;

protected:
    // After the offset changed, before the delegate hears of it: the place for a subclass to lay out the
    // content that has come into view. Nothing by default.
    virtual void contentOffsetDidChange() { }
    // Where an animated offset change really heads for, asked once as it starts; the offset by default.
    virtual QPointF animationTarget(const QPointF& offset) { return offset; }
    // After the content size changed; brings the offset back within the content by default. A subclass that
    // works its size out in several steps may wait and do that once it is done.
    virtual void contentSizeDidChange() { keepOffsetWithinContent(); }
    // Brings an offset outside the limits back within them, unless a drag holds the content or an animated
    // change runs.
    void keepOffsetWithinContent();
    // The press that may start a drag; a subclass that takes over a gesture calls these itself.
    void beginTracking(const QPointF& position);
    // Follows the pointer once tracking; true when the movement is (now) a drag of the content.
    bool trackTo(const QPointF& position);
    void endTracking();

    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void childEvent(QChildEvent* event) override;
    void boundsSizeDidChange() override;

private:
    class Indicators;
    class OffsetCarrier;

    void applyOffset(const QPointF& offset);
    void stopAnimation();
    bool canScrollVertically() const;

    QSizeF m_contentSize;
    EdgeInsets m_contentInset;
    EdgeInsets m_indicatorInsets;
    bool m_showsVertical { true };
    bool m_showsHorizontal { true };
    bool m_bounces { true };
    bool m_alwaysBounceVertical { false };
    bool m_scrollEnabled { true };
    bool m_tracking { false };
    bool m_dragging { false };
    QPointF m_trackStart;
    QPointF m_offsetAtTrackStart;
    ScrollViewDelegate* m_delegate { nullptr };
    Indicators* m_indicators { nullptr };
    QTimer* m_indicatorTimer { nullptr };
    QPointer<OffsetCarrier> m_carrier;
    unsigned m_animationGeneration { 0 };
};

}
