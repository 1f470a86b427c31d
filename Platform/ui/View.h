#pragma once

#include "ui/Color.h"

#include <QList>
#include <QPainterPath>
#include <QRectF>
#include <QString>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

namespace ui {

class GestureRecognizer;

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

// Options of a block animation, with the platform's bit values.
enum AnimationOption : unsigned {
    AnimationOptionNone = 0,
    // The animated views keep taking touches while the animation runs.
    AnimationOptionAllowUserInteraction = 1 << 1,
    // A property already animating starts from where it stands on screen, not from its last target.
    AnimationOptionBeginFromCurrentState = 1 << 2,
    AnimationOptionCurveEaseInOut = 0 << 16,
    AnimationOptionCurveEaseIn = 1 << 16,
    AnimationOptionCurveEaseOut = 2 << 16,
    AnimationOptionCurveLinear = 3 << 16,
};
using AnimationOptions = unsigned;

enum class AnimationCurve { EaseInOut = 0, EaseIn = 1, EaseOut = 2, Linear = 3 };

// A plain view: a widget placed by a frame in points in its superview, with a tag, a background colour
// (clear by default) and an autoresizing mask. When its size changes, subviews move and resize by their
// masks, then layoutSubviews() runs. Main thread only.
//
// A view also has an alpha, a hidden flag, a user-interaction switch (off: the view and its subviews take
// no touches, which go to what lies behind), a corner radius with a border drawn over its own content, and
// gesture recognisers. Frame and alpha changes made inside an animation block animate; while they do, the
// view and its subviews take no touches unless the animation allows user interaction.
class View : public QWidget {
    Q_OBJECT
public:
    explicit View(const QRectF& frame = {}, QWidget* parent = nullptr);
    ~View() override;

    QRectF frame() const { return m_frame; }
    void setFrame(const QRectF& frame);
    // The bounds' origin is where this view's own coordinates start: subviews' frames are placed relative
    // to it, so moving it (as a scroll view does) moves every subview. (0, 0) for a plain view.
    QRectF bounds() const { return QRectF(m_boundsOrigin, m_frame.size()); }

    int tag() const { return m_tag; }
    void setTag(int tag) { m_tag = tag; }
    // This view or the first descendant, depth first, with the tag.
    View* viewWithTag(int tag);

    Color backgroundColor() const { return m_backgroundColor; }
    void setBackgroundColor(const Color& color);
    bool isOpaque() const { return m_opaque; }
    void setOpaque(bool opaque) { m_opaque = opaque; }

    // 0 to 1 for the view and its subviews; below 0.01 the view takes no touches.
    double alpha() const { return m_alpha; }
    void setAlpha(double alpha);
    // The platform's meaning: only an explicit hide counts, not a superview that is not on screen.
    bool isHidden() const;
    void setHidden(bool hidden);
    bool isUserInteractionEnabled() const { return m_userInteractionEnabled; }
    void setUserInteractionEnabled(bool enabled);
    // Subviews are always cut at the bounds here; with a corner radius the flag also rounds that cut.
    bool clipsToBounds() const { return m_clipsToBounds; }
    void setClipsToBounds(bool clips);
    double cornerRadius() const { return m_cornerRadius; }
    void setCornerRadius(double radius);
    double borderWidth() const { return m_borderWidth; }
    void setBorderWidth(double width);
    Color borderColor() const { return m_borderColor; }
    void setBorderColor(const Color& color);
    // The rounded outline of the bounds for subclasses that paint content which must respect the corner
    // radius and clipsToBounds; the plain bounds without a radius.
    QPainterPath clipPath() const;

    // The recogniser watches touches on this view and its subviews; the view owns it.
    GestureRecognizer* addGestureRecognizer(std::unique_ptr<GestureRecognizer> recognizer);
    void removeGestureRecognizer(GestureRecognizer* recognizer);
    QList<GestureRecognizer*> gestureRecognizers() const;

    // What is on screen while an animation runs; the model values (frame(), alpha()) are the targets.
    QRectF presentationFrame() const { return m_presentationFrame ? *m_presentationFrame : m_frame; }
    double presentationAlpha() const { return m_presentationAlpha ? *m_presentationAlpha : m_alpha; }

    // Block animations: frame and alpha changes made by `animations` (on any view) move from their old to
    // their new values over `duration` seconds. `completion` runs on a later turn of the main queue with
    // true when every change ran to its end, false when another animation or a plain set took one over.
    static void animate(double duration, const std::function<void()>& animations,
        std::function<void(bool finished)> completion = {});
    static void animate(double duration, double delay, AnimationOptions options, const std::function<void()>& animations,
        std::function<void(bool finished)> completion = {});
    // Named animations: the changes between begin and commit form one animation; the did-stop callback
    // gets the name and whether it ran to its end. Begin/commit pairs nest.
    static void beginAnimations(const QString& name);
    static void setAnimationDuration(double seconds);
    static void setAnimationDelay(double seconds);
    static void setAnimationCurve(AnimationCurve curve);
    static void setAnimationBeginsFromCurrentState(bool fromCurrentState);
    static void setAnimationDidStopCallback(std::function<void(const QString& name, bool finished)> callback);
    static void commitAnimations();
    // Test seams: finish every running animation now (completions run before this returns), and make every
    // later animation end at once (completions still come on a later turn of the main queue).
    static void finishAllAnimations();
    static void setAnimationsCompleteAtOnceForTesting(bool atOnce);
    static int runningAnimationCount();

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
    // Ends the editing of a first responder inside this view (itself included) and sends the keyboard
    // focus nowhere, so hiding or removing the view does not pass it along the chain to the next field.
    void resignFirstResponderWithin();

    void setNeedsLayout();
    void layoutIfNeeded();

    // The frame a view with `mask` and `frame` takes when its superview's size goes from `oldSize` to
    // `newSize`: each flexible part takes a share of the change in proportion to its length (equal
    // shares when they are all 0).
    static QRectF autoresizedFrame(const QRectF& frame, AutoresizingMask mask, const QSizeF& oldSize, const QSizeF& newSize);

protected:
    void setBoundsOrigin(const QPointF& origin);

    // Lays out subviews after a size change or setNeedsLayout(); nothing by default.
    virtual void layoutSubviews() { }
    // Right after the bounds' size changed (a new frame, or a resize from outside) and the subviews followed
    // their masks; nothing by default.
    virtual void boundsSizeDidChange() { }
    // Cuts the subviews to the rounded corners when the view clips and has a radius; run whenever either,
    // the size or the subviews change.
    virtual void updateMask();

    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool event(QEvent* event) override;

private:
    friend class ViewAnimator;

    void adopt(QWidget* view);
    void applyGeometry();
    void applyGeometry(const QRectF& frame);
    void applyAlpha(double alpha);
    void updateMouseTransparency();
    void setPresentationFrame(const std::optional<QRectF>& frame);
    void setPresentationAlpha(const std::optional<double>& alpha);
    void resizeSubviews(const QSizeF& oldSize, const QSizeF& newSize);

    QRectF m_frame;
    QPointF m_boundsOrigin;
    int m_tag { 0 };
    Color m_backgroundColor { Color::clear() };
    bool m_opaque { false };
    AutoresizingMask m_autoresizingMask { AutoresizingNone };
    bool m_autoresizesSubviews { true };
    bool m_needsLayout { false };
    bool m_settingGeometry { false };
    double m_alpha { 1.0 };
    bool m_userInteractionEnabled { true };
    bool m_clipsToBounds { false };
    double m_cornerRadius { 0.0 };
    double m_borderWidth { 0.0 };
    Color m_borderColor { Color::black() };
    std::optional<QRectF> m_presentationFrame;
    std::optional<double> m_presentationAlpha;
    // Running animations of this view's frame or alpha that keep touches away from it.
    int m_animationsHoldingTouches { 0 };
};

}
