/*
 * Collects the frame and alpha changes made between begin() and commit() into a stack of open
 * blocks, then turns each property that really changed into a Track that a 16 ms timer moves along
 * an easing curve by setting the view's presentation value. The tracks of one commit share a
 * Group, and its completion is queued once its live count reaches zero. Queued completions run
 * later, from a zero-delay timer or from finishAll(). A change outside any block, a newer
 * animation of the same property or the view's destruction ends the running track, which clears
 * the presentation value and releases its touch hold. View's static animation calls build a Config
 * and drive the shared animator.
 */
#include "ui/ViewAnimator.h"

#include "sys/Clock.h"

#include <QCoreApplication>
#include <algorithm>

namespace ui {

namespace {

// Any curve other than Linear, EaseIn and EaseOut keeps the control points (0.42, 0) and (0.58,
// 1).
QEasingCurve easing(AnimationCurve curve)
{
    if (curve == AnimationCurve::Linear)
        return QEasingCurve(QEasingCurve::Linear);
    // The platform's media timing functions as cubic Bézier curves.
    QPointF c1(0.42, 0.0), c2(0.58, 1.0);
    if (curve == AnimationCurve::EaseIn)
        c2 = QPointF(1.0, 1.0);
    else if (curve == AnimationCurve::EaseOut)
        c1 = QPointF(0.0, 0.0);
    QEasingCurve result(QEasingCurve::BezierSpline);
    // The segment starts at (0, 0) and ends at (1, 1), so the eased value runs from 0 to 1.
    result.addCubicBezierSegment(c1, c2, QPointF(1.0, 1.0));
    return result;
}

// Each of x, y, width and height is blended on its own: at t = 0.5, (0, 0, 100, 100) and (100, 0,
// 200, 100) give (50, 0, 150, 100).
QRectF mix(const QRectF& a, const QRectF& b, double t)
{
    auto lerp = [t](double x, double y) { return x + (y - x) * t; };
    return QRectF(lerp(a.x(), b.x()), lerp(a.y(), b.y()), lerp(a.width(), b.width()), lerp(a.height(), b.height()));
}

// A QPointer, so shared() makes a new animator and viewDestroyed() does nothing once the animator
// has been deleted.
QPointer<ViewAnimator> s_shared;

}

ViewAnimator::ViewAnimator()
    : QObject(QCoreApplication::instance())
{
    // The timer runs only while tracks exist: commit() starts it and endTrack() stops it when the
    // last track goes.
    m_timer.setInterval(16);
    connect(&m_timer, &QTimer::timeout, this, [this] { tick(); });
}

ViewAnimator& ViewAnimator::shared()
{
    if (!s_shared)
        s_shared = new ViewAnimator;
    return *s_shared;
}

void ViewAnimator::frameWillChange(View* view)
{
    shared().willChange(view, Property::Frame);
}

void ViewAnimator::alphaWillChange(View* view)
{
    shared().willChange(view, Property::Alpha);
}

// Tracks are found by the raw key because their QPointer may already be null here. Nulling the
// view first keeps endTrack() from touching the half-destroyed view, while the track's group still
// counts the track as ended unfinished.
void ViewAnimator::viewDestroyed(View* view)
{
    if (!s_shared)
        return;
    for (Track& track : s_shared->m_tracks) {
        if (track.key == view)
            track.view = nullptr; // half destroyed: nothing more is applied to it
    }
    s_shared->cancelTrack(view, Property::Frame);
    s_shared->cancelTrack(view, Property::Alpha);
}

// Inside a block, only the first change of each view and property in the innermost block is
// recorded. For a frame set A to B to C in one block, the old frame stays A and the animation runs
// from A to C.
void ViewAnimator::willChange(View* view, Property property)
{
    if (m_stack.empty()) {
        // A plain set takes the property over from a running animation.
        cancelTrack(view, property);
        return;
    }
    Pending& pending = m_stack.back();
    auto key = qMakePair(static_cast<const View*>(view), int(property));
    if (pending.index.contains(key))
        return;
    Recorded recorded { view, property, view->frame(), view->presentationFrame(), view->alpha(), view->presentationAlpha() };
    pending.index.insert(key, pending.recorded.size());
    pending.recorded.push_back(recorded);
}

void ViewAnimator::begin(Config config)
{
    // Blocks nest, and changes are recorded only into the innermost one.
    m_stack.push_back(Pending { std::move(config), {}, {} });
}

ViewAnimator::Config* ViewAnimator::top()
{
    return m_stack.empty() ? nullptr : &m_stack.back().config;
}

void ViewAnimator::commit()
{
    if (m_stack.empty())
        return;
    // The block is popped before any track starts, so changes made later, even by its own
    // completions, go to the outer block or take effect at once.
    Pending pending = std::move(m_stack.back());
    m_stack.pop_back();
    auto group = std::make_shared<Group>();
    const Config& config = pending.config;
    group->completion = std::move(pending.config.completion);
    if (config.didStop) {
        // The completion runs first, then the didStop callback with the block's name and the same
        // finished flag.
        group->completion = [name = config.name, didStop = config.didStop, completion = std::move(group->completion)](
                                bool finished) {
            if (completion)
                completion(finished);
            didStop(name, finished);
        };
    }
    bool atOnce = m_atOnce || (config.duration <= 0 && config.delay <= 0);
    double now = sys::Clock::monotonicSeconds();
    for (const Recorded& recorded : pending.recorded) {
        View* view = recorded.view;
        if (!view)
            continue;
        bool changed = recorded.property == Property::Frame ? view->frame() != recorded.oldFrame
                                                            : view->alpha() != recorded.oldAlpha;
        if (!changed)
            continue;
        // The cancel comes before the at-once check, so an instant change still ends an older
        // animation of the property, and that animation's group is told it did not finish.
        cancelTrack(view, recorded.property);
        if (atOnce)
            continue;
        Track track;
        track.view = view;
        track.key = view;
        track.property = recorded.property;
        // Starting from the shown value lets an interrupted animation go on from where it is on
        // screen instead of jumping back to the old model value.
        track.fromFrame = config.fromCurrentState ? recorded.shownFrame : recorded.oldFrame;
        track.toFrame = view->frame();
        track.fromAlpha = config.fromCurrentState ? recorded.shownAlpha : recorded.oldAlpha;
        track.toAlpha = view->alpha();
        // With now = 10, a delay of 0.1 and a duration of 0.3, the track starts at 10.1 and ends
        // at the first tick at or after 10.4.
        track.start = now + std::max(0.0, config.delay);
        track.duration = std::max(config.duration, 1e-6);
        track.curve = easing(config.curve);
        track.holdsTouches = !config.allowsUserInteraction;
        track.group = group;
        if (track.holdsTouches) {
            ++view->m_animationsHoldingTouches;
            view->updateMouseTransparency();
        }
        ++group->liveTracks;
        m_tracks.push_back(track);
        // Showing the start value at once hides the new model value during the delay, before the
        // first tick.
        apply(m_tracks.back(), 0.0);
    }
    // When no track started, the group's completion is queued straight away, still run later by a
    // flush.
    if (group->liveTracks == 0)
        trackDone(group, true);
    else if (!m_timer.isActive())
        m_timer.start();
}

void ViewAnimator::apply(Track& track, double progress)
{
    View* view = track.view;
    if (!view)
        return;
    // During the delay the progress is negative and clamps to 0, which holds the start value.
    double t = track.curve.valueForProgress(std::clamp(progress, 0.0, 1.0));
    if (track.property == Property::Frame)
        view->setPresentationFrame(mix(track.fromFrame, track.toFrame, t));
    else
        view->setPresentationAlpha(track.fromAlpha + (track.toAlpha - track.fromAlpha) * t);
}

// commit() cancels before it adds a track, so at most one track matches each key and property.
void ViewAnimator::cancelTrack(const View* key, Property property)
{
    for (size_t i = 0; i < m_tracks.size(); ++i) {
        if (m_tracks[i].key == key && m_tracks[i].property == property) {
            endTrack(i, false);
            return;
        }
    }
}

// The track is taken out before trackDone() runs, so m_tracks no longer holds it when its group is
// updated.
void ViewAnimator::endTrack(size_t index, bool finished)
{
    Track track = std::move(m_tracks[index]);
    m_tracks.erase(m_tracks.begin() + std::ptrdiff_t(index));
    if (View* view = track.view) {
        if (track.property == Property::Frame)
            view->setPresentationFrame(std::nullopt);
        else
            view->setPresentationAlpha(std::nullopt);
        if (track.holdsTouches) {
            --view->m_animationsHoldingTouches;
            view->updateMouseTransparency();
        }
    }
    trackDone(track.group, finished);
    if (m_tracks.empty())
        m_timer.stop();
}

// One unfinished track marks the whole group unfinished. The completion is nulled after it is
// queued, so it is queued only once.
void ViewAnimator::trackDone(const std::shared_ptr<Group>& group, bool finished)
{
    if (!finished)
        group->finished = false;
    if (group->liveTracks > 0)
        --group->liveTracks;
    if (group->liveTracks > 0)
        return;
    if (group->completion) {
        m_completions.emplace_back(std::move(group->completion), group->finished);
        group->completion = nullptr;
        scheduleFlush();
    }
}

void ViewAnimator::tick()
{
    double now = sys::Clock::monotonicSeconds();
    // i moves on only when the track stays, because endTrack() erases the element at i and moves
    // the next one into its place.
    for (size_t i = 0; i < m_tracks.size();) {
        Track& track = m_tracks[i];
        if (!track.view) {
            endTrack(i, true);
            continue;
        }
        double progress = (now - track.start) / track.duration;
        // Ending the track clears the presentation value, and the view then shows its model value,
        // which is the target.
        if (progress >= 1.0) {
            endTrack(i, true);
            continue;
        }
        apply(track, progress);
        ++i;
    }
}

void ViewAnimator::scheduleFlush()
{
    if (m_flushScheduled)
        return;
    // Many completions queued in one pass share a single zero-delay flush.
    m_flushScheduled = true;
    QTimer::singleShot(0, this, [this] { flushCompletions(); });
}

void ViewAnimator::flushCompletions()
{
    m_flushScheduled = false;
    // The list is taken out first, so completions that start new animations queue into an empty
    // list that the next flush runs.
    auto completions = std::move(m_completions);
    m_completions.clear();
    for (auto& [completion, finished] : completions)
        completion(finished);
}

void ViewAnimator::finishAll()
{
    // Completions may start further animations; those are finished too, within reason.
    for (int round = 0; round < 64 && (!m_tracks.empty() || !m_completions.empty()); ++round) {
        // Ending from the back erases without shifting the remaining tracks.
        while (!m_tracks.empty())
            endTrack(m_tracks.size() - 1, true);
        flushCompletions();
    }
}

// The static animation interface of View.

void View::animate(double duration, const std::function<void()>& animations, std::function<void(bool)> completion)
{
    animate(duration, 0.0, AnimationOptionNone, animations, std::move(completion));
}

void View::animate(double duration, double delay, AnimationOptions options, const std::function<void()>& animations,
    std::function<void(bool)> completion)
{
    ViewAnimator::Config config;
    config.duration = duration;
    config.delay = delay;
    // Bits 16 and 17 of the options select the curve.
    config.curve = AnimationCurve((options >> 16) & 3);
    config.fromCurrentState = options & AnimationOptionBeginFromCurrentState;
    config.allowsUserInteraction = options & AnimationOptionAllowUserInteraction;
    config.completion = std::move(completion);
    ViewAnimator& animator = ViewAnimator::shared();
    animator.begin(std::move(config));
    if (animations)
        animations();
    animator.commit();
}

// Opens a named block with default settings. The setters below change the innermost open block and
// do nothing when none is open.
void View::beginAnimations(const QString& name)
{
    ViewAnimator::Config config;
    config.name = name;
    ViewAnimator::shared().begin(std::move(config));
}

void View::setAnimationDuration(double seconds)
{
    if (auto* config = ViewAnimator::shared().top())
        config->duration = seconds;
}

void View::setAnimationDelay(double seconds)
{
    if (auto* config = ViewAnimator::shared().top())
        config->delay = seconds;
}

void View::setAnimationCurve(AnimationCurve curve)
{
    if (auto* config = ViewAnimator::shared().top())
        config->curve = curve;
}

void View::setAnimationBeginsFromCurrentState(bool fromCurrentState)
{
    if (auto* config = ViewAnimator::shared().top())
        config->fromCurrentState = fromCurrentState;
}

void View::setAnimationDidStopCallback(std::function<void(const QString&, bool)> callback)
{
    if (auto* config = ViewAnimator::shared().top())
        config->didStop = std::move(callback);
}

void View::commitAnimations()
{
    ViewAnimator::shared().commit();
}

void View::finishAllAnimations()
{
    ViewAnimator::shared().finishAll();
}

void View::setAnimationsCompleteAtOnceForTesting(bool atOnce)
{
    ViewAnimator::shared().setCompleteAtOnce(atOnce);
}

int View::runningAnimationCount()
{
    return ViewAnimator::shared().runningCount();
}

}
